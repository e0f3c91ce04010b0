#pragma once
// A file opened by a narrow-character (UTF-8 on this platform) path for reading raw bytes, shared with other
// readers and writers. Only regular files open: a directory, FIFO, socket or device is refused without blocking.
#include <cstdint>
#include <cstddef>
#include <string>

namespace kestrum::platform {

class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False when the path names no readable regular file; a previously open file is closed first.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // The file's size now, in bytes (0 when it cannot be told).
    size_t size() const;
    // Up to n bytes from the given offset into dst; returns the count read, fewer only at the end of the file or on
    // a read error.
    size_t readAt(size_t offset, void* dst, size_t n) const;
    // False when closing reported an error; the file counts as closed either way.
    bool close();

private:
    int fd_ = -1;
};

}  // namespace kestrum::platform
