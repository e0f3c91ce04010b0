#pragma once
// Sees the system calls that code makes, to check that the audio calls make none: no lock wake-up, no memory
// taken from the kernel, no write, no sleep. A test program links the watch in (the CMake target
// zentaro_system_call_watch) and runs the code to check on the thread of a SystemCallWatch, inside
// systemCallsDuring.
//
// How: the watch's thread installs a seccomp filter on itself alone (no TSYNC: no other thread of the program is
// filtered) that hands each of its system calls to the kernel's user-space notification. A second thread of the
// watch receives every notification, counts the call when the watched thread is inside systemCallsDuring at that
// moment (it is: the thread is stopped in the call until it is answered), and tells the kernel to carry the call
// out as it was made. So the watched thread works normally in and out of the counted stretches, every kind of
// call included (thread creation, signal masks, exit), and nothing is emulated.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace tolv::testing {

// One system call as the kernel reported it: its number and first two arguments (enough to name a futex
// operation).
struct SystemCall {
    long number = -1;
    uint64_t args[2] = {0, 0};
};

// The system calls seen in counted stretches; the first few are kept for the failure message.
struct SystemCalls {
    static constexpr size_t kKept = 8;
    // -1: the code did not run on a watched thread, so nothing could be seen.
    long count = 0;
    std::array<SystemCall, kKept> kept{};

    bool none() const { return count == 0; }
    SystemCalls& operator+=(const SystemCalls& other);
    // Equal counts: the calls kept only describe them.
    friend bool operator==(const SystemCalls& a, const SystemCalls& b) { return a.count == b.count; }
    friend std::ostream& operator<<(std::ostream& os, const SystemCalls& calls);
};

// No system call: what the audio calls are held to.
inline const SystemCalls kNoSystemCalls{};

// The name of a system call number of this processor, with the operation of a futex call ("futex(FUTEX_WAKE)");
// the number itself for one the watch has no name for.
std::string describe(const SystemCall& call);

// Why the system calls counted in this build are not only those of the code watched, or empty when they are:
// under a sanitizer, whose run-time makes calls of its own inside the code it checks. A test of what some code
// calls skips there (the watch itself still works).
std::string sanitizerRuntimeCalls();

// A thread whose system calls are seen. Work runs on it through run(); inside that work, systemCallsDuring counts.
class SystemCallWatch {
public:
    // Starts the watched thread and the thread that answers its calls. When the kernel refuses the filter (one
    // without seccomp notifications, or a user-mode emulator such as qemu, which does not emulate seccomp) the
    // work still runs, on a thread of its own, and failure() says why.
    SystemCallWatch();
    ~SystemCallWatch();
    SystemCallWatch(const SystemCallWatch&) = delete;
    SystemCallWatch& operator=(const SystemCallWatch&) = delete;

    // Empty when the thread's calls are watched, otherwise the reason they are not.
    const std::string& failure() const;
    // Runs `work` on the watched thread and returns when it is done.
    void run(const std::function<void()>& work);

    struct State;

private:
    std::unique_ptr<State> state_;
};

// Marks the calling thread's system calls as counted while it lives (one at a time: counts do not nest); seen()
// gives those counted so far. On a thread that is not a SystemCallWatch's, seen() reports a count of -1.
class CountSystemCalls {
public:
    CountSystemCalls();
    ~CountSystemCalls();
    CountSystemCalls(const CountSystemCalls&) = delete;
    CountSystemCalls& operator=(const CountSystemCalls&) = delete;
    SystemCalls seen() const;

private:
    SystemCallWatch::State* state_;
};

// The system calls that `block` makes on the calling thread, which must be a SystemCallWatch's.
template <class Block>
SystemCalls systemCallsDuring(Block&& block) {
    const CountSystemCalls count;
    std::forward<Block>(block)();
    return count.seen();
}

}  // namespace tolv::testing
