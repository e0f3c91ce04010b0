#pragma once
// Re-blocking: a filter node that collects its input blocks in a ring of floats and hands them on in blocks of
// another size. A condition object decides when a block is handed on; each block handed on notifies the
// registered receivers, which then run on it. Blocks move as flat runs of floats in the order they came in.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "basic/notify.h"
#include "basic/receiver.h"
#include "filters/bufferx_condition.h"
#include "filters/frame_reuse.h"

// A ring of floats with separate write and read positions. Pushes and pops move whole blocks or nothing.
class RingBufX {
public:
    // Capacity `capacity` x `blockSize` floats, zero-filled.
    RingBufX(int capacity, int blockSize);

    // Writes `blockSize` floats when they fit; returns `blockSize`, or 0 (nothing written).
    int push(const float* buffer, int blockSize);
    // Reads `blockSize` floats when that many are queued; returns `blockSize`, or 0 (nothing read).
    int pop(float* buffer, int blockSize);
    // New storage of (`capacity` + 1) x `blockSize` floats. The queued floats move along in order (as many as fit,
    // oldest first). A size that is not positive or does not fit an int is refused with -1; 0 otherwise.
    int resize(int capacity, int blockSize);

    int getQueuedBufferSize() const { return queuedSize; }
    int getBufferSize() const { return bufferSize; }
    int getHead() const { return head; }
    int getTail() const { return tail; }

    // `index` brought into 0 .. totalLen - 1; 0 when totalLen is not positive.
    static int circIndex(int index, int totalLen);

private:
    std::unique_ptr<float[]> ringBuffer;
    int head = 0;
    int tail = 0;
    int queuedSize = 0;
    int bufferSize = 0;
};

namespace tolv::filters {

class BufferX : public basic::FilterNode, public basic::Notify, public basic::Receiver {
public:
    // Input and output blocks of the given samples per channel, one channel, a ring of 4 x inputSize floats.
    BufferX(const std::string& name, size_t inputSize, size_t outputSize);
    ~BufferX() override = default;

    // "output_size": unsigned 64-bit samples per channel of an output block; returns the caller's byte count.
    // A size of 0 (it could never complete a block) or beyond the ring's int counts is refused (returns 0).
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    // "input_size", "output_size", "ring_buffer_size": unsigned 64-bit; returns 8.
    size_t getParam(const std::string& key, void* value) const override;
    // Drops the output frame; the ring and the sizes stay.
    bool reset() override;
    // Pushes the input's frame into the ring, adopting its length and channel count; returns the floats pushed.
    virtual size_t acquireBuffer();
    void update() override { acquireBuffer(); }
    // Takes on ahead of the first blocks what the first input of `channels` x `length` at `rate` would make the
    // buffer take on: that shape, the ring for it and the frames of the blocks handed on. Nothing queued changes.
    void prepareInput(size_t channels, uint32_t rate, size_t length);
    virtual void setCondition(std::shared_ptr<BufferXCondition> cond) { cond_ = std::move(cond); }

    bool isRingSizeEnough(size_t targetSize) const { return targetSize < ringBufferSize_; }
    // Sizes the ring for `newSize`-float blocks (5 x newSize floats), keeping the queued floats.
    void resize(size_t newSize);

    std::shared_ptr<const RingBufX> getRingBuffer() const { return ringBuffer_; }

protected:
    // Hands on blocks while the condition allows; a block the ring cannot fill is silence.
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // Takes on an input of `channels` x `length`, growing the ring for it, when that shape is new.
    void adoptInputShape(size_t channels, size_t length);
    // Grows the ring for blocks of `wanted` floats; never shrinks it.
    void regrow(size_t wanted);
    std::shared_ptr<const basic::Frame> inputFrame() const;

    size_t inputSize_;
    size_t outputSize_;
    size_t ringBufferSize_;
    std::shared_ptr<RingBufX> ringBuffer_;
    std::shared_ptr<BufferXCondition> cond_;
    static constexpr size_t ringBuckets_ = 4;
    size_t channelCount_ = 1;
    OutputFrames ownFrames_;
};

}  // namespace tolv::filters
