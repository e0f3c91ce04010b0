#pragma once
// What a path names when it is no regular file, in the words the example's refusals use. The recordings it reads
// and the one it writes and reads back are regular files only: a named pipe would block an open or lose its data,
// a device gives endless or no bytes.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace scene {

// "a named pipe", "a character device", ...: what `mode` (of stat) names, for a mode that is no regular file.
inline const char* fileKind(mode_t mode) {
    return S_ISFIFO(mode)   ? "a named pipe"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
           : S_ISDIR(mode)  ? "a folder"
                            : "no regular file";
}

// "cannot be read: No such file or directory": what failed, then the system's reason for `error` (an errno).
inline std::string because(const char* failing, int error) {
    return std::string(failing) + ": " + std::strerror(error);
}

}  // namespace scene
