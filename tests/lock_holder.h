#pragma once
// A property's lock held on a thread of its own, the way a setter thread preempted inside its setter holds it, until
// the test thread has finished what must not wait for it. The holder watches the test thread meanwhile: work that
// waits for the lock (asleep on it, or spinning for seconds of processor time; see race_rounds.h) ends the hold and
// the test fails instead of hanging, while a test thread that a busy machine merely keeps from a core is waited for.
#include <atomic>
#include <thread>
#include <utility>

#include "race_rounds.h"

namespace tolv::testing {

class LockHolder {
public:
    // `take` runs on the holder's thread and returns what holds the lock (a lock, or a property's edit of its record,
    // which may write through the record it holds); that is let go on the holder's thread too. Returns once the lock
    // is held. The work it holds the lock against is the calling thread's.
    template <class Take>
    explicit LockHolder(Take take)
        : thread_([this, take = std::move(take)]() mutable {
              auto held = take();
              held_.store(true);
              outwaited_ = !waitForWorker(worker_, [this] { return done_.load(); });
          }) {
        while (!held_.load()) std::this_thread::yield();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { release(); }

    // Lets the lock go once the test thread's work has returned. True when that work returned while the lock was
    // still held; false when the holder found the work waiting for the lock and let go first.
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
    const WatchedThread worker_;
    std::thread thread_;  // last: started once the rest is there
};

}  // namespace tolv::testing
