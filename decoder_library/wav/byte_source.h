#pragma once
// Sequential access to the bytes of a recording, whether held in memory or read from a file: what the WAV reader
// walks its chunks and samples through.
#include <cstddef>

namespace kestrum {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to n bytes from the position (never past the end), advances by the count copied and returns it.
    virtual size_t read(void* dst, size_t n) = 0;
    // Advances the position by up to n bytes without copying; returns the count skipped.
    virtual size_t skip(size_t n) = 0;
    virtual size_t position() const = 0;
    // Moves the position to p, at most to the end.
    virtual void seek(size_t p) = 0;
    virtual size_t remaining() const = 0;
};

}  // namespace kestrum
