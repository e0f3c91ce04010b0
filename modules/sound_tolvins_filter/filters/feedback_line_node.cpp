/*
 * Runs a derived node's recursion over each block and keeps the shared delay line consistent.
 * Parameter and rate changes resize the line and fold the position back into it. bypass_ keeps
 * feeding the line so that processing resumes with recent history. process_ fills a frame from
 * ownFrames_ and clears the loop when the recursion reports non-finite state.
 */
#include "filters/feedback_line_node.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/feedback_line.h"
#include "filters/frame_reuse.h"

namespace tolv::filters {

FeedbackLineNode::FeedbackLineNode(const std::string& name, uint32_t delay, float feedbackGain)
    : FilterNode(name), delayInSamples_(delay), feedbackGain_(feedbackGain), buffer_(delay, 0.0f) {}

FeedbackLineNode::~FeedbackLineNode() = default;

void FeedbackLineNode::setSampleRate(uint32_t rate) {
    // Example: a delay of 100 at 24000 Hz becomes 200 at 48000 Hz.
    if (rate == sampleRate_) return;
    const uint32_t delay = line::rescaledDelay(delayInSamples_, sampleRate_, rate);
    sampleRate_ = rate;
    delayInSamples_ = delay;
    line::resize(buffer_, curIndex_, delayInSamples_);
}

void FeedbackLineNode::clearLine() {
    // Unlike resize, this drops every stored value and restarts the position at 0.
    buffer_.assign(delayInSamples_, 0.0f);
    curIndex_ = 0;
}

void FeedbackLineNode::setDelayInSamples(uint32_t delay) {
    // A delay of 0 becomes 1, and an unchanged delay leaves the line as it is.
    delay = line::clampDelay(delay);
    if (delay == delayInSamples_) return;
    delayInSamples_ = delay;
    line::resize(buffer_, curIndex_, delayInSamples_);
}

float* FeedbackLineNode::floatParam_(const std::string& key) { return key == "fbgain" ? &feedbackGain_ : nullptr; }

size_t FeedbackLineNode::setParam(const std::string& key, const void* value, size_t size) {
    // A null value changes nothing, and unknown keys are ignored too, yet both cases return the
    // size.
    if (value == nullptr) return size;
    if (key == "delay") {
        uint32_t delay;
        std::memcpy(&delay, value, sizeof(delay));
        setDelayInSamples(delay);
    } else if (float* gain = floatParam_(key)) {
        std::memcpy(gain, value, sizeof(*gain));
    }
    return size;
}

size_t FeedbackLineNode::getParam(const std::string& key, void* value) const {
    if (value == nullptr) return 0;
    if (key == "delay") {
        // Four bytes: the size of the stored unsigned delay and of a float gain.
        std::memcpy(value, &delayInSamples_, 4);
        return 4;
    }
    // Only the address is wanted here; nothing is written through it.
    if (const float* gain = const_cast<FeedbackLineNode*>(this)->floatParam_(key)) {
        std::memcpy(value, gain, 4);
        return 4;
    }
    return 0;
}

std::shared_ptr<const basic::Frame> FeedbackLineNode::bypass_() {
    auto in = firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    // Only the first channel block's length is fed here, while process_ hands the recursion the
    // whole buffer.
    const size_t length = std::min(in->getBufferLength(), in->getRaw().size());
    line::feed(buffer_, curIndex_, in->getRaw().data(), length);
    // The frames of the first processed block are made while passing blocks on, not when processing starts.
    ownFrames_.prepare(*in);
    outputBuffer_ = std::const_pointer_cast<basic::Frame>(in);
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> FeedbackLineNode::process_() {
    auto in = firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    outputBuffer_ = ownFrames_.next(*in);
    basic::Frame& out = *outputBuffer_;
    const auto& x = in->getRaw();
    auto& y = out.getRaw();
    if (!recurse_(x.data(), y.data(), x.size())) {
        // A non-finite input or a runaway loop would circulate for ever: the line starts again from silence.
        std::fill(buffer_.begin(), buffer_.end(), 0.0f);
        clearState_();
        // Finite output samples are kept; only non-finite ones become 0.
        for (auto& v : y)
            if (!std::isfinite(v)) v = 0.0f;
    }
    return outputBuffer_;
}

}  // namespace tolv::filters
