/*
 * Reads from an in-memory byte vector at a position clamped to its end, and grows it by appending,
 * inserting at an offset or overwriting past its end. Clear and reset also return the position to
 * zero.
 */
#include "wav/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace kestrum {

size_t ByteStream::read(void* dst, size_t n) {
    const size_t count = std::min(n, remaining());
    // Skipped at a zero count so an empty vector's data pointer is never passed to memcpy.
    if (count > 0) std::memcpy(dst, bytes_.data() + position_, count);
    position_ += count;
    return count;
}

size_t ByteStream::skip(size_t n) {
    const size_t count = std::min(n, remaining());
    position_ += count;
    return count;
}

void ByteStream::append(const std::vector<uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

void ByteStream::write(const void* src, size_t n) {
    const auto* p = static_cast<const uint8_t*>(src);
    bytes_.insert(bytes_.end(), p, p + n);
}

void ByteStream::insert(const void* src, size_t n, size_t offset) {
    const auto* p = static_cast<const uint8_t*>(src);
    const size_t at = std::min(offset, bytes_.size());
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(at), p, p + n);
}

void ByteStream::writeAt(const void* src, size_t n, size_t offset) {
    // For example, writing 4 bytes at offset 10 into 6 bytes first zero-fills the stream to 14.
    if (bytes_.size() < offset + n) bytes_.resize(offset + n, 0);
    if (n > 0) std::memcpy(bytes_.data() + offset, src, n);
}

void ByteStream::clear() {
    position_ = 0;
    bytes_.clear();
}

void ByteStream::reset(size_t n) {
    position_ = 0;
    bytes_.assign(n, 0);
}

}  // namespace kestrum
