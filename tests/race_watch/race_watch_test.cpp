// The verdict on a race that fell short of its count: a racing thread that slept or spun meanwhile fails the test,
// one kept from a core by other work lets it skip. Each case's count never grows; the verdict is asked once its
// racing thread has done what the case has it do.
#include "race_watch.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolv::testing {
namespace {

using namespace std::chrono_literals;

// The racing thread's time on a core that counts as spinning: small, so that a spinning thread reaches it soon even
// on a busy machine, and well above what the thread kept from a core gets.
constexpr std::chrono::nanoseconds kSpin = 300ms;

void spinFor(std::chrono::microseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// The first processor this process may run on.
int firstProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return -1;
}

bool pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// Fifteen threads that keep one processor busy until the object goes.
class BusyProcessor {
public:
    explicit BusyProcessor(int cpu) {
        for (int i = 0; i < 15; ++i) {
            threads_.emplace_back([this, cpu] {
                pinned_.fetch_add(pinTo(cpu) ? 1 : 0);
                tried_.fetch_add(1);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
        while (tried_.load() < static_cast<int>(threads_.size())) std::this_thread::yield();
    }
    ~BusyProcessor() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    bool pinned() const { return pinned_.load() == static_cast<int>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> pinned_{0}, tried_{0};
    std::vector<std::thread> threads_;
};

Shortfall verdictOn(const RaceWatch& watch) { return watch.shortfall({true}, false, "no write heard"); }

TEST(RaceWatch, ARacingThreadAsleepOnALockFailsTheRaceThatFellShort) {
    if (!WatchedThread().waitedForCore()) GTEST_SKIP() << "the kernel keeps no scheduler statistics here";
    std::mutex lock;
    std::unique_lock held(lock);
    RacingThreads racer;
    racer.start([&](uint64_t) { const std::lock_guard<std::mutex> wait(lock); });
    const RaceWatch watch(racer, kSpin);
    std::this_thread::sleep_for(1s);
    const Shortfall verdict = verdictOn(watch);
    held.unlock();
    racer.stop();
    EXPECT_FALSE(verdict.excused) << verdict.why;
    EXPECT_NE(verdict.why.find("slept or spun"), std::string::npos) << verdict.why;
}

TEST(RaceWatch, ARacingThreadSpinningWithoutProgressFailsTheRaceThatFellShort) {
    RacingThreads racer;
    racer.start([](uint64_t) { spinFor(1ms); });
    const RaceWatch watch(racer, kSpin);
    // Until it has spun past the mark, however long a busy machine takes to give it that time.
    const WatchedThread& spinner = racer.watched(0);
    const auto from = spinner.processorTime();
    const RaceDeadline deadline;
    while (spinner.processorTime() - from < kSpin + 100ms && !deadline.passed()) std::this_thread::sleep_for(10ms);
    const Shortfall verdict = verdictOn(watch);
    racer.stop();
    EXPECT_FALSE(verdict.excused) << verdict.why;
}

TEST(RaceWatch, ARacingThreadKeptFromACoreLetsTheRaceThatFellShortSkip) {
    // It shares one processor with fifteen busy threads: it gets a sixteenth of it, and waits the rest.
    const int cpu = firstProcessor();
    ASSERT_GE(cpu, 0);
    const BusyProcessor busy(cpu);
    ASSERT_TRUE(busy.pinned());
    std::atomic<bool> pinned{true};
    RacingThreads racer;
    racer.start([&](uint64_t n) {
        if (n == 0 && !pinTo(cpu)) pinned = false;
        spinFor(100us);
    });
    ASSERT_TRUE(racer.waitUntilAllRan(RaceDeadline{}));
    ASSERT_TRUE(pinned.load());
    const RaceWatch watch(racer, kSpin);
    std::this_thread::sleep_for(1s);
    const Shortfall verdict = verdictOn(watch);
    racer.stop();
    EXPECT_TRUE(verdict.excused) << verdict.why;
    EXPECT_NE(verdict.why.find("kept from a core"), std::string::npos) << verdict.why;
}

}  // namespace
}  // namespace tolv::testing
