#pragma once
// The bytes of an open file as a byte source, read on demand: nothing of the file is held beyond what a caller asks
// for. The length is the file's size when the source is made.
#include "platform/read_only_file.h"
#include "wav/byte_source.h"

namespace kestrum {

class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const platform::ReadOnlyFile& file) : file_(file), size_(file.size()) {}

    size_t read(void* dst, size_t n) override {
        const size_t want = n < remaining() ? n : remaining();
        const size_t got = want > 0 ? file_.readAt(position_, dst, want) : 0;
        position_ += got;
        // A file that shrank or failed to read ends here.
        if (got < want) size_ = position_;
        return got;
    }
    size_t skip(size_t n) override {
        const size_t count = n < remaining() ? n : remaining();
        position_ += count;
        return count;
    }
    size_t position() const override { return position_; }
    void seek(size_t p) override { position_ = p < size_ ? p : size_; }
    size_t remaining() const override { return position_ < size_ ? size_ - position_ : 0; }

private:
    const platform::ReadOnlyFile& file_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace kestrum
