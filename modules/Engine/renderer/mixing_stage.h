#pragma once
// The common part of the stages that sum the outputs of a fixed set of other stages into one frame under key 0.
// The set is walked in the order in which the renderers were added, so a render is the same, bit for bit, from
// run to run. The published frame is one of two that take turns and is refilled only while nobody else holds it:
// a frame handed on is never written again.
#include <cstddef>
#include <memory>
#include <vector>

#include "basic/frame.h"
#include "filters/frame_reuse.h"
#include "proc/audio_renderer.h"

namespace tavonuma {

class MixingStage : public tolv::proc::AudioRenderer {
public:
    // The published frame has `channelCount` channels of `bufferLength` samples at `sampleRate`.
    MixingStage(size_t sampleRate, size_t bufferLength, size_t channelCount);

    // Appends `renderer` to the input set; null, or a renderer already in the set, is refused (false).
    bool addRenderer(const std::shared_ptr<tolv::proc::AudioRenderer>& renderer);
    const std::vector<std::shared_ptr<tolv::proc::AudioRenderer>>& getInputs() const { return input_; }

    const tolv::proc::FrameMap& getOutput() const override { return outputMap_; }

    size_t getSampleRate() const { return sampleRate_; }
    size_t getBufferLength() const { return bufferLength_; }
    size_t getChannelCount() const { return channelCount_; }

protected:
    // This block's output frame, zero-filled: one of two that take turns, never one still held downstream.
    tolv::basic::Frame& beginBlock();
    // Publishes the frame of beginBlock() under key 0, in place of the last block's.
    void publish();

    size_t sampleRate_;
    size_t bufferLength_;
    size_t channelCount_;
    std::vector<std::shared_ptr<tolv::proc::AudioRenderer>> input_;
    tolv::proc::FrameMap outputMap_;

private:
    tolv::filters::OutputFrames frames_;
};

}  // namespace tavonuma
