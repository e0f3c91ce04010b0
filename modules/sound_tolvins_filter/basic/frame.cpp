/*
 * Implements the Frame buffer operations on one interleaved float vector that holds channels x
 * length samples. The constructor sizes it zero-filled, and setRaw refills it. getChannel,
 * deinterleave and getDownmixedFrame build new mono frames with the same rate and length, and
 * setChannel writes one back. Every per-sample loop stops at usableLength, so a buffer a caller
 * resized through getRaw() is never indexed past its end.
 */
#include "basic/frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace tolv::basic {

Frame::Frame(size_t channelCount, size_t samplingRate, size_t bufferLength)
    : channelCount_(channelCount), samplingRate_(samplingRate), bufferLength_(bufferLength) {
    allocate();
}

std::shared_ptr<Frame> Frame::create(size_t channelCount, size_t samplingRate, size_t bufferLength) {
    return std::make_shared<Frame>(channelCount, samplingRate, bufferLength);
}

size_t Frame::calBufferLength() const {
    // Dividing max by the channel count, instead of multiplying first, finds the overflow before
    // it wraps; zero channels skip the test and give a zero total.
    if (channelCount_ != 0 && bufferLength_ > std::numeric_limits<size_t>::max() / channelCount_) {
        throw std::length_error("Frame: channel count x length overflows");
    }
    return channelCount_ * bufferLength_;
}

void Frame::allocate() { raw_.assign(calBufferLength(), 0.0f); }

size_t Frame::usableLength() const {
    if (channelCount_ == 0) return 0;
    // Example: 2 channels, length 4, buffer resized to 5 floats gives min(4, 5 / 2) = 2 whole
    // sample pairs.
    return std::min(bufferLength_, raw_.size() / channelCount_);
}

bool Frame::setRaw(const std::vector<value_type>& raw) {
    const size_t total = calBufferLength();
    if (raw.size() > total) return false;
    // A call with the frame's own buffer, from getRaw(), skips the self-assignment and only
    // resizes.
    if (&raw != &raw_) raw_.assign(raw.begin(), raw.end());
    // Pads with zeros, or restores the size after a caller shrank the buffer: 2 channels x 4 with
    // 5 given values appends 3 zeros.
    raw_.resize(total, 0.0f);
    return true;
}

std::vector<std::shared_ptr<Frame>> Frame::deinterleave() const {
    std::vector<std::shared_ptr<Frame>> channels;
    channels.reserve(channelCount_);
    for (size_t c = 0; c < channelCount_; ++c) channels.push_back(getChannel(c));
    return channels;
}

std::shared_ptr<Frame> Frame::getChannel(size_t channel) const {
    if (channel >= channelCount_) return nullptr;
    auto mono = create(1, samplingRate_, bufferLength_);
    auto& out = mono->raw_;
    const size_t n = usableLength();
    // The mono buffer holds bufferLength samples and n never exceeds it; samples past n stay zero.
    for (size_t i = 0; i < n; ++i) out[i] = raw_[i * channelCount_ + channel];
    return mono;
}

bool Frame::setChannel(const std::shared_ptr<const Frame>& frame, size_t channel) {
    if (!frame || channel >= channelCount_) return false;
    const auto& in = frame->getRaw();
    // Also bounded by the source size: a 3-sample source into a 4-sample frame writes 3 and leaves
    // the fourth unchanged.
    const size_t n = std::min(usableLength(), in.size());
    for (size_t i = 0; i < n; ++i) raw_[i * channelCount_ + channel] = in[i];
    return true;
}

Frame::value_type Frame::getMaxAbsVal() const {
    // Starting at 0 makes an empty buffer return 0; a NaN never compares greater, so it is
    // skipped.
    value_type best = 0.0f;
    for (value_type v : raw_) {
        const value_type a = std::fabs(v);
        if (a > best) best = a;
    }
    return best;
}

std::shared_ptr<Frame> Frame::getDownmixedFrame() const {
    auto mono = create(1, samplingRate_, bufferLength_);
    auto& out = mono->raw_;
    if (channelCount_ == 1) {
        // The mono case copies the buffer as it stands, truncated to the new frame's length.
        std::copy_n(raw_.begin(), std::min(raw_.size(), out.size()), out.begin());
        return mono;
    }
    // Without channels the frame stays all zeros, and the division below is never reached.
    if (channelCount_ == 0) return mono;
    const float divisor = static_cast<float>(channelCount_);
    const size_t n = usableLength();
    for (size_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (size_t c = 0; c < channelCount_; ++c) sum += raw_[i * channelCount_ + c];
        // Example: 3 channels holding 0.3, 0.6 and 0.0 give (0.3 + 0.6 + 0.0) / 3 = 0.3.
        out[i] = sum / divisor;
    }
    return mono;
}

}  // namespace tolv::basic
