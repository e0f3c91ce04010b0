#pragma once
// The listener's master gain on the interleaved stereo frame. At 0 dB the path is bypassed and the frame passes
// unchanged. Until a listener exists the gain is 0: the output stays muted.
#include "effects/stereo_gain.h"
#include "proc/audio_effect.h"

namespace tavonuma {

class ListenerGainEffect : public tolv::proc::AudioEffect<tolv::effects::StereoGain, 10> {
public:
    using Base = tolv::proc::AudioEffect<tolv::effects::StereoGain, 10>;

    void process(const tolv::proc::FrameMap& frames, const void* pools) override;
    // Its path serves the mix under key 0, not an object: creating or destroying an object (whatever its id)
    // leaves it alone.
    void release(int /*id*/) override {}
    void restock(int /*id*/) override {}
    void reserve(int /*id*/) override {}
    // Its path (key 0, the mix's) is taken and its frames made for the engine's blocks here, outside the block
    // cycle: the first block with a gain other than 0 dB allocates nothing.
    void setBlockShape(uint32_t rate, size_t frameLen) override;

    // The linear gain of the last block.
    float getGain() const { return gain_; }

private:
    float gain_ = 0.0f;
};

}  // namespace tavonuma
