#include "Engine/renderer/mixing_stage.h"

#include <algorithm>

#include "proc/frame_map_update.h"

namespace tavonuma {

MixingStage::MixingStage(size_t sampleRate, size_t bufferLength, size_t channelCount)
    : sampleRate_(sampleRate), bufferLength_(bufferLength), channelCount_(channelCount) {
    // Both frames that take turns, and the published map's one entry, are made with the stage: its first blocks,
    // whenever they come, make neither.
    frames_.prepare(channelCount_, sampleRate_, bufferLength_);
    outputMap_.reserve(1);
}

bool MixingStage::addRenderer(const std::shared_ptr<tolv::proc::AudioRenderer>& renderer) {
    if (!renderer || std::find(input_.begin(), input_.end(), renderer) != input_.end()) return false;
    input_.push_back(renderer);
    return true;
}

tolv::basic::Frame& MixingStage::beginBlock() {
    tolv::basic::Frame& frame = *frames_.next(channelCount_, sampleRate_, bufferLength_);
    auto& raw = frame.getRaw();
    std::fill(raw.begin(), raw.end(), 0.0f);
    return frame;
}

void MixingStage::publish() { tolv::proc::FrameMapUpdate(outputMap_).put(0, frames_.current()); }

}  // namespace tavonuma
