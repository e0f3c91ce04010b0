#pragma once
// A file opened by a narrow-character (UTF-8 on this platform) path for reading raw bytes, shared with other
// readers and writers. Only regular files open: a directory, FIFO, socket or device is refused without blocking.
#include <cstdint>
#include <string>
#include <vector>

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
    // Every byte the file holds now, read from its start (the file may have changed size since it was opened).
    // False on a read error; `bytes` then holds what was read before it.
    bool readAll(std::vector<uint8_t>& bytes);
    // False when closing reported an error; the file counts as closed either way.
    bool close();

private:
    int fd_ = -1;
};

}  // namespace kestrum::platform
