/*
 * Zeroes a sum kept in channel blocks, adds every frame that each input renderer published, then
 * writes the sum interleaved into the block's output and publishes it.
 */
#include "Engine/renderer/engine_mixer_effect.h"

#include <algorithm>

#include "basic/simd_util.h"

namespace tavonuma {

EngineMixerEffect::EngineMixerEffect(size_t sampleRate, size_t bufferLength, size_t channelCount)
    : MixingStage(sampleRate, bufferLength, channelCount),
      out_(tolv::basic::Frame::create(channelCount, sampleRate, bufferLength)) {}

void EngineMixerEffect::process(const tolv::proc::FrameMap& /*frames*/, const void* /*pools*/) {
    auto& sum = out_->getRaw();
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (const auto& renderer : input_) {
        for (const auto& [id, frame] : renderer->getOutput()) {
            // Null frames, and frames whose sample count differs from the sum's, are skipped.
            if (!frame || frame->getRaw().size() != sum.size()) continue;
            tolv::basic::mixWithSimd(sum.data(), frame->getRaw().data(), sum.size());
        }
    }
    auto& out = beginBlock().getRaw();
    // Channel blocks become interleaved samples: with 2 channels, sample 1 of channel 1 goes to
    // index 1*2+1 = 3.
    for (size_t c = 0; c < channelCount_; ++c) {
        const float* block = sum.data() + c * bufferLength_;
        for (size_t i = 0; i < bufferLength_; ++i) out[i * channelCount_ + c] = block[i];
    }
    publish();
}

}  // namespace tavonuma
