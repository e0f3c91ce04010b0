/*
 * A float ring in which push and pop move head and tail while queuedSize counts held values up to
 * the ring's size. When head equals tail, that count tells an empty ring from a full one. popFrom
 * and pickFromHead read behind head without moving tail, and a ring of size 0 refuses every read
 * and write.
 */
#include "utility/fft/ring_buffer.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace tolv::util::fft {

RingBuf::RingBuf(int32_t capacity, int32_t blockSize)
    : ringBuffer(static_cast<size_t>(checkedSize(capacity, blockSize)), 0.0f),
      bufferSize(checkedSize(capacity, blockSize)) {}

// The product is formed in 64 bits, so 65536 x 65536 is refused instead of wrapping; the refused
// size 0 gives a ring that accepts nothing.
int32_t RingBuf::checkedSize(int32_t capacity, int32_t blockSize) {
    const int64_t size = int64_t{capacity} * int64_t{blockSize};
    if (capacity <= 0 || blockSize <= 0 || size > std::numeric_limits<int32_t>::max()) return 0;
    return static_cast<int32_t>(size);
}

// % truncates toward zero, so a negative index needs bufferSize added: -3 in a ring of 8 gives 5.
// Every caller reaches this with a nonzero size.
int32_t RingBuf::wrap(int64_t index) const {
    int64_t r = index % bufferSize;
    if (r < 0) r += bufferSize;
    return static_cast<int32_t>(r);
}

void RingBuf::copyOut(float* out, int32_t start, int32_t n) const {
    const int32_t first = std::min(n, bufferSize - start);
    std::copy_n(ringBuffer.begin() + start, first, out);
    std::copy_n(ringBuffer.begin(), n - first, out + first);
}

int32_t RingBuf::push(const float* values, int32_t n) {
    if (n <= 0 || values == nullptr || bufferSize == 0) return 0;
    if (tail > head && tail - head < n) return 0;
    // Of a write longer than the ring only its last bufferSize values survive.
    const int32_t skip = n > bufferSize ? n - bufferSize : 0;
    const int32_t count = n - skip;
    // Example: ring of 8, head 2, n = 10. skip is 2, the last 8 values land at 4..7 and then 0..3,
    // and head becomes 4, so the newest value sits just behind head.
    const int32_t start = wrap(int64_t{head} + skip);
    const int32_t first = std::min(count, bufferSize - start);
    std::copy_n(values + skip, first, ringBuffer.begin() + start);
    std::copy_n(values + skip + first, count - first, ringBuffer.begin());
    head = wrap(int64_t{head} + n);
    queuedSize = static_cast<int32_t>(std::min<int64_t>(int64_t{queuedSize} + n, bufferSize));
    return n;
}

int32_t RingBuf::pop(float* out, int32_t n) {
    if (n <= 0 || out == nullptr || bufferSize == 0) return 0;
    // Once overwriting pushes have filled the ring, the oldest surviving value sits at head.
    if (queuedSize >= bufferSize) tail = head;
    // When head equals tail the difference is 0; a queued count of at least n marks that as a full
    // ring, not an empty one.
    int32_t available = wrap(int64_t{head} - tail);
    if (available == 0 && queuedSize >= n) available = bufferSize;
    if (available < n) return 0;
    copyOut(out, tail, n);
    tail = wrap(int64_t{tail} + n);
    queuedSize -= n;
    return n;
}

int32_t RingBuf::popFrom(float* out, int32_t start, int32_t n) {
    if (n <= 0 || out == nullptr || bufferSize == 0 || start < 0 || start >= bufferSize || n > bufferSize) return 0;
    // This is the distance going forward from start to head: with head 5 and start 2 in a ring of
    // 8, at most 3 values may be read.
    const int32_t ahead = wrap(int64_t{head} - start);
    if (ahead != 0 && n > ahead) return 0;
    copyOut(out, start, n);
    return n;
}

int32_t RingBuf::pickFromHead(float* out, int32_t n) {
    if (n <= 0 || n > bufferSize) return 0;
    // Starting n places behind head makes that distance exactly n, or 0 when n is the whole ring,
    // so both cases pass popFrom's check.
    return popFrom(out, wrap(int64_t{head} - n), n);
}

int32_t RingBuf::reset() {
    std::fill(ringBuffer.begin(), ringBuffer.end(), 0.0f);
    head = tail = queuedSize = 0;
    return 0;
}

int32_t RingBuf::resize(int32_t capacity, int32_t blockSize) {
    const int32_t newSize = checkedSize(capacity, blockSize);
    if (newSize == bufferSize) return 0;
    // Queued values are drained oldest first before the storage is replaced, and only the newest
    // `keep` of them are pushed back.
    std::vector<float> kept(static_cast<size_t>(std::max(queuedSize, 0)));
    const int32_t taken = pop(kept.data(), queuedSize);
    const int32_t keep = std::min(taken, newSize);
    ringBuffer.assign(static_cast<size_t>(newSize), 0.0f);
    bufferSize = newSize;
    head = tail = queuedSize = 0;
    push(kept.data() + (taken - keep), keep);
    return 0;
}

}  // namespace tolv::util::fft
