/*
 * Fades the input added last with a linear ramp over each channel block. setParam picks the
 * direction, process_ writes the weighted samples into a frame from ownFrames_, and bypass_ hands
 * the input's own frame on.
 */
#include "filters/fader.h"

#include "filters/frame_reuse.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tolv::filters {

bool Fader::addInput(const std::shared_ptr<basic::FilterNode>& node) {
    current_ = node;
    return FilterNode::addInput(node);
}

size_t Fader::setParam(const std::string& key, const void* value, size_t length) {
    // Another key or a missing value changes nothing and returns 0.
    if (key != "in_out" || !value) return 0;
    int32_t fadeOut;
    std::memcpy(&fadeOut, value, sizeof fadeOut);
    original_ = fadeOut != 0 ? 1.0f : 0.0f;
    target_ = fadeOut != 0 ? 0.0f : 1.0f;
    return length;
}

size_t Fader::getParam(const std::string& /*key*/, void* /*value*/) const { return 0; }

bool Fader::reset() { return false; }

void Fader::setSampleRate(uint32_t /*rate*/) {}

std::shared_ptr<const basic::Frame> Fader::bypass_() {
    outputBuffer_ = current_ ? std::const_pointer_cast<basic::Frame>(current_->outputBuffer()) : nullptr;
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> Fader::process_() {
    auto in = current_ ? current_->outputBuffer() : nullptr;
    // Without an input, the output becomes null as well.
    if (!in) {
        outputBuffer_.reset();
        return nullptr;
    }
    const size_t channels = in->getChannelCount();
    const size_t length = in->getBufferLength();
    // A frame of our own, never one a bypass passed on nor one still held downstream.
    outputBuffer_ = ownFrames_.next(*in);

    const auto& x = in->getRaw();
    auto& y = outputBuffer_->getRaw();
    const size_t total = std::min(x.size(), y.size());
    // Dividing by length - 1 puts the target exactly on each channel block's last sample. Example:
    // a fade out over 1024 samples steps by -1/1023, from 1 down to 0. A block of one sample keeps
    // the starting weight throughout.
    const float step = length > 1 ? (target_ - original_) / static_cast<float>(length - 1) : 0.0f;
    for (size_t c = 0; c < channels; ++c) {
        // Each channel restarts the ramp, so all channels are weighted alike.
        float weight = original_;
        const size_t begin = c * length;
        const size_t end = std::min(begin + length, total);
        for (size_t i = begin; i < end; ++i) {
            y[i] = weight * x[i];
            weight += step;
        }
    }
    return outputBuffer_;
}

}  // namespace tolv::filters
