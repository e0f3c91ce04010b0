#include "Engine/renderer/delay_effect.h"

#include "codec/ambisonic_she_hrtf_params.h"

namespace tavonuma {

uint32_t DelayEffect::delayFor(uint32_t rate) { return tolv::codec::AmbisonicSheParams::getFrameLen(rate) >> 1; }

void DelayEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta*) {
    // Every source is delayed: no state bit, and the bypass flag is never touched.
    setKey(path, "delay_samples", delayFor(source.getSampleRate()));
}

}  // namespace tavonuma
