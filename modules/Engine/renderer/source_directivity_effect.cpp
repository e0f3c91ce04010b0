#include "Engine/renderer/source_directivity_effect.h"

#include <algorithm>
#include <cmath>

#include "Engine/renderer/biquad_batch.h"
#include "Engine/renderer/stage_pose.h"

namespace tavonuma {

namespace {

// The shape below which a source counts as omnidirectional: one float epsilon.
constexpr float kLeastShape = 1.1920929e-7f;

float toRadians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * 3.141592653589793 / 180.0); }

}  // namespace

float SourceDirectivityEffect::calSourceDirectivity(const SourceMeta& source, const ListenerMeta& listener) {
    const float a = std::min(std::max(source.getShape(), 0.0f), 1.0f);
    // Written so that a shape that is not a number is omnidirectional too.
    if (!(a >= kLeastShape)) return 1.0f;
    if (!pose::isSet(source.getSourcePos()) || !pose::isSet(source.getSourceRot()) ||
        !pose::isSet(listener.getListenerPos())) {
        return 1.0f;
    }
    const pose::Direction d = pose::seenFrom(pose::toVector(source.getSourcePos()),
                                             pose::toQuaternion(source.getSourceRot()),
                                             pose::toVector(listener.getListenerPos()));
    const float azimuth = toRadians(d.azimuth);
    const float elevation = toRadians(d.elevation);
    const float base = std::fabs((1.0f - a) + a * std::cos(azimuth) * std::cos(elevation));
    const float focus = std::max(source.getFocus(), 1.0f);
    // The power of 1, the most common focus, is the base itself, bit for bit: no call needed.
    const float factor = focus == 1.0f ? base : std::pow(base, focus);
    // An overflow in the pose arithmetic, or a focus that is not a number: heard as it is.
    if (!std::isfinite(factor)) return 1.0f;
    return std::min(factor, 1.0f);
}

void SourceDirectivityEffect::beforeRun(const tolv::proc::FrameMap& frames) {
    runAhead(pathes_, frames, [](const Path& path, const auto& frame) {
        return RunAhead{&path.getElement()->lowPass(), frame};
    });
}

void SourceDirectivityEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) {
    // A source with its directivity switched off costs no geometry.
    const bool enabled = source.getCurrentState(SOURCE_DIRECTIVITY_ENABLE);
    const uint32_t rate = source.getSampleRate();
    const float d = enabled ? calSourceDirectivity(source, *listener) : 1.0f;
    if (d == 1.0f) {
        path.setBypassed(true);
        return;
    }
    path.setBypassed(false);
    const float f = std::min(d * static_cast<float>(rate >> 1), kHighestCutOff);
    srcDirLpfFreq_ = cutOffFreq_ < f ? f : cutOffFreq_;
    setKey(path, "lpf_freq", srcDirLpfFreq_);
}

}  // namespace tavonuma
