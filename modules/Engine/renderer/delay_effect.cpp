#include "Engine/renderer/delay_effect.h"

#include <string>

#include "codec/ambisonic_she_hrtf_params.h"

namespace tavonuma {

namespace {
const std::string kDelayKey = "delay_samples";
}  // namespace

uint32_t DelayEffect::delayFor(uint32_t rate) { return tolv::codec::AmbisonicSheParams::getFrameLen(rate) >> 1; }

void DelayEffect::configure(Path& path, const SourceMeta& source, const ListenerMeta*) {
    // Every source is delayed: no state bit, and the bypass flag is never touched. Sources mostly share their
    // rate: the delay of the last rate looked up is reused.
    const uint32_t rate = source.getSampleRate();
    if (rate != lastRate_) {
        lastRate_ = rate;
        lastDelay_ = delayFor(rate);
    }
    setKey(path, kDelayKey, lastDelay_);
}

}  // namespace tavonuma
