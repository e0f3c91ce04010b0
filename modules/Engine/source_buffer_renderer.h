#pragma once
// The first stage: publishes the engine's per-source input frames of the current block.
#include <memory>

#include "basic/frame.h"
#include "proc/audio_renderer.h"

namespace tavonuma {

using FrameMap = tolv::proc::FrameMap;

class SourceBufferRenderer : public tolv::proc::AudioRenderer {
public:
    explicit SourceBufferRenderer(const FrameMap* sourceBuffer) : output_(sourceBuffer) {}

    void process(const FrameMap&, const void*) override {}
    const FrameMap& getOutput() const override { return *output_; }

private:
    const FrameMap* output_;
};

}  // namespace tavonuma
