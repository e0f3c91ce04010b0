// The watch that the audio-call tests rely on: a system call made in a counted stretch of the watched thread is
// seen and named, plain computation is not, calls outside the counted stretch are not counted, and the watched
// thread works normally throughout.
#include "system_call_watch.h"

#include <gtest/gtest.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace tolv::testing {
namespace {

// Work the compiler cannot drop, with no system call in it.
double plainComputation() {
    volatile double seed = 0.25;
    double sum = 0.0;
    for (int i = 1; i < 20000; ++i) sum += std::sqrt(seed * i) / i;
    return sum;
}

TEST(SystemCallWatch, ACountedGetpidIsSeenAndNamed) {
    SystemCallWatch watch;
    if (!watch.failure().empty()) GTEST_SKIP() << watch.failure();
    SystemCalls seen;
    long pid = 0;
    watch.run([&] { seen = systemCallsDuring([&] { pid = syscall(SYS_getpid); }); });
    EXPECT_EQ(pid, getpid());  // the call was carried out
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.kept[0].number, SYS_getpid);
    std::ostringstream text;
    text << seen;
    EXPECT_EQ(text.str(), "1 system call: getpid");
}

TEST(SystemCallWatch, ACountedPlainComputationIsNotSeen) {
    SystemCallWatch watch;
    if (!watch.failure().empty()) GTEST_SKIP() << watch.failure();
    SystemCalls seen;
    double result = 0.0;
    watch.run([&] {
        // Calls just before and just after the counted stretch do not leak into it.
        syscall(SYS_getpid);
        seen = systemCallsDuring([&] { result = plainComputation(); });
        syscall(SYS_getpid);
    });
    EXPECT_GT(result, 0.0);
    EXPECT_EQ(seen, kNoSystemCalls) << seen;
}

// The faults the audio-call tests look for: memory taken from the kernel, and a lock waking its waiter.
TEST(SystemCallWatch, MemoryFromTheKernelAndAWakeUpInsideTheCountAreSeenAndNamed) {
    SystemCallWatch watch;
    if (!watch.failure().empty()) GTEST_SKIP() << watch.failure();
    SystemCalls allocating, waking;
    watch.run([&] {
        allocating = systemCallsDuring([] {
            // Far beyond what the allocator keeps at hand: it maps the block from the kernel.
            void* volatile block = std::malloc(size_t{64} << 20);
            std::memset(block, 1, 4096);
            std::free(block);
        });
        int word = 0;
        waking = systemCallsDuring([&] { syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); });
    });
    std::ostringstream text;
    text << allocating;
    EXPECT_NE(text.str().find("mmap"), std::string::npos) << text.str();
    ASSERT_EQ(waking.count, 1);
    EXPECT_EQ(describe(waking.kept[0]), "futex(FUTEX_WAKE)");
}

// Outside its counted stretches the watched thread does what any thread does: it sleeps, waits for and starts
// threads, writes and reads; none of it is counted.
TEST(SystemCallWatch, TheWatchedThreadWorksNormallyAndOnlyItsCountedStretchesCount) {
    SystemCallWatch watch;
    if (!watch.failure().empty()) GTEST_SKIP() << watch.failure();
    bool worked = false;
    SystemCalls seen;
    watch.run([&] {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return;
        const char sent[] = "block";
        char received[sizeof sent] = {};
        std::thread writer([&] { (void)!write(pipeFds[1], sent, sizeof sent); });
        writer.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool read = ::read(pipeFds[0], received, sizeof received) == static_cast<ssize_t>(sizeof sent);
        close(pipeFds[0]);
        close(pipeFds[1]);
        worked = read && std::strcmp(received, sent) == 0;
        seen = systemCallsDuring([] { plainComputation(); });
    });
    EXPECT_TRUE(worked);
    EXPECT_EQ(seen, kNoSystemCalls) << seen;
    // And the watch can be used again after all that.
    SystemCalls again;
    watch.run([&] { again = systemCallsDuring([] { syscall(SYS_getpid); }); });
    EXPECT_EQ(again.count, 1);
}

// Counting off a watched thread sees nothing, and must not pass for "no system call".
TEST(SystemCallWatch, CountingOnAThreadThatIsNotWatchedNeverPassesForNone) {
    const SystemCalls seen = systemCallsDuring([] { plainComputation(); });
    EXPECT_EQ(seen.count, -1);
    EXPECT_FALSE(seen == kNoSystemCalls);
}

}  // namespace
}  // namespace tolv::testing
