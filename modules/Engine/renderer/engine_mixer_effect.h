#pragma once
// The final mixer: sums the branch outputs of its input set (late reverb, binaural decoder, spatializer-off mix,
// near field; each a frame of channel blocks, left then right) and publishes the sum interleaved (left, right,
// left, ...) under key 0. A frame whose size differs from the sum's is left out; with nothing to add the output is
// silence.
#include <memory>

#include "Engine/renderer/mixing_stage.h"

namespace tavonuma {

class EngineMixerEffect : public MixingStage {
public:
    EngineMixerEffect(size_t sampleRate, size_t bufferLength, size_t channelCount);

    // `frames` and `pools` are not read: the branches come from the input set.
    void process(const tolv::proc::FrameMap& frames, const void* pools) override;

private:
    // The sum in channel blocks; never published.
    std::shared_ptr<tolv::basic::Frame> out_;
};

}  // namespace tavonuma
