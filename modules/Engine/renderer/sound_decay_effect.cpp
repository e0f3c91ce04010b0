/*
 * Configures one SoundDecay path per source each block: a source with decay off is bypassed, any
 * other gets its decay mode, its distance from the listener and the limits its mode uses. Every
 * key goes through setKey as a 4-byte value.
 */
#include "Engine/renderer/sound_decay_effect.h"

#include <cmath>
#include <limits>
#include <string>

#include "Engine/renderer/stage_pose.h"

namespace tavonuma {

namespace {
// Parameter names for setKey; each mode writes only the keys it uses.
const std::string kModeKey = "mode";
const std::string kDistKey = "dist";
const std::string kMinDbKey = "min_db";
const std::string kMinDistKey = "min_dist";
const std::string kMaxDistKey = "max_dist";
}  // namespace

float SDEffect::calDistance(const SourceMeta& source, const ListenerMeta& listener) {
    if (!pose::isSet(source.getSourcePos()) || !pose::isSet(listener.getListenerPos())) {
        return std::numeric_limits<float>::max();
    }
    // A distance needs no orientation: it is taken between the two positions, never through a rotation.
    const float r = (pose::toVector(source.getSourcePos()) - pose::toVector(listener.getListenerPos())).mag();
    // An infinite or NaN difference counts as the farthest distance, as an unset position does.
    if (!std::isfinite(r)) return std::numeric_limits<float>::max();
    // The floor keeps a coincident source at distance 0 out of the decay law: 0.2 becomes 0.5, 3.0
    // stays 3.0.
    return r < 0.5f ? 0.5f : r;
}

void SDEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) {
    const bool enabled = source.getCurrentState(SOUND_DECAY_ENABLE);
    // Set before the early return, so a disabled source keeps its old keys but skips the element.
    path.setBypassed(!enabled);
    if (!enabled) return;
    const uint32_t mode = source.getDecayMode();
    setKey(path, kModeKey, mode);
    // No null check is needed: the policy needs a listener, and SourceStage::process calls
    // configure only once it has found one.
    setKey(path, kDistKey, calDistance(source, *listener));
    // Point and line sources need only a floor level, LINEAR also its distance range; any other
    // mode gets mode and distance alone.
    if (mode == tolv::effects::SoundDecay::DOTSOURCE || mode == tolv::effects::SoundDecay::LINESOURCE) {
        setKey(path, kMinDbKey, source.getMinVolumeDb());
    } else if (mode == tolv::effects::SoundDecay::LINEAR) {
        setKey(path, kMinDbKey, source.getMinVolumeDb());
        setKey(path, kMinDistKey, source.getMinDistance());
        setKey(path, kMaxDistKey, source.getMaxDistance());
    }
}

}  // namespace tavonuma
