#pragma once
// A file that takes the place of what its path names only once it is whole. It is written beside the path, as a new
// file of its own name in the same folder, and renamed over the path after it has been written, flushed to the disk
// and closed: until then the path keeps what it held, so a write that fails part-way (a full disk, a file-size
// limit) leaves a file that was there as it was, and never one whose header claims more than it holds.
//
// The file beside is made with O_EXCL (no file already there is opened, no link followed) and mode 0666, so a new
// file gets the permissions the umask (or the folder's default ACL) gives any new file; when it replaces a file, it
// takes that file's permission bits, and its owner and group where the system lets it. It is removed when writing
// fails, when the object goes without being committed, and when SIGINT, SIGTERM or SIGHUP ends the process (those
// the process does not ignore when the file is made: their handler is set then, and hands the signal on to what
// was set before). A path that is a symbolic link is written through: the file the link names, through every link,
// is replaced, and the link stays.
#include <cstddef>
#include <cstdint>
#include <string>

namespace scene {

// The path a file written to `path` lands at: `path` itself, or, when it is a symbolic link, the path the link
// names, through every link (a relative one taken from its link's folder). Empty, with `error` set to ELOOP, when
// the links go round in a loop.
std::string landingPath(const std::string& path, int& error);

// The reason, completing a sentence that starts with the path, for refusing an existing file that could be written
// but beside which no file can be made (errno `error`, such as EACCES for a folder that lets no file be added).
std::string noFileBeside(int error);

class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile() { discard(); }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the file beside what `path` names (a previous one of this object is discarded first); false with
    // `error` completing a sentence that starts with the path ("cannot be written: Permission denied").
    bool create(const std::string& path, std::string& error);
    // Appends `size` bytes. False with the system's reason in `error` ("could not be written whole: File too
    // large (...)"): the file beside is then removed and the path keeps what it held.
    bool append(const void* bytes, size_t size, std::string& error);
    // Writes `size` bytes at `offset`, over bytes already appended (a header that becomes true only when the file
    // is whole); false as append.
    bool writeAt(uint64_t offset, const void* bytes, size_t size, std::string& error);
    // Flushes the file to the disk, closes it and renames it over the path; false with the system's reason, the
    // file beside removed and the path keeping what it held.
    bool commit(std::string& error);
    // Removes the file beside; the path keeps what it held. Nothing happens when there is none.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    // The file beside the path while it is written (empty before create and after commit or discard).
    const std::string& besidePath() const { return beside_; }

private:
    // Discards the file and gives the reason: what failed, the system's reason, and what the path holds now.
    std::string failed(const char* what, int error);

    int fd_ = -1;
    std::string beside_;
    std::string target_;
    bool replaces_ = false;  // a file was at the path when the file beside was made
};

}  // namespace scene
