#include "out_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "file_kind.h"
#include "replacement_file.h"

namespace scene {
namespace {

constexpr const char* kCannotWrite = "cannot be written";
constexpr const char* kCannotReadBack = "cannot be read back";

std::string notRegular(mode_t mode) {
    return std::string(kCannotReadBack) + ": it is " + fileKind(mode) +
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

// Whether a file can be made in the folder of `path`: the folder exists and lets this process add to it. Otherwise
// false with the system's reason in `error`.
bool folderTakesNewFile(const std::string& path, int& error) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    const std::string folder = parent.empty() ? std::string(".") : parent.string();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = ENOTDIR;
        return false;
    }
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        error = errno;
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
    // A symbolic link is written through: what counts is the file it names, and that file's folder.
    int error = 0;
    const std::string target = landingPath(path, error);
    if (target.empty()) {
        reason = because(kCannotWrite, error);
        return false;
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        error = errno;
        if (error == ENOENT && folderTakesNewFile(target, error)) return true;
        reason = because(kCannotWrite, error);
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
    // A file its permissions keep from being written is refused, although the recording would replace it rather
    // than write into it: they say the user means to keep it.
    if (!opensAsRegularFile(target, O_WRONLY, kCannotWrite, reason) ||
        !opensAsRegularFile(target, O_RDONLY, kCannotReadBack, reason))
        return false;
    if (!folderTakesNewFile(target, error)) {
        reason = noFileBeside(error);
        return false;
    }
    return true;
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

bool isSameFile(const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace scene
