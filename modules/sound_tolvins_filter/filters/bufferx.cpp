/*
 * Re-blocks audio through a ring of floats. RingBufX copies whole blocks in and out at separate
 * write (head) and read (tail) positions, splitting a copy in two where it wraps past the end of
 * storage. BufferX::acquireBuffer pushes each input frame's floats into the ring, after
 * adoptInputShape has grown the ring for any new shape. process_ then pops output-sized blocks
 * into frames of its own for as long as the condition object allows, notifying receivers after
 * each block.
 */
#include "filters/bufferx.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// A float count as an int, or -1 when it does not fit.
int asIntCount(int64_t count) { return count >= 0 && count <= INT_MAX ? static_cast<int>(count) : -1; }

}  // namespace

RingBufX::RingBufX(int capacity, int blockSize) {
    // The product is taken in 64 bits. One beyond INT_MAX becomes -1 and then 0, leaving an empty
    // ring that refuses every push. For example, 4 x 256 gives 1024 floats.
    const int size = asIntCount(static_cast<int64_t>(capacity) * blockSize);
    bufferSize = std::max(size, 0);
    ringBuffer = std::make_unique<float[]>(static_cast<size_t>(bufferSize));
}

int RingBufX::circIndex(int index, int totalLen) {
    if (totalLen <= 0) return 0;
    // C++ `%` keeps the sign of the dividend, so -3 % 8 is -3, which becomes 5 here.
    index %= totalLen;
    return index < 0 ? index + totalLen : index;
}

int RingBufX::push(const float* buffer, int blockSize) {
    // The free space check means a push never overwrites floats still queued. On an empty ring
    // (bufferSize 0) every push is refused.
    if (blockSize <= 0 || !buffer || blockSize > bufferSize - queuedSize) return 0;
    // With bufferSize 1024, head 1000 and blockSize 64, the first copy writes 24 floats at the end
    // and the second writes 40 at the start. Without a wrap the second copy is zero floats.
    const int first = std::min(blockSize, bufferSize - head);
    std::memcpy(ringBuffer.get() + head, buffer, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(ringBuffer.get(), buffer + first, sizeof(float) * static_cast<size_t>(blockSize - first));
    head = circIndex(head + blockSize, bufferSize);
    queuedSize += blockSize;
    return blockSize;
}

int RingBufX::pop(float* buffer, int blockSize) {
    if (blockSize <= 0 || !buffer || blockSize > queuedSize) return 0;
    // The same split as push, starting from tail.
    const int first = std::min(blockSize, bufferSize - tail);
    std::memcpy(buffer, ringBuffer.get() + tail, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(buffer + first, ringBuffer.get(), sizeof(float) * static_cast<size_t>(blockSize - first));
    tail = circIndex(tail + blockSize, bufferSize);
    queuedSize -= blockSize;
    return blockSize;
}

int RingBufX::resize(int capacity, int blockSize) {
    // Takes one bucket more than the constructor, so 4 buckets give 5 x blockSize floats.
    const int size = asIntCount((static_cast<int64_t>(capacity) + 1) * blockSize);
    if (size <= 0) return -1;
    auto storage = std::make_unique<float[]>(static_cast<size_t>(size));
    // The queued floats are popped from the old storage before it is replaced, landing oldest
    // first at index 0 of the new one. Any floats beyond the new size are dropped.
    const int keep = std::min(queuedSize, size);
    pop(storage.get(), keep);
    ringBuffer = std::move(storage);
    bufferSize = size;
    tail = 0;
    queuedSize = keep;
    // When keep equals size, head wraps to 0 and the ring is full.
    head = circIndex(keep, size);
    return 0;
}

namespace tolv::filters {

BufferX::BufferX(const std::string& name, size_t inputSize, size_t outputSize)
    : FilterNode(name),
      inputSize_(inputSize),
      outputSize_(outputSize),
      ringBufferSize_(inputSize),
      ringBuffer_(std::make_shared<RingBufX>(static_cast<int>(ringBuckets_),
                                             static_cast<int>(std::min<size_t>(inputSize, INT_MAX)))) {}

std::shared_ptr<const basic::Frame> BufferX::inputFrame() const {
    if (inputNodes_.empty() || !inputNodes_.begin()->second) return nullptr;
    return inputNodes_.begin()->second->outputBuffer();
}

void BufferX::regrow(size_t wanted) {
    // Only a smaller wanted size is skipped, so an equal size still rebuilds the ring.
    if (wanted < ringBufferSize_ || wanted > static_cast<size_t>(INT_MAX)) return;
    if (ringBuffer_->resize(static_cast<int>(ringBuckets_), static_cast<int>(wanted)) != 0) return;
    ringBufferSize_ = wanted;
}

void BufferX::resize(size_t newSize) {
    if (newSize == 0 || newSize > static_cast<size_t>(INT_MAX)) return;
    if (ringBuffer_->resize(static_cast<int>(ringBuckets_), static_cast<int>(newSize)) != 0) return;
    ringBufferSize_ = newSize;
}

size_t BufferX::setParam(const std::string& key, const void* value, size_t length) {
    if (key != "output_size" || !value) return 0;
    uint64_t size;
    std::memcpy(&size, value, sizeof size);
    // An unchanged size is accepted without touching the ring.
    if (size == outputSize_) return length;
    // A block must hold samples, and its floats must fit the ring's int counts.
    if (size == 0 || size > static_cast<uint64_t>(INT_MAX)) return 0;
    outputSize_ = size;
    // The ring's block is the larger of the input and output blocks, counted in floats over all
    // channels.
    regrow(channelCount_ * std::max<size_t>(inputSize_, outputSize_));
    return length;
}

size_t BufferX::getParam(const std::string& key, void* value) const {
    uint64_t v;
    if (key == "input_size") {
        v = inputSize_;
    } else if (key == "output_size") {
        v = outputSize_;
    } else if (key == "ring_buffer_size") {
        v = ringBufferSize_;
    } else {
        return 0;
    }
    // A known key with a null destination still returns 0.
    if (!value) return 0;
    std::memcpy(value, &v, sizeof v);
    return sizeof v;
}

bool BufferX::reset() {
    outputBuffer_.reset();
    return true;
}

void BufferX::adoptInputShape(size_t channels, size_t length) {
    if (length == inputSize_ && channels == channelCount_) return;
    inputSize_ = length;
    channelCount_ = channels;
    regrow(channels * std::max(length, outputSize_));
}

void BufferX::prepareInput(size_t channels, uint32_t rate, size_t length) {
    adoptInputShape(channels, length);
    // Output frames are prepared only once both the channel count and the block size are nonzero.
    if (channelCount_ != 0 && outputSize_ != 0) ownFrames_.prepare(channelCount_, rate, outputSize_);
}

size_t BufferX::acquireBuffer() {
    auto in = inputFrame();
    if (!in) return 0;
    adoptInputShape(in->getChannelCount(), in->getBufferLength());
    // The count is capped by what the frame really holds. If the ring lacks room, push refuses the
    // whole block and returns 0, so that input is not queued.
    const size_t count = std::min(inputSize_ * channelCount_, in->getRaw().size());
    if (count > static_cast<size_t>(INT_MAX)) return 0;
    return static_cast<size_t>(ringBuffer_->push(in->getRaw().data(), static_cast<int>(count)));
}

std::shared_ptr<const basic::Frame> BufferX::process_() {
    if (!cond_) return outputBuffer_;
    // An empty block could be handed on forever; one larger than the ring can count is never complete.
    if (outputSize_ == 0 || channelCount_ == 0 || outputSize_ > static_cast<size_t>(INT_MAX) / channelCount_) {
        return outputBuffer_;
    }
    const size_t outSize = outputSize_ * channelCount_;

    int refusedInARow = 0;
    // Every size passed here is a count of floats, meaning samples per channel times channels.
    while (cond_->canPop(outputBuffer_, static_cast<size_t>(ringBuffer_->getQueuedBufferSize()),
                         inputSize_ * channelCount_, outSize)) {
        // A frame of our own of the current block shape, never one still held downstream. Its rate is that of
        // the frame handed on last, so a block of the same shape takes the frames of the blocks before.
        size_t rate = sampleRate_;
        // The last frame's rate is kept only when its shape matches the current block; otherwise
        // the input's rate is used, then the node's own.
        if (outputBuffer_ && outputBuffer_->getRaw().size() == outSize &&
            outputBuffer_->getChannelCount() == channelCount_) {
            rate = outputBuffer_->getSamplingRate();
        } else if (auto in = inputFrame()) {
            rate = in->getSamplingRate();
        }
        outputBuffer_ = ownFrames_.next(channelCount_, rate, outputSize_);
        auto& raw = outputBuffer_->getRaw();
        if (ringBuffer_->pop(raw.data(), static_cast<int>(outSize)) == 0) {
            // Too little queued: this block is silence, never the previous block again. A condition that keeps
            // asking for blocks the ring cannot fill is not followed further.
            std::fill(raw.begin(), raw.end(), 0.0f);
            // The first refused block is still handed on as silence. A second refusal in a row
            // ends the loop, so a condition that keeps saying yes cannot spin forever.
            if (++refusedInARow > 1) break;
        } else {
            refusedInARow = 0;
        }
        notifyReceiver();
    }
    return outputBuffer_;
}

}  // namespace tolv::filters
