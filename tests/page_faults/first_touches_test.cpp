// The first-touch counter that the audio-call tests rely on (page_faults.h), against calls that map, read and write
// pages of their own: every page a call gives the process counts (a page reserved before and first written in it, a
// mapping made in it, the zero page or a page shared with another process or a file, copied on its first write),
// and no page the process held as its own before does, even when the kernel makes the call fault on it. Both as a
// process that does not lock its memory and as one that locks it all ahead (mlockall), where the lock maps every
// page when it is reserved and only a mapping made inside the call is left to count.
//
// Each region is of kPages pages kept from huge pages (MADV_NOHUGEPAGE), so that each of its pages is a fault of its
// own and the counts are exact: the page tables the kernel adds for a region are neither faults nor entries of the
// page table's snapshot.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fresh_process.h"
#include "page_faults.h"

namespace tolv::testing {
namespace {

constexpr size_t kPages = 2048;  // 8 MiB with pages of 4 KiB
constexpr size_t kFewPages = 16;

const size_t kPageBytes = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// The pages a case works on: a region of kPages pages, and the few pages some calls map beside it.
struct Region {
    char* at = nullptr;
    size_t pages = 0;
    char* extra = nullptr;  // kFewPages pages the call maps beside the region, if any
};

// Maps `pages` private pages, anonymous or of a file of that size read privately; null when the system refuses.
char* reserve(size_t pages, bool ofAFile = false) {
    const size_t bytes = pages * kPageBytes;
    void* at = MAP_FAILED;
    if (ofAFile) {
        if (FILE* file = std::tmpfile()) {
            if (ftruncate(fileno(file), static_cast<off_t>(bytes)) == 0) {
                at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fileno(file), 0);
            }
            std::fclose(file);  // the mapping keeps the file
        }
    } else {
        at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (at == MAP_FAILED) return nullptr;
    madvise(at, bytes, MADV_NOHUGEPAGE);
    return static_cast<char*>(at);
}

void writeEveryPage(char* at, size_t pages) {
    for (size_t p = 0; p < pages; ++p) static_cast<volatile char*>(at)[p * kPageBytes] = 1;
}

long readEveryPage(const char* at, size_t pages) {
    long sum = 0;
    for (size_t p = 0; p < pages; ++p) sum += static_cast<const volatile char*>(at)[p * kPageBytes];
    return sum;
}

// Forks a child that ends at once: the kernel then write-protects every private page of this process, and the next
// write to each is a fault on a page the process still holds as its own (as the kernel's own faults on a busy
// machine are).
void forkAChildThatEndsAtOnce() {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    if (child > 0) waitpid(child, nullptr, 0);
}

struct Case {
    const char* what;
    bool ofAFile;                   // the region is a private mapping of a file (counted over every mapping)
    void (*before)(Region&);        // what the process did with the region before the call
    void (*call)(Region&);          // the call counted
    bool countedInAForkedChild;     // the call runs in a child forked after `before`
    long unlocked, locked;          // the pages the call touches for the first time, without and with mlockall
    long faultsOnHeldPagesAtLeast;  // faults the call takes on pages the process held: the case proves nothing
                                    // without them
};

void reserveHere(Region& r) { r.at = reserve(r.pages); }
void reserveAndRead(Region& r) {
    reserveHere(r);
    if (r.at) (void)readEveryPage(r.at, r.pages);
}
void reserveAndWrite(Region& r) {
    reserveHere(r);
    if (r.at) writeEveryPage(r.at, r.pages);
}
void reserveWriteAndFork(Region& r) {
    reserveAndWrite(r);
    forkAChildThatEndsAtOnce();
}
void reserveAFileAndRead(Region& r) {
    r.at = reserve(r.pages, true);
    if (r.at) (void)readEveryPage(r.at, r.pages);
}
void nothing(Region&) {}

void writeTheRegion(Region& r) { writeEveryPage(r.at, r.pages); }
void mapAndWriteTheRegion(Region& r) {
    r.at = reserve(r.pages);
    if (r.at) writeEveryPage(r.at, r.pages);
}
void writeTheRegionAndMapAFewPages(Region& r) {
    writeEveryPage(r.at, r.pages);
    r.extra = reserve(kFewPages);
    if (r.extra) writeEveryPage(r.extra, kFewPages);
}

const Case kCases[] = {
    // The lock maps and writes a private page when it is reserved.
    {"pages reserved before, first written in the call", false, reserveHere, writeTheRegion, false, kPages, 0, 0},
    {"a mapping made and written in the call", false, nothing, mapAndWriteTheRegion, false, kPages, kPages, 0},
    {"pages only read before (the zero page), first written in the call", false, reserveAndRead, writeTheRegion,
     false, kPages, 0, 0},
    {"pages written before, written again in the call", false, reserveAndWrite, writeTheRegion, false, 0, 0, 0},
    {"pages written before and write-protected by a fork, written again beside a few pages mapped in the call", false,
     reserveWriteAndFork, writeTheRegionAndMapAFewPages, false, kFewPages, kFewPages, kPages},
    // A child forked after the lock is not locked: its copies are made on its first writes.
    {"pages written before a fork, first written by the child (copied on write)", false, reserveAndWrite,
     writeTheRegion, true, kPages, kPages, 0},
    {"a file mapped privately and read before, first written in the call (copied on write)", true,
     reserveAFileAndRead, writeTheRegion, false, kPages, 0, 0},
};

struct Counted {
    long firstTouches = -1;
    long faults = -1;
};

// Counts the case's call with a counter made on the calling thread: its first touches and its faults.
Counted countCall(const Case& c, Region& region) {
    FirstTouches touches(c.ofAFile ? PageTable::Mappings::all : PageTable::Mappings::anonymous);
    const long kernelBefore = touches.kernelFaults();
    Counted counted;
    counted.firstTouches = touches.during([&] { c.call(region); });
    counted.faults = counted.firstTouches + touches.kernelFaults() - kernelBefore;
    return counted;
}

// Runs the case on a thread whose stack is mapped; false when the system refused a region (a lock limit).
bool runCase(const Case& c, Counted& counted) {
    bool made = true;
    onPreparedThread([&] {
        Region region{nullptr, kPages, nullptr};
        c.before(region);
        if (c.before != nothing && region.at == nullptr) {
            made = false;
            return;
        }
        if (c.countedInAForkedChild) {
            int fds[2];
            if (pipe(fds) != 0) return;
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                close(fds[0]);
                const Counted inChild = countCall(c, region);
                const long answer[2] = {inChild.firstTouches, inChild.faults};
                _exit(write(fds[1], answer, sizeof answer) == sizeof answer ? 0 : 1);
            }
            close(fds[1]);
            long answer[2] = {-1, -1};
            if (child > 0 && read(fds[0], answer, sizeof answer) == sizeof answer) counted = {answer[0], answer[1]};
            close(fds[0]);
            if (child > 0) waitpid(child, nullptr, 0);
        } else {
            counted = countCall(c, region);
        }
        made = region.at != nullptr && (c.call != writeTheRegionAndMapAFewPages || region.extra != nullptr);
        if (region.at) munmap(region.at, region.pages * kPageBytes);
        if (region.extra) munmap(region.extra, kFewPages * kPageBytes);
    });
    return made;
}

// "first-touches faults" of every case, in the order of kCases; "refused <errno>" when a region could not be made.
std::string countEveryCase() {
    std::ostringstream answer;
    for (const Case& c : kCases) {
        Counted counted;
        if (!runCase(c, counted)) return "refused " + std::to_string(errno);
        answer << counted.firstTouches << ' ' << counted.faults << ' ';
    }
    return answer.str();
}

// Compares the answer of countEveryCase with the expected counts, without or with the lock.
void expectTheCounts(const std::string& answer, bool locked) {
    std::istringstream in(answer);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Counted counted;
        ASSERT_TRUE(in >> counted.firstTouches >> counted.faults) << answer;
        EXPECT_EQ(counted.firstTouches, locked ? c.locked : c.unlocked) << "of " << counted.faults << " faults";
        EXPECT_GE(counted.faults - counted.firstTouches, c.faultsOnHeldPagesAtLeast)
            << "the call did not fault on the pages the process held, so the case shows nothing";
    }
}

constexpr const char* kLockedMode = "ZENTARO_FIRST_TOUCHES_LOCKED";
constexpr const char* kLockedTest = "FirstTouches.UnderMemoryLockedAheadCountOnlyThePagesACallMaps";

TEST(FirstTouches, CountEveryPageACallGivesTheProcessAndNoPageItHeldAlready) {
    if (const char* why = whyFirstTouchesAreNotCounted()) GTEST_SKIP() << why;
    expectTheCounts(countEveryCase(), false);
}

TEST(FirstTouches, UnderMemoryLockedAheadCountOnlyThePagesACallMaps) {
    if (std::getenv(kLockedMode) != nullptr) {
        // The child's part, in a process of its own: the lock holds for everything the process maps from now on, so
        // a memlock limit can refuse the lock, a region or a thread's stack.
        std::string answer;
        if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
            answer = "refused " + std::to_string(errno);
        } else {
            try {
                answer = countEveryCase();
            } catch (const std::system_error& e) {
                answer = "refused " + std::to_string(e.code().value());
            }
        }
        const int fd = answerDescriptor();
        ASSERT_EQ(write(fd, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
        close(fd);
        return;
    }
    if (const char* why = whyFirstTouchesAreNotCounted()) GTEST_SKIP() << why;
    const std::string answer =
        answerOfThisProgramAgain({std::string("--gtest_filter=") + kLockedTest}, {{kLockedMode, "1"}}, true);
    if (answer.rfind("refused", 0) == 0) {
        GTEST_SKIP() << "the memory could not be locked (errno " << answer.substr(8)
                     << "): it needs CAP_IPC_LOCK or a memlock limit above the process's size and its regions";
    }
    expectTheCounts(answer, true);
}

}  // namespace
}  // namespace tolv::testing
