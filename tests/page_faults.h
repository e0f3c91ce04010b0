#pragma once
// Counts the pages a piece of code touches for the first time. Such a touch is a minor page fault in which the
// kernel gives the process a page of its own: one that malloc or mmap handed out but nobody wrote, one the allocator
// gave back to the system, a page mapped by the call itself, or a page that was only shared until then (the zero
// page every never-written page reads as, a page shared with a parent after fork, a page of a file mapped
// privately) and is copied on its first write. Inside an audio call it stalls the audio thread as a system call
// would.
//
// Not every minor fault is a first touch. On a busy machine the kernel takes pages away from a running process and
// gives them back on the next touch: it moves pages that are in use to make room for large allocations (compaction,
// which a kernel also runs unasked in the background), collapses them into huge pages, samples them for NUMA
// balancing, and reclaims pages of code and constant tables under memory pressure. Measured on an 8-core machine
// running a parallel build beside the tests: two faults in some two thousand blocks, each on a heap page of the
// engine that was mapped and written long before the block, while the kernel's background compaction moved some
// hundred thousand pages (and three in one block while a compaction of all memory was asked for). Those stalls are
// the machine's and come back at random; the engine's own first touch comes back every time. So the thread's minor
// faults are read around each call, and when a call took any, the process's page table (/proc/self/pagemap) before
// and after it tells how many of the pages mapped after the call (present, or held as a migration entry while the
// kernel moves a fresh page)
//  - lay in no mapping watched before it (a mapping the call made, or one that grew),
//  - lay in one but had no page at all (neither present nor held as a swap or migration entry), or
//  - had a page that was not the process's own (present, but a file's page or not exclusively mapped: pagemap bit
//    56) and now have one (an anonymous page mapped by this process alone).
// A page the kernel had only moved away was the process's own before the call (present and exclusively mapped, or
// held as a swap or migration entry), so it does not count. A call's count is never more than its faults.
// Where the page table cannot be read, every minor fault counts.
//
// What the count cannot tell:
//  - Memory handed back to the system (munmap, madvise) between two calls, without a fault of the counting thread
//    in between: the snapshot taken after the first call is reused before the second, so a page given back in
//    between reads as still there, and its touch as the kernel's. Call releaseFreeMemory, or anything else that
//    hands memory back, before the counter is made, or fault the thread after it (the next call then takes a new
//    snapshot).
//  - Whose touch it was: the page table is the process's, so in a call in which the counting thread faulted, a
//    page another thread touched for the first time meanwhile counts too (and the count stays within the thread's
//    faults). The checks count while the process's other threads rest.
//  - A page shared with another process (after fork) that became this process's own during the call because the
//    other one wrote its copy or ended reads as a first write of this process; the checks let no process they
//    forked run while they count.
//
// Code pages, constant tables and the thread's own stack are first touched too, the first time they are used. A
// check that wants only the engine's memory counts on a thread that has already met the rest:
//  - run the same scenario once first on a warm-up object that stays alive until the count is done, so that the
//    code and the tables it reads are mapped (and stay so: nothing frees them in between);
//  - count on a fresh thread whose stack was written first (onPreparedThread), so that the stack the calls use is
//    already mapped;
//  - count anonymous memory only (the heap, the engine's own mappings, the stacks): the kernel reclaims the pages of
//    files (code, tables) under memory pressure and maps them again on their next touch, which leaves no trace in
//    the page table to tell it from a first touch. A process that locks its memory (mlockall) keeps those pages, so
//    there every mapping can count.
// Read the counts outside the calls that are measured: the reads are system calls.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tolv::testing {

// Whether the kernel samples the process's memory use for NUMA balancing: it then unmaps pages now and again to
// see who touches them, and the next touch of such a page, inside any call, is a minor fault of the kernel's
// making. Only machines with more than one memory node do so.
inline bool kernelSamplesPages() {
    std::ifstream setting("/proc/sys/kernel/numa_balancing");
    int mode = 0;
    return setting >> mode && mode != 0;
}

// Why this build or machine cannot count the engine's first touches, or null where it can: the sanitizers map their
// shadow of a page on its first use in any call, an emulator takes faults of its own on the calling thread, and a
// kernel that balances memory between NUMA nodes takes faults of its own on any page.
inline const char* whyFirstTouchesAreNotCounted() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the sanitizers map their shadow of the engine's memory on its first use, in any call; the native build "
           "counts";
#elif defined(ZENTARO_TESTS_EMULATED)
    return "under emulation the emulator takes page faults of its own on the audio thread; the native build counts";
#else
    if (kernelSamplesPages()) {
        return "the kernel balances memory between NUMA nodes (kernel.numa_balancing), which unmaps pages to sample "
               "their use: faults of its own on any page";
    }
    return nullptr;
#endif
}

// The calling thread's minor page faults so far.
inline long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The minor page faults that `work` takes on the calling thread, and nothing around it.
template <class Work>
long minorFaultsDuring(Work&& work) {
    const long before = threadMinorFaults();
    std::forward<Work>(work)();
    return threadMinorFaults() - before;
}

// Which pages of the process are mapped: one entry of the page table (/proc/self/pagemap) per page of the chosen
// mappings: the anonymous ones (private, writable and backed by no file: the heap, the stacks, the mappings of
// large allocations), or every readable one. Its buffers are allocated and written ahead, so that taking a snapshot
// maps no page of its own.
class PageTable {
public:
    enum class Mappings { anonymous, all };

    explicit PageTable(Mappings which) : which_(which), pagemap_(open("/proc/self/pagemap", O_RDONLY)) {}
    ~PageTable() {
        if (pagemap_ >= 0) close(pagemap_);
    }
    PageTable(const PageTable&) = delete;
    PageTable& operator=(const PageTable&) = delete;

    bool readable() const { return pagemap_ >= 0; }

    // Takes a snapshot of the page table. False when it could not (the table unreadable, or the process grew past
    // the room made for it, which the next call, outside the counted calls, makes).
    bool take() {
        ranges_.clear();
        entries_.clear();
        if (!readMaps()) return false;
        for (const char* line = maps_.data(); *line != '\0';) {
            const char* end = line;
            while (*end != '\0' && *end != '\n') ++end;
            Range range{};
            if (parse(line, range) && !addRange(range)) return false;
            line = *end == '\n' ? end + 1 : end;
        }
        return true;
    }

    // How many pages are mapped in `after` (present, or being moved) that this snapshot did not hold as the
    // process's own (see the top of this file): pages of no mapping watched here, pages that had no entry at all,
    // and pages that were shared and have become the process's own. Both snapshots list their mappings in the order of their addresses.
    size_t firstTouchedIn(const PageTable& after) const {
        size_t count = 0;
        size_t b = 0;  // the first of this snapshot's mappings that does not end before the page looked at
        for (const Range& a : after.ranges_) {
            for (uintptr_t page = a.start; page < a.end; page += pageBytes_) {
                const uint64_t is = after.entries_[a.first + (page - a.start) / pageBytes_];
                if ((is & (kPresent | kSwapped)) == 0) continue;
                while (b < ranges_.size() && ranges_[b].end <= page) ++b;
                if (b == ranges_.size() || page < ranges_[b].start) {
                    ++count;  // in no mapping watched before
                    continue;
                }
                const uint64_t was = entries_[ranges_[b].first + (page - ranges_[b].start) / pageBytes_];
                if (firstTouch(was, is)) ++count;
            }
        }
        return count;
    }

    // Whether a page whose page-table entry was `was` before a call and is `is` after it was touched for the first
    // time in between.
    static bool firstTouch(uint64_t was, uint64_t is) {
        const bool nothingBefore = (was & (kPresent | kSwapped)) == 0;  // never touched, or handed back
        // A page the call touched first may be on its way to another place (a migration entry) as the snapshot
        // after the call is taken: the kernel's compaction moves fresh pages as readily as old ones.
        if ((is & kPresent) == 0) return nothingBefore && (is & kSwapped) != 0;
        if (nothingBefore) return true;
        const bool wasShared = (was & kPresent) != 0 && ((was & kExclusive) == 0 || (was & kFile) != 0);
        const bool isOwn = (is & kExclusive) != 0 && (is & kFile) == 0;
        return wasShared && isOwn;  // copied on its first write
    }

    // Makes room for the process as it is now, and a good deal more; allocates, so never inside counted calls.
    void makeRoom() {
        maps_.assign(std::max(maps_.size(), size_t{1} << 20), '\0');
        size_t pages = 0;
        if (readMaps()) {
            for (const char* line = maps_.data(); *line != '\0';) {
                Range range{};
                if (parse(line, range)) pages += (range.end - range.start) / pageBytes_;
                while (*line != '\0' && *line != '\n') ++line;
                if (*line == '\n') ++line;
            }
        }
        entries_.assign(std::max(entries_.capacity(), 2 * pages + 4096), 0);
        ranges_.assign(std::max(ranges_.capacity(), size_t{8192}), Range{});
        entries_.clear();
        ranges_.clear();
    }

private:
    const uintptr_t pageBytes_ = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    static constexpr uint64_t kPresent = uint64_t{1} << 63;
    static constexpr uint64_t kSwapped = uint64_t{1} << 62;    // a swap or migration entry
    static constexpr uint64_t kFile = uint64_t{1} << 61;       // a page of a file or shared memory
    static constexpr uint64_t kExclusive = uint64_t{1} << 56;  // mapped by this process alone

    // One watched mapping, as /proc/self/maps lists them: in the order of their addresses, none overlapping.
    struct Range {
        uintptr_t start, end;
        size_t first;  // index of its first page in entries_
    };

    // Reads /proc/self/maps whole into maps_, NUL-terminated; false when it does not fit.
    bool readMaps() {
        if (maps_.empty()) return false;
        const int fd = open("/proc/self/maps", O_RDONLY);
        if (fd < 0) return false;
        size_t used = 0;
        ssize_t got = 0;
        while (used + 1 < maps_.size() && (got = read(fd, maps_.data() + used, maps_.size() - 1 - used)) > 0) {
            used += static_cast<size_t>(got);
        }
        close(fd);
        maps_[used] = '\0';
        return got == 0 && used + 1 < maps_.size();
    }

    // One line of the maps: "start-end perms offset dev inode [name]". True when its pages are to be watched.
    bool parse(const char* line, Range& range) const {
        char* next = nullptr;
        range.start = std::strtoull(line, &next, 16);
        if (*next != '-') return false;
        range.end = std::strtoull(next + 1, &next, 16);
        const char* perms = next + 1;
        if (perms[0] != 'r') return false;
        if (which_ == Mappings::all) return true;
        if (perms[1] != 'w' || perms[3] != 'p') return false;
        std::strtoull(perms + 5, &next, 16);  // offset
        while (*next == ' ') ++next;
        while (*next != ' ' && *next != '\0') ++next;  // device
        return std::strtoull(next, nullptr, 10) == 0;  // no file: anonymous
    }

    bool addRange(Range range) {
        const size_t pages = (range.end - range.start) / pageBytes_;
        if (ranges_.size() == ranges_.capacity() || entries_.size() + pages > entries_.capacity()) return false;
        range.first = entries_.size();
        entries_.resize(entries_.size() + pages);
        const auto bytes = static_cast<ssize_t>(pages * sizeof(uint64_t));
        if (pread(pagemap_, entries_.data() + range.first, static_cast<size_t>(bytes),
                  static_cast<off_t>(range.start / pageBytes_ * sizeof(uint64_t))) != bytes) {
            entries_.resize(range.first);  // a mapping that went away meanwhile
            return true;
        }
        ranges_.push_back(range);
        return true;
    }

    Mappings which_;
    int pagemap_;
    std::vector<char> maps_;
    std::vector<Range> ranges_;
    std::vector<uint64_t> entries_;
};

// Counts, call by call on the calling thread, the pages each call touched for the first time (see the top of this
// file). Made on the thread whose calls it counts, used there only, and kept for as long as it counts.
class FirstTouches {
public:
    explicit FirstTouches(PageTable::Mappings which = PageTable::Mappings::anonymous)
        : tables_{PageTable(which), PageTable(which)} {
        for (PageTable& table : tables_) table.makeRoom();
    }

    // Runs `call` and returns how many pages it touched for the first time (or, where the page table cannot be read,
    // its minor faults).
    template <class Call>
    long during(Call&& call) {
        PageTable& before = tables_[current_];
        PageTable& after = tables_[1 - current_];
        if (!before.readable()) return minorFaultsDuring(std::forward<Call>(call));
        // Pages mapped on this thread since the last snapshot (by what it did between calls) are not the call's.
        if (threadMinorFaults() != seen_) {
            for (PageTable& table : tables_) table.makeRoom();
            taken_ = before.take();
            seen_ = threadMinorFaults();
        }
        std::forward<Call>(call)();
        const long faults = threadMinorFaults() - seen_;
        if (faults == 0) return 0;
        // A snapshot that could not be taken (the process grew past the room made for it, which the next call makes
        // anew) tells nothing: every fault counts.
        if (!taken_ || !after.take()) {
            seen_ = -1;
            return faults;
        }
        const long first = std::min(faults, static_cast<long>(before.firstTouchedIn(after)));
        current_ = 1 - current_;
        seen_ = threadMinorFaults();
        kernelFaults_ += faults - first;
        return first;
    }

    // Faults inside the counted calls on pages that were the process's own before: the kernel's, not counted.
    long kernelFaults() const { return kernelFaults_; }

private:
    PageTable tables_[2];
    int current_ = 0;     // the table holding the snapshot of the page table as the next call finds it
    bool taken_ = false;  // whether that snapshot was taken whole
    long seen_ = -1;      // the thread's minor faults when that snapshot was taken
    long kernelFaults_ = 0;
};

// Hands the memory the allocator holds free back to the system, so that memory a later call takes from the
// allocator is untouched until that call, or a block, writes it: what a host call makes without touching then
// shows, whatever earlier tests left behind.
inline void releaseFreeMemory() { malloc_trim(0); }

// How much of a thread's stack onPreparedThread writes before the work starts: far more than any audio call uses.
inline constexpr size_t kPreparedStackBytes = 256 * 1024;

// Writes kPreparedStackBytes of the calling thread's stack, so that the calls made from the caller afterwards find
// it mapped.
[[gnu::noinline]] inline void touchStack() {
    [[maybe_unused]] volatile char stack[kPreparedStackBytes];
    for (size_t i = 0; i < kPreparedStackBytes; i += 64) stack[i] = 0;
}

// Runs `work` on a new thread whose stack has been written kPreparedStackBytes deep, and waits for it to end.
template <class Work>
void onPreparedThread(Work&& work) {
    std::thread thread([&work] {
        touchStack();
        // The thread's first read of the fault count maps what getrusage needs.
        (void)threadMinorFaults();
        std::forward<Work>(work)();
    });
    thread.join();
}

}  // namespace tolv::testing
