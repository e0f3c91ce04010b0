#include "out_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace scene {
namespace {

constexpr const char* kCannotWrite = "cannot be written";
constexpr const char* kCannotReadBack = "cannot be read back";

std::string because(const char* failing, int error) { return std::string(failing) + ": " + std::strerror(error); }

std::string notRegular(mode_t mode) {
    const char* kind = S_ISFIFO(mode)   ? "a named pipe"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISDIR(mode)  ? "a folder"
                                        : "no regular file";
    return std::string(kCannotReadBack) + ": it is " + kind +
           ", and the decoder reads the recording back from a regular file only";
}

// Opens what `path` names with `flags` (O_WRONLY or O_RDONLY, neither creating nor truncating) and closes it again;
// false with the reason, which starts with `failing`. Only a path seen as a regular file comes here, but it may have
// been replaced since: the open does not block on a pipe, and what it opened must still be a regular file.
bool opensAsRegularFile(const std::string& path, int flags, const char* failing, std::string& reason) {
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = because(failing, errno);
        return false;
    }
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    const int statError = errno;
    ::close(fd);
    if (!statted) {
        reason = because(failing, statError);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = notRegular(st.st_mode);
        return false;
    }
    return true;
}

// Whether a file can be made at the missing `path`: its folder exists and lets this process add to it.
bool canCreate(const std::string& path, std::string& reason) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        reason = because(kCannotWrite, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = because(kCannotWrite, ENOTDIR);
        return false;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        reason = because(kCannotWrite, errno);
        return false;
    }
    return true;
}

}  // namespace

bool outPathUsable(const std::string& path, std::string& reason) {
    if (path.empty()) {
        reason = std::string(kCannotWrite) + ": the path is empty";
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return canCreate(path, reason);
        reason = because(kCannotWrite, errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = because(kCannotWrite, EISDIR);
        return false;
    }
    // Anything but a regular file is refused before it is opened: opening a pipe would block without a reader and,
    // with one, would end its input when closed again.
    if (!S_ISREG(st.st_mode)) {
        reason = notRegular(st.st_mode);
        return false;
    }
    return opensAsRegularFile(path, O_WRONLY, kCannotWrite, reason) &&
           opensAsRegularFile(path, O_RDONLY, kCannotReadBack, reason);
}

bool canReadBack(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        reason = because(kCannotReadBack, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = notRegular(st.st_mode);
        return false;
    }
    return opensAsRegularFile(path, O_RDONLY, kCannotReadBack, reason);
}

}  // namespace scene
