#pragma once
// A property's lock held on a thread of its own, the way a setter thread preempted inside its setter holds it, until
// the test thread has finished what must not wait for it. The holder waits at most a generous while: work that does
// wait for the lock then ends the hold by the deadline and the test fails, instead of hanging.
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace tolv::testing {

class LockHolder {
public:
    static constexpr std::chrono::seconds kPatience{10};

    // `take` runs on the holder's thread and returns what holds the lock (a lock, or a property's edit of its record,
    // which may write through the record it holds); that is let go on the holder's thread too. Returns once the lock
    // is held.
    template <class Take>
    explicit LockHolder(Take take)
        : thread_([this, take = std::move(take)]() mutable {
              auto held = take();
              held_.store(true);
              const auto deadline = std::chrono::steady_clock::now() + kPatience;
              while (!done_.load() && std::chrono::steady_clock::now() < deadline)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              outwaited_ = !done_.load();
          }) {
        while (!held_.load()) std::this_thread::yield();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { release(); }

    // Lets the lock go once the test thread's work has returned. True when that work returned while the lock was
    // still held; false when the holder's patience ran out first (the work waited for the lock).
    bool release() {
        if (thread_.joinable()) {
            done_.store(true);
            thread_.join();
        }
        return !outwaited_;
    }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> done_{false};
    bool outwaited_ = false;  // written by the holder before it ends, read after the join
    std::thread thread_;
};

}  // namespace tolv::testing
