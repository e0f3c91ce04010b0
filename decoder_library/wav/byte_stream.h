#pragma once
// A byte vector with a read position.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wav/byte_source.h"

namespace kestrum {

class ByteStream : public ByteSource {
public:
    // Copies up to n bytes from the position (never past the end), advances by the count copied and returns it.
    size_t read(void* dst, size_t n) override;
    // Advances the position by up to n bytes without copying; returns the count skipped.
    size_t skip(size_t n) override;
    void append(const std::vector<uint8_t>& bytes);
    void write(const void* src, size_t n);
    // Inserts n bytes before the byte at offset (at the end when offset is past it).
    void insert(const void* src, size_t n, size_t offset);
    // Overwrites n bytes from offset, growing the stream with zero bytes first when it is shorter.
    void writeAt(const void* src, size_t n, size_t offset);
    void setPosition(size_t p) { position_ = p; }
    size_t position() const override { return position_; }
    void seek(size_t p) override { position_ = p < bytes_.size() ? p : bytes_.size(); }
    size_t remaining() const override { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }
    void clear();
    void reset(size_t n);
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    size_t position_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace kestrum
