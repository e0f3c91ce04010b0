#include "Engine/renderer/sound_decay_effect.h"

#include <cmath>
#include <limits>

#include "Engine/renderer/stage_pose.h"

namespace tavonuma {

float SDEffect::calDistance(const SourceMeta& source, const ListenerMeta& listener) {
    if (!pose::isSet(source.getSourcePos()) || !pose::isSet(listener.getListenerPos())) {
        return std::numeric_limits<float>::max();
    }
    // A distance needs no orientation: it is taken between the two positions, never through a rotation.
    const float r = (pose::toVector(source.getSourcePos()) - pose::toVector(listener.getListenerPos())).mag();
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
