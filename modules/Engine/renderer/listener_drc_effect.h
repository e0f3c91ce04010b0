#pragma once
// The limiter on the interleaved stereo frame, with the limiter's own settings.
#include "filters/drc.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class ListenerDrcEffect : public tolv::proc::AudioEffect<tolv::filters::Drc, 10> {
public:
    // Its path serves the mix under key 0, not an object: creating or destroying an object (whatever its id)
    // leaves it alone.
    void release(int /*id*/) override {}
    void restock(int /*id*/) override {}
    void reserve(int /*id*/) override {}
    // Its path (key 0, the mix's) is taken here, outside the block cycle, with the limiter's frames for the
    // interleaved stereo mix: its first block allocates nothing.
    void setBlockShape(uint32_t rate, size_t frameLen) override {
        AudioEffect::setBlockShape(rate, frameLen);
        if (rate == 0 || frameLen == 0) return;
        takeMixPath(0).getElement()->prepareFrames(2, rate, frameLen);
    }
};

}  // namespace tavonuma
