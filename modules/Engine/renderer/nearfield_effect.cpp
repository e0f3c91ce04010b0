/*
 * Computes a per-source near-field boost from the listener's distance and a stereo pan from the
 * source's direction. It writes them as left and right gains into the source's path, and bypasses
 * the path when the source is far, unplaced or has near field off. beforeRun first runs every
 * path's low shelf ahead as one batch.
 */
#include "Engine/renderer/nearfield_effect.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Engine/renderer/biquad_batch.h"
#include "Engine/renderer/stage_pose.h"

namespace tavonuma {

namespace {
const std::string kLeftKey = "left_gain";
const std::string kRightKey = "right_gain";
}  // namespace

float NearfieldEffect::calNearfieldGain(tolv::util::geo::Vector3 srcPos, tolv::util::geo::Vector3 lisPos) {
    const float d = (lisPos - srcPos).mag();
    // Example: d = 0.5 gives 1/0.5 - 1 = 1. d = 0.05 is clamped to 0.1, giving the largest gain,
    // 9. d of one unit or more, or a NaN distance (the comparison fails), gives 0.
    if (d < 1.0f) return 1.0f / std::max(d, 0.1f) - 1.0f;
    return 0.0f;
}

void NearfieldEffect::calStereoPanGain(tolv::util::geo::Vector3 lisPos, tolv::util::geo::Quaternion lisRot,
                                       tolv::util::geo::Vector3 srcPos, std::array<float, 2>& stereoPanGain) {
    const pose::Direction d = pose::seenFrom(lisPos, lisRot, srcPos);
    const double az = static_cast<double>(d.azimuth) * 0.017453292519943295;
    const double el = static_cast<double>(d.elevation) * 0.017453292519943295;
    const double elGain = std::cos(el);
    // With the ear angles at ±π/2, cos(π/2 - az) is sin(az). So az = 0 gives 0.5 to each side, and
    // cos(el) lowers both as the source rises or falls.
    const float left =
        static_cast<float>(elGain * (std::cos(static_cast<double>(kStereoLeftRadius_) - az) + 1.0) * 0.5);
    const float right =
        static_cast<float>(elGain * (std::cos(static_cast<double>(kStereoRightRadius_) - az) + 1.0) * 0.5);
    if (std::isfinite(left) && std::isfinite(right)) {
        stereoPanGain = {left, right};
    } else {
        stereoPanGain = {0.5f, 0.5f};
    }
}

void NearfieldEffect::beforeRun(const tolv::proc::FrameMap& frames) {
    runAhead(pathes_, frames, [](const Path& path, const auto& frame) {
        return RunAhead{&path.getElement()->lowShelf(), frame};
    });
}

void NearfieldEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) {
    if (!source.getCurrentState(NEARFIELD_ENABLE)) {
        path.setBypassed(true);
        return;
    }
    // A source or listener without a position is near nothing.
    const bool placed = pose::isSet(source.getSourcePos()) && pose::isSet(listener->getListenerPos());
    const auto srcPos = pose::toVector(source.getSourcePos());
    const auto lisPos = pose::toVector(listener->getListenerPos());
    const float g = placed ? calNearfieldGain(srcPos, lisPos) : 0.0f;
    // A zero gain (at or beyond one unit) bypasses the path instead of writing zero gains.
    if (g == 0.0f || !std::isfinite(g)) {
        path.setBypassed(true);
        return;
    }
    path.setBypassed(false);
    // Dividing by 9, the largest gain, makes the level at 0.1 units or closer equal to the
    // source's near intensity.
    const float s = g * source.getNearIntensity() / 9.0f;
    std::array<float, 2> pan{};
    const auto& rot = listener->getListenerRotation();
    // An unset listener rotation is replaced by the quaternion {0, 0, 0, 1}.
    calStereoPanGain(lisPos, pose::isSet(rot) ? pose::toQuaternion(rot) : tolv::util::geo::Quaternion{0, 0, 0, 1},
                     srcPos, pan);
    setKey(path, kLeftKey, s * pan[0]);
    setKey(path, kRightKey, s * pan[1]);
}

}  // namespace tavonuma
