#pragma once
// A ring of floats with a write position (head) and a read position (tail). Besides queue use (push / pop) it
// serves as a delay line: values are written with overwriting pushes and read back at any position behind the
// write position (popFrom, pickFromHead).
#include <cstdint>
#include <vector>

namespace tolv::util::fft {

class RingBuf {
public:
    // A zeroed ring of capacity x blockSize values (no ring when the product is not a positive 32-bit count).
    RingBuf(int32_t capacity, int32_t blockSize);

    // Writes n values at head, wrapping, and advances head. Refused (0) only when tail is ahead of head with
    // fewer than n places between them; otherwise the oldest values are overwritten. Returns n.
    int32_t push(const float* values, int32_t n);
    // Reads n values from tail and advances it; 0 and nothing read when fewer than n values are queued.
    int32_t pop(float* out, int32_t n);
    // Reads n values from ring index `start` without moving tail: allowed when they end at or before head going
    // forward from start, or when start is head (the n oldest values of a full ring). Returns n, or 0.
    int32_t popFrom(float* out, int32_t start, int32_t n);
    // The newest n values (n at most the ring's size). Returns n, or 0.
    int32_t pickFromHead(float* out, int32_t n);

    int32_t getHeadIndex() const { return head; }
    // Values written minus values read, at most the ring's size: once values are overwritten, the ring holds
    // exactly its size.
    int32_t getQueuedBufferSize() const { return queuedSize; }
    int32_t getBufferSize() const { return bufferSize; }

    // Zeroes the ring and restarts positions and count. Returns 0.
    int32_t reset();
    // A ring of a new size that keeps the newest min(queued, new size) values, in order, from position 0.
    int32_t resize(int32_t capacity, int32_t blockSize);

private:
    static int32_t checkedSize(int32_t capacity, int32_t blockSize);
    int32_t wrap(int64_t index) const;
    // Copies n values out of the ring from `start` on, wrapping (at most two contiguous copies).
    void copyOut(float* out, int32_t start, int32_t n) const;

    std::vector<float> ringBuffer;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t queuedSize = 0;
    int32_t bufferSize = 0;
};

}  // namespace tolv::util::fft
