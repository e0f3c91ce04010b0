#pragma once
// How a test that races threads decides that it has raced enough: by the progress the engine shows (writes heard in
// blocks, tables swapped, results reaching metas), not by a count of its own iterations. On a busy machine (a shared
// runner, builds beside the tests) the scheduler may leave a thread of the race without a core for a long while: a
// fixed count of iterations may end before that thread did anything (the test then checked nothing), and a guard
// that asks for so many rounds within a fixed count fails without any fault. So each loop goes on until the engine
// has shown enough of every thread's work, under a wall-clock ceiling that neither an idle nor a busy machine comes
// near. A race that meets the ceiling has seen less than it wanted: race_watch.h tells whether a thread was kept from
// a core (the test skips, saying how far it got) or slept or spun instead (the test fails).
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolv::testing {

// Far beyond what any race takes on an idle machine (well under a second natively, seconds under the sanitizers or
// an emulator) or on a loaded one (seconds), and well inside ctest's limit of 900 s for a whole test program.
inline constexpr std::chrono::seconds kRaceCeiling{240};

// A race's wall-clock ceiling, from its construction on. A test of several races that must each get far on their own
// gives each its own deadline, a share of kRaceCeiling.
class RaceDeadline {
public:
    explicit RaceDeadline(std::chrono::steady_clock::duration ceiling = kRaceCeiling)
        : end_(std::chrono::steady_clock::now() + ceiling) {}
    bool passed() const { return std::chrono::steady_clock::now() >= end_; }

private:
    std::chrono::steady_clock::time_point end_;
};

// Runs `step()` again and again until `enough()` holds (asked before each step) or the deadline passes. True when
// enough was reached.
template <class Enough, class Step>
bool raceUntil(const RaceDeadline& deadline, Enough&& enough, Step&& step) {
    while (!enough()) {
        if (deadline.passed()) return false;
        step();
    }
    return true;
}

// A thread of this process as another thread sees it: whether it sleeps in the kernel (waits for a lock, a condition,
// a sleep) and how much processor time it had. A thread that a busy machine keeps from a core is neither asleep nor
// spending time; one that waits for another is asleep (a lock, a condition) or spending time without end (a spin).
class WatchedThread {
public:
    // The calling thread.
    WatchedThread() : tid_(static_cast<pid_t>(syscall(SYS_gettid))) {
        if (pthread_getcpuclockid(pthread_self(), &clock_) != 0) clock_ = -1;
    }

    bool asleep() const {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid_) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const size_t end = line.rfind(')');  // the name in parentheses may hold spaces
        return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
    }
    std::chrono::nanoseconds processorTime() const {
        timespec t{};
        if (clock_ == -1 || clock_gettime(clock_, &t) != 0) return {};
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    }
    // How long it has waited, runnable, for a core (the kernel's scheduler statistics: the second field of its
    // schedstat); empty where the kernel keeps none.
    std::optional<std::chrono::nanoseconds> waitedForCore() const {
        std::ifstream stat("/proc/self/task/" + std::to_string(tid_) + "/schedstat");
        unsigned long long running = 0, waiting = 0;
        if (!(stat >> running >> waiting)) return std::nullopt;
        return std::chrono::nanoseconds(static_cast<int64_t>(waiting));
    }

private:
    pid_t tid_;
    clockid_t clock_{};
};

// Threads that each run their round without pause, round after round, until stopped, and count their rounds. A
// round gets its number n (0, 1, ...) within its thread.
class RacingThreads {
public:
    RacingThreads() = default;
    RacingThreads(const RacingThreads&) = delete;
    RacingThreads& operator=(const RacingThreads&) = delete;
    ~RacingThreads() { stop(); }

    // Starts a thread that runs `round(n)` for n = 0, 1, ... until stop().
    void start(std::function<void(uint64_t)> round) {
        Racer& racer = racers_.emplace_back();
        threads_.emplace_back([this, &racer, round = std::move(round)] {
            racer.watched.emplace();
            racer.watchable.store(true, std::memory_order_release);
            for (uint64_t n = 0; !stop_.load(std::memory_order_relaxed); ++n) {
                round(n);
                racer.lastRound.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                                      std::memory_order_relaxed);
                racer.rounds.store(n + 1, std::memory_order_release);
            }
        });
    }

    size_t size() const { return racers_.size(); }
    // Thread t (in the order they were started) as another thread sees it; waits until it has begun.
    const WatchedThread& watched(size_t t) const {
        while (!racers_[t].watchable.load(std::memory_order_acquire)) std::this_thread::yield();
        return *racers_[t].watched;
    }

    // When thread t last finished a round; empty before its first.
    std::optional<std::chrono::steady_clock::time_point> lastRound(size_t t) const {
        const auto count = racers_[t].lastRound.load(std::memory_order_relaxed);
        if (count == kNever) return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(count));
    }

    // Each thread's rounds so far, in the order the threads were started.
    std::vector<uint64_t> rounds() const {
        std::vector<uint64_t> counts;
        for (const auto& r : racers_) counts.push_back(r.rounds.load(std::memory_order_acquire));
        return counts;
    }
    // The fewest rounds any thread made since `mark` (an earlier rounds()).
    uint64_t fewestSince(const std::vector<uint64_t>& mark) const {
        uint64_t fewest = UINT64_MAX;
        for (size_t t = 0; t < racers_.size(); ++t) {
            const uint64_t now = racers_[t].rounds.load(std::memory_order_acquire);
            const uint64_t since = now - (t < mark.size() ? mark[t] : 0);
            if (since < fewest) fewest = since;
        }
        return racers_.empty() ? 0 : fewest;
    }
    // Waits until every thread has made a round, or the deadline passes; true when they all have. The race itself
    // starts after this, so that a thread slow to get going does not leave it to the others.
    bool waitUntilAllRan(const RaceDeadline& deadline) const {
        return raceUntil(
            deadline, [this] { return fewestSince({}) > 0; }, [] { std::this_thread::yield(); });
    }

    void stop() {
        stop_.store(true);
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

private:
    static constexpr std::chrono::steady_clock::rep kNever =
        std::numeric_limits<std::chrono::steady_clock::rep>::min();
    struct Racer {
        std::atomic<uint64_t> rounds{0};
        std::atomic<std::chrono::steady_clock::rep> lastRound{kNever};
        std::optional<WatchedThread> watched;  // made on the thread itself before its first round
        std::atomic<bool> watchable{false};
    };
    std::atomic<bool> stop_{false};
    std::deque<Racer> racers_;  // a deque: each racer stays where it is as threads are added
    std::vector<std::thread> threads_;
};

// How long a thread that should finish a short piece of work may sleep on end, or spend of processor time, before
// it counts as waiting for something: far more than the work takes even under the sanitizers or an emulator, while
// a thread merely kept from a core on a busy machine does neither.
inline constexpr std::chrono::seconds kWaitingSleep{1};
inline constexpr std::chrono::seconds kWaitingSpin{5};

// Waits (polling every millisecond) until `done()` while `worker` brings it about. True when done; false when the
// worker waits instead: asleep for kWaitingSleep on end, or kWaitingSpin of processor time spent since the call, or
// the ceiling passed.
template <class Done>
bool waitForWorker(const WatchedThread& worker, Done&& done, const RaceDeadline& deadline = RaceDeadline{}) {
    const auto spentBefore = worker.processorTime();
    auto awakeAt = std::chrono::steady_clock::now();
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (!worker.asleep()) awakeAt = now;
        if (now - awakeAt >= kWaitingSleep || worker.processorTime() - spentBefore >= kWaitingSpin ||
            deadline.passed()) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tolv::testing
