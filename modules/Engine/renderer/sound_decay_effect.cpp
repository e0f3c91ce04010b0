#include "Engine/renderer/sound_decay_effect.h"

#include <cmath>
#include <limits>

#include "Engine/renderer/stage_pose.h"

namespace tavonuma {

float SDEffect::calDistance(const SourceMeta& source, const ListenerMeta& listener) {
    if (!pose::isSet(source.getSourcePos()) || !pose::isSet(listener.getListenerPos())) {
        return std::numeric_limits<float>::max();
    }
    // A distance needs no orientation: a rotation that was never set counts as none.
    const auto& rot = listener.getListenerRotation();
    const tolv::util::geo::Quaternion lisRot =
        pose::isSet(rot) ? pose::toQuaternion(rot) : tolv::util::geo::Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    const float r =
        pose::seenFrom(pose::toVector(listener.getListenerPos()), lisRot, pose::toVector(source.getSourcePos()))
            .distance;
    if (!std::isfinite(r)) return std::numeric_limits<float>::max();
    return r < 0.5f ? 0.5f : r;
}

void SDEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) {
    const bool enabled = source.getCurrentState(SOUND_DECAY_ENABLE);
    path.setBypassed(!enabled);
    if (!enabled) return;
    const uint32_t mode = source.getDecayMode();
    setKey(path, "mode", mode);
    setKey(path, "dist", calDistance(source, *listener));
    if (mode == tolv::effects::SoundDecay::DOTSOURCE || mode == tolv::effects::SoundDecay::LINESOURCE) {
        setKey(path, "min_db", source.getMinVolumeDb());
    } else if (mode == tolv::effects::SoundDecay::LINEAR) {
        setKey(path, "min_db", source.getMinVolumeDb());
        setKey(path, "min_dist", source.getMinDistance());
        setKey(path, "max_dist", source.getMaxDistance());
    }
}

}  // namespace tavonuma
