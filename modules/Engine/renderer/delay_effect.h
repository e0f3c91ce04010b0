#pragma once
// Per-source alignment delay: every source is delayed by half the binaural decoder's block length at the
// source's rate, so that the branches taken after this stage line up with the ambisonic branch, which is taken
// before it. One DelayMono element per source; it holds a block and the delay whatever the block length.
#include <cstdint>

#include "Engine/renderer/source_stage.h"
#include "filters/delay_mono.h"

namespace tavonuma {

class DelayEffect : public SourceStage<tolv::filters::DelayMono> {
public:
    DelayEffect() : SourceStage({.needsListener = false, .runWithoutSourcePool = false}) {}

    // The delay in samples at `rate`: half the binaural decoder's block length, 0 at a rate it does not serve.
    static uint32_t delayFor(uint32_t rate);

protected:
    void configure(Path& path, const SourceMeta& source, const ListenerMeta* listener) override;

private:
    // The rate looked up last (0: none yet; a rate of 0 is looked up like any other) and its delay.
    uint32_t lastRate_ = 0;
    uint32_t lastDelay_ = delayFor(0);
};

}  // namespace tavonuma
