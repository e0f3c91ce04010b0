#include "filters/gain_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tolv::filters {

size_t GainFilter::setParam(const std::string& key, const void* value, size_t /*length*/) {
    if (key != "gain" || !value) return 0;
    float gain;
    std::memcpy(&gain, value, sizeof gain);
    if (!std::isfinite(gain)) return 0;
    gain_ = gain;
    return sizeof gain;
}

size_t GainFilter::getParam(const std::string& key, void* value) const {
    if (key != "gain" || !value) return 0;
    std::memcpy(value, &gain_, sizeof gain_);
    return sizeof gain_;
}

bool GainFilter::reset() {
    outputBuffer_.reset();
    return true;
}

void GainFilter::setSampleRate(uint32_t /*rate*/) {}

void GainFilter::update() { process(); }

std::shared_ptr<const basic::Frame> GainFilter::inputFrame() const {
    if (inputNodes_.empty() || !inputNodes_.begin()->second) return nullptr;
    return inputNodes_.begin()->second->outputBuffer();
}

std::shared_ptr<const basic::Frame> GainFilter::bypass_() {
    outputBuffer_ = std::const_pointer_cast<basic::Frame>(inputFrame());
    lastStatus_ = false;
    lastGain_ = gain_;
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> GainFilter::process_() {
    auto in = inputFrame();
    if (!in) {
        outputBuffer_.reset();
        return nullptr;
    }
    const size_t channels = in->getChannelCount();
    const size_t length = in->getBufferLength();
    // A frame of our own: never the input itself (as a bypass leaves it), and remade when the input's shape changes.
    if (!outputBuffer_ || outputBuffer_ == in || outputBuffer_->getChannelCount() != channels ||
        outputBuffer_->getBufferLength() != length) {
        outputBuffer_ = basic::Frame::create(channels, in->getSamplingRate(), length);
    }

    float start = lastGain_;
    if (!lastStatus_) {
        start = 0.0f;
        lastGain_ = 0.0f;
    }

    const auto& x = in->getRaw();
    auto& y = outputBuffer_->getRaw();
    const size_t total = std::min(x.size(), y.size());
    if (start == gain_) {
        for (size_t i = 0; i < total; ++i) y[i] = x[i] * gain_;
    } else if (length > 0 && channels > 0) {
        // One gain per sample-frame, applied to every channel of that frame.
        const size_t frames = std::min(length, total / channels);
        const float step = length > 1 ? (gain_ - start) / static_cast<float>(length - 1) : 0.0f;
        float acc = 0.0f;
        for (size_t i = 0; i < frames; ++i) {
            if (i > 0) acc += step;
            const float g = start + acc;
            for (size_t c = 0; c < channels; ++c) y[i * channels + c] = x[i * channels + c] * g;
        }
    }

    lastStatus_ = true;
    lastGain_ = gain_;
    return outputBuffer_;
}

}  // namespace tolv::filters
