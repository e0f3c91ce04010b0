#include "Engine/renderer/mixing_stage.h"

#include <algorithm>

#include "filters/frame_reuse.h"

namespace tavonuma {

MixingStage::MixingStage(size_t sampleRate, size_t bufferLength, size_t channelCount)
    : sampleRate_(sampleRate), bufferLength_(bufferLength), channelCount_(channelCount) {
    current_ = tolv::filters::takeUnsharedFrame(frames_, current_, channelCount_, sampleRate_, bufferLength_);
}

bool MixingStage::addRenderer(const std::shared_ptr<tolv::proc::AudioRenderer>& renderer) {
    if (!renderer || std::find(input_.begin(), input_.end(), renderer) != input_.end()) return false;
    input_.push_back(renderer);
    return true;
}

tolv::basic::Frame& MixingStage::beginBlock() {
    outputMap_.clear();
    current_ = tolv::filters::takeUnsharedFrame(frames_, current_, channelCount_, sampleRate_, bufferLength_);
    auto& raw = current_->getRaw();
    std::fill(raw.begin(), raw.end(), 0.0f);
    return *current_;
}

void MixingStage::publish() { outputMap_.emplace(0, current_); }

}  // namespace tavonuma
