/*
 * Estimates how many more bytes the process may allocate by taking the smallest of several
 * ceilings read from the running system: the rlimits measured against the process's own size in
 * /proc/self/statm, cgroup v2 limits from its group up to the root, and MemAvailable plus SwapFree
 * from /proc/meminfo. A source that cannot be read is left out, so the result is empty only when
 * none can be read.
 */
#include "platform/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace kestrum::platform {
namespace {

// An empty room takes the candidate as it is; otherwise only a smaller candidate replaces it, so
// the sources can be applied in any order.
void keepSmaller(std::optional<uint64_t>& room, uint64_t candidate) {
    room = room ? std::min(*room, candidate) : candidate;
}

uint64_t pageSize() {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : 4096;
}

// Fields 1 (total program size) and 6 (data and stack) of /proc/self/statm, in bytes.
bool processSizes(uint64_t& total, uint64_t& data) {
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, resident = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
    // Fewer than six readable numbers leave both outputs untouched and report failure.
    if (!(in >> size >> resident >> shared >> text >> lib >> dataPages)) return false;
    total = size * pageSize();
    data = dataPages * pageSize();
    return true;
}

void limitRoom(int resource, uint64_t used, std::optional<uint64_t>& room) {
    struct rlimit limit {};
    // A limit that cannot be read, or is unlimited, adds no ceiling.
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const auto cap = static_cast<uint64_t>(limit.rlim_cur);
    // Usage already at or past the cap gives zero room rather than wrapping around.
    keepSmaller(room, cap > used ? cap - used : 0);
}

bool readNumber(const std::string& path, uint64_t& value) {
    std::ifstream in(path);
    return static_cast<bool>(in >> value);  // "max" (no limit) does not read as a number
}

// The tightest memory.max - memory.current along the process's control group and its parents (cgroup v2).
void cgroupRoom(std::optional<uint64_t>& room) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    std::string path;
    while (std::getline(in, line)) {
        // The last line starting with "0::" gives the v2 group path; lines with any other prefix
        // are ignored.
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    }
    if (path.empty()) return;
    for (;;) {
        const std::string dir = "/sys/fs/cgroup" + path;
        uint64_t max = 0, current = 0;
        if (readNumber(dir + "/memory.max", max) && readNumber(dir + "/memory.current", current)) {
            keepSmaller(room, max > current ? max - current : 0);
        }
        if (path == "/" || path.empty()) break;
        const size_t slash = path.rfind('/');
        // Each step drops the last path component: "/a/b" becomes "/a", then "/", and the loop
        // stops after reading "/".
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
}

void systemRoom(std::optional<uint64_t>& room) {
    std::ifstream in("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    std::string unit;
    uint64_t available = 0, swapFree = 0;
    bool haveAvailable = false;
    while (in >> key >> kib) {
        std::getline(in, unit);
        if (key == "MemAvailable:") {
            available = kib * 1024;
            haveAvailable = true;
        } else if (key == "SwapFree:") {
            swapFree = kib * 1024;
        }
    }
    // Without a MemAvailable line the system figure is left out rather than counted as zero.
    if (haveAvailable) keepSmaller(room, available + swapFree);
}

}  // namespace

std::optional<uint64_t> availableMemory() {
    std::optional<uint64_t> room;
    uint64_t total = 0, data = 0;
    // The rlimit ceilings need the current sizes to subtract, so they are skipped when statm
    // cannot be read.
    if (processSizes(total, data)) {
        limitRoom(RLIMIT_AS, total, room);
        limitRoom(RLIMIT_DATA, data, room);
    }
    cgroupRoom(room);
    systemRoom(room);
    return room;
}

// Rounds up: 1 byte gives 1, 1048576 gives 1, and 1048577 gives 2.
uint64_t mebibytes(uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

std::optional<std::string> memoryShortfall(uint64_t needed, uint64_t keepFree) {
    const auto room = availableMemory();
    // An unknown room never refuses. In the message the free figure is rounded down, while the two
    // needs are rounded up.
    if (!room || needed + keepFree <= *room) return std::nullopt;
    return "they need " + std::to_string(mebibytes(needed)) + " MiB and the work beside them " +
           std::to_string(mebibytes(keepFree)) + " MiB, " + std::to_string(*room >> 20) + " MiB are free";
}

}  // namespace kestrum::platform
