#include "filters/delay_mono.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "filters/frame_reuse.h"

namespace tolv::filters {

namespace {
// The longest block the line serves; a longer one is delayed only in its first part (nothing beyond that is
// ever written), which keeps the line's memory bounded whatever length a host asks for.
constexpr uint32_t kLongestBlock = 1u << 24;
}  // namespace

DelayMono::DelayMono(const std::string& name)
    : FilterNode(name), ringBuf_(std::make_shared<util::fft::RingBuf>(1, 2 * kInitialFrameLen)) {}

DelayMono::~DelayMono() = default;

size_t DelayMono::setParam(const std::string& key, const void* value, size_t size) {
    if (key != "delay_samples" || value == nullptr) return 0;
    uint32_t delay = 0;
    std::memcpy(&delay, value, sizeof(delay));
    if (delay != delayLen_ && delay <= frameLen_) delayLen_ = delay;
    return size;
}

size_t DelayMono::getParam(const std::string& /*key*/, void* /*value*/) const { return 0; }

bool DelayMono::reset() { return false; }

void DelayMono::setSampleRate(uint32_t /*rate*/) {}

void DelayMono::prepareBlocks(uint32_t rate, size_t length) {
    ownFrames_.prepare(1, rate, length);
    // The line is still empty here: growing it now leaves it as the first block would have grown it.
    fitRing(static_cast<uint32_t>(std::min<size_t>(length, kLongestBlock)));
}

void DelayMono::fitRing(uint32_t length) {
    // A delay is accepted up to the block length, so the ring holds two of the longest blocks.
    const int64_t needed = int64_t{length} + std::max(length, delayLen_);
    if (needed <= ringBuf_->getBufferSize()) return;
    ringBuf_->resize(1, static_cast<int32_t>(needed));
}

void DelayMono::settleHistory() {
    if (unpushed_ && previous_) ringBuf_->push(previous_->getRaw().data(), static_cast<int32_t>(previousLength_));
    unpushed_ = false;
}

std::shared_ptr<const basic::Frame> DelayMono::bypass_() {
    auto in = firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    // A bypassed block is not part of the line's history: the line keeps what came before it, and the frame of
    // the last processed block is let go rather than held through the bypass.
    settleHistory();
    previous_.reset();
    outputBuffer_ = ownFrames_.next(*in);
    basic::Frame& out = *outputBuffer_;
    std::copy(in->getRaw().begin(), in->getRaw().end(), out.getRaw().begin());
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> DelayMono::process_() {
    auto in = firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    outputBuffer_ = ownFrames_.next(*in);
    basic::Frame& out = *outputBuffer_;
    auto& y = out.getRaw();

    const uint32_t length = static_cast<uint32_t>(
        std::min<size_t>({in->getBufferLength(), in->getRaw().size(), size_t{kLongestBlock}}));
    frameLen_ = length;
    if (length == 0) {
        std::fill(y.begin(), y.end(), 0.0f);
        return outputBuffer_;
    }
    fitRing(length);

    const float* x = in->getRaw().data();
    const uint32_t delay = delayLen_;
    if (previous_ && delay <= previousLength_ && delay <= length) {
        // Everything this block reads lies in the block before and in this one: both are read where they are,
        // and the line is left as it stands. A delay taken later is at most this block long, so the line, given
        // this block when it is next needed, holds all a later block can read.
        const float* before = previous_->getRaw().data() + (previousLength_ - delay);
        std::copy(before, before + delay, y.begin());
        std::copy(x, x + (length - delay), y.begin() + delay);
        std::fill(y.begin() + length, y.end(), 0.0f);
        unpushed_ = true;
    } else if (silentSoFar_ && delay <= length) {
        // The samples before the first block are silence: it needs no ring, which takes the block when a later
        // block needs it, where the ring path would have put it.
        std::fill(y.begin(), y.begin() + delay, 0.0f);
        std::copy(x, x + (length - delay), y.begin() + delay);
        std::fill(y.begin() + length, y.end(), 0.0f);
        unpushed_ = true;
    } else {
        settleHistory();
        auto& ring = *ringBuf_;
        ring.push(x, static_cast<int32_t>(length));
        const int64_t size = ring.getBufferSize();
        int64_t start = int64_t{ring.getHeadIndex()} - length - delay;
        while (start < 0) start += size;
        const int32_t read = ring.popFrom(y.data(), static_cast<int32_t>(start), static_cast<int32_t>(length));
        assert(read == static_cast<int32_t>(length));
        // The read fills the first `length` values, or none; whatever it did not fill is silence.
        const size_t filled = read == static_cast<int32_t>(length) ? length : 0;
        std::fill(y.begin() + static_cast<std::ptrdiff_t>(filled), y.end(), 0.0f);
    }
    previous_ = std::move(in);
    previousLength_ = length;
    silentSoFar_ = false;
    return outputBuffer_;
}

}  // namespace tolv::filters
