#include "filters/lowpass_comb.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/feedback_line.h"
#include "filters/frame_reuse.h"

namespace tolv::filters {

LowpassComb::LowpassComb(const std::string& name) : FilterNode(name), buffer_(kInitialDelay, 0.0f) {}

LowpassComb::~LowpassComb() = default;

void LowpassComb::setSampleRate(uint32_t rate) {
    if (rate == sampleRate_) return;
    const uint32_t delay = line::rescaledDelay(delayInSamples_, sampleRate_, rate);
    sampleRate_ = rate;
    delayInSamples_ = delay;
    line::resize(buffer_, curIndex_, delayInSamples_);
}

bool LowpassComb::reset() {
    buffer_.assign(delayInSamples_, 0.0f);
    curIndex_ = 0;
    dampGain_ = kInitialDamp;
    feedbackGain_ = kInitialFeedback;
    return true;
}

void LowpassComb::setDelayInSamples(uint32_t delay) {
    delay = line::clampDelay(delay);
    if (delay == delayInSamples_) return;
    delayInSamples_ = delay;
    line::resize(buffer_, curIndex_, delayInSamples_);
}

size_t LowpassComb::setParam(const std::string& key, const void* value, size_t size) {
    if (value == nullptr) return size;
    if (key == "delay") {
        uint32_t delay;
        std::memcpy(&delay, value, sizeof(delay));
        setDelayInSamples(delay);
    } else if (key == "fbgain") {
        float gain;
        std::memcpy(&gain, value, sizeof(gain));
        setFeedbackGain(gain);
    } else if (key == "dmpgain") {
        float gain;
        std::memcpy(&gain, value, sizeof(gain));
        setDampGain(gain);
    }
    return size;
}

size_t LowpassComb::getParam(const std::string& key, void* value) const {
    if (value == nullptr) return 0;
    if (key == "delay") {
        std::memcpy(value, &delayInSamples_, 4);
        return 4;
    }
    if (key == "fbgain") {
        std::memcpy(value, &feedbackGain_, 4);
        return 4;
    }
    if (key == "dmpgain") {
        std::memcpy(value, &dampGain_, 4);
        return 4;
    }
    return 0;
}

std::shared_ptr<const basic::Frame> LowpassComb::bypass_() {
    auto in = firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    const size_t length = std::min(in->getBufferLength(), in->getRaw().size());
    line::feed(buffer_, curIndex_, in->getRaw().data(), length);
    outputBuffer_ = std::const_pointer_cast<basic::Frame>(in);
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> LowpassComb::process_() {
    auto in = firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    basic::Frame& out = ownOutputFrame(outputBuffer_, ownFrame_, *in);
    const auto& x = in->getRaw();
    auto& y = out.getRaw();

    const float d = dampGain_;
    const float f = feedbackGain_;
    const uint32_t size = delayInSamples_;
    uint32_t p = curIndex_;
    float t = tempValue_;
    double written = 0.0;  // stays finite while the loop does
    for (size_t i = 0; i < x.size(); ++i) {
        const float v = buffer_[p];
        t = line::flushTiny(v * (1.0f - d) + d * t);
        const float w = line::flushTiny(x[i] + t * f);
        buffer_[p] = w;
        written += std::fabs(w);
        y[i] = v;
        if (++p >= size) p = 0;
    }
    curIndex_ = p;
    tempValue_ = t;
    if (!std::isfinite(written) || !std::isfinite(t)) {
        // A non-finite input or a runaway loop would circulate for ever: the line starts again from silence.
        std::fill(buffer_.begin(), buffer_.end(), 0.0f);
        tempValue_ = 0.0f;
        for (auto& v : y)
            if (!std::isfinite(v)) v = 0.0f;
    }
    return outputBuffer_;
}

}  // namespace tolv::filters
