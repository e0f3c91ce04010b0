#pragma once
// The path the rendered scene goes to. The recording is written beside it and renamed into its place when whole
// (replacement_file.h), then read back by the decoder, which reopens the path and reads only a regular file: a
// named pipe, a device or a socket would take the render and give nothing back. The checks touch nothing: they look
// at what the path names (through symbolic links, which are written through) and open only a regular file, without
// creating or truncating anything, and without blocking.
#include <string>

namespace scene {

// Whether the recording can be written to `path` and read back from it, told before anything is rendered: an
// existing regular file that opens for writing and for reading, in a folder that lets a file be made beside it, or
// a missing file in a folder that lets one be made. Otherwise false, with `reason` completing a sentence that
// starts with the path ("cannot be written: No such file or directory", "cannot be read back: it is a named pipe,
// ...").
bool outPathUsable(const std::string& path, std::string& reason);

// Whether the recording written to `path` can be read back from it: a regular file that opens for reading.
// Otherwise false, with `reason` as above.
bool canReadBack(const std::string& path, std::string& reason);

// Whether `a` and `b` name one existing file: the same device and inode, whichever links (symbolic or hard) lead
// there.
bool isSameFile(const std::string& a, const std::string& b);

}  // namespace scene
