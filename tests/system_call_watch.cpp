#include "system_call_watch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <linux/filter.h>
#include <linux/futex.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace tolv::testing {

struct SystemCallWatch::State {
    std::string failure;
    // The work handed to the watched thread, and whether it is done.
    std::mutex mutex;
    std::condition_variable changed;
    const std::function<void()>* work = nullptr;
    bool ready = false;
    bool quit = false;
    // The filter's notification descriptor, once the watched thread made it; kNoListener when it could not.
    static constexpr int kNotYet = -1;
    static constexpr int kNoListener = -2;
    std::atomic<int> listener{kNotYet};
    int stop = -1;  // an eventfd that ends the answering thread
    // The counted stretch: set by the watched thread, read by the answering thread while the watched one waits in
    // the call it reported.
    std::atomic<bool> counting{false};
    std::atomic<long> counted{0};
    std::array<SystemCall, SystemCalls::kKept> kept{};

    std::thread answerer;
    std::thread watched;

    void watch();
    void answer();
    void serve();
};

namespace {
// The watch of the calling thread, when it is a watched thread.
thread_local SystemCallWatch::State* tWatch = nullptr;

const char* futexOperation(uint64_t op) {
#if defined(__linux__)
    switch (op & FUTEX_CMD_MASK) {
        case FUTEX_WAIT:
            return "FUTEX_WAIT";
        case FUTEX_WAKE:
            return "FUTEX_WAKE";
        case FUTEX_REQUEUE:
            return "FUTEX_REQUEUE";
        case FUTEX_CMP_REQUEUE:
            return "FUTEX_CMP_REQUEUE";
        case FUTEX_WAKE_OP:
            return "FUTEX_WAKE_OP";
        case FUTEX_LOCK_PI:
            return "FUTEX_LOCK_PI";
        case FUTEX_UNLOCK_PI:
            return "FUTEX_UNLOCK_PI";
        case FUTEX_WAIT_BITSET:
            return "FUTEX_WAIT_BITSET";
        case FUTEX_WAKE_BITSET:
            return "FUTEX_WAKE_BITSET";
        default:
            break;
    }
#endif
    (void)op;
    return nullptr;
}

const char* callName(long number) {
#if defined(__linux__)
    struct Named {
        long number;
        const char* name;
    };
    static const Named kNames[] = {
        {SYS_futex, "futex"},
        {SYS_mmap, "mmap"},
        {SYS_munmap, "munmap"},
        {SYS_mremap, "mremap"},
        {SYS_mprotect, "mprotect"},
        {SYS_madvise, "madvise"},
#ifdef SYS_brk
        {SYS_brk, "brk"},
#endif
        {SYS_write, "write"},
        {SYS_read, "read"},
#ifdef SYS_open
        {SYS_open, "open"},
#endif
        {SYS_openat, "openat"},
        {SYS_close, "close"},
        {SYS_getpid, "getpid"},
        {SYS_gettid, "gettid"},
        {SYS_clock_gettime, "clock_gettime"},
        {SYS_clock_nanosleep, "clock_nanosleep"},
        {SYS_nanosleep, "nanosleep"},
        {SYS_sched_yield, "sched_yield"},
        {SYS_clone, "clone"},
        {SYS_rt_sigprocmask, "rt_sigprocmask"},
        {SYS_rt_sigaction, "rt_sigaction"},
        {SYS_ioctl, "ioctl"},
        {SYS_exit, "exit"},
    };
    for (const Named& n : kNames) {
        if (n.number == number) return n.name;
    }
#endif
    (void)number;
    return nullptr;
}
}  // namespace

std::string describe(const SystemCall& call) {
    std::string text;
    if (const char* name = callName(call.number))
        text = name;
    else
        text = "system call " + std::to_string(call.number);
#if defined(__linux__)
    if (call.number == SYS_futex) {
        if (const char* op = futexOperation(call.args[1])) text += std::string("(") + op + ")";
    }
#endif
    return text;
}

SystemCalls& SystemCalls::operator+=(const SystemCalls& other) {
    if (count < 0 || other.count < 0) {
        count = -1;
        return *this;
    }
    for (long i = 0; i < other.count && i < static_cast<long>(kKept); ++i) {
        if (count + i < static_cast<long>(kKept))
            kept[static_cast<size_t>(count + i)] = other.kept[static_cast<size_t>(i)];
    }
    count += other.count;
    return *this;
}

std::ostream& operator<<(std::ostream& os, const SystemCalls& calls) {
    if (calls.count < 0) return os << "no count: the code did not run on a watched thread";
    os << calls.count << " system call" << (calls.count == 1 ? "" : "s");
    for (long i = 0; i < calls.count && i < static_cast<long>(SystemCalls::kKept); ++i)
        os << (i == 0 ? ": " : ", ") << describe(calls.kept[static_cast<size_t>(i)]);
    if (calls.count > static_cast<long>(SystemCalls::kKept)) os << ", ...";
    return os;
}

std::string sanitizerRuntimeCalls() {
#if defined(__SANITIZE_ADDRESS__)
    return "the address and undefined-behaviour sanitizers' run-times make system calls of their own inside the code "
           "they check (the type checks probe memory through a pipe, the allocator maps its pools), which a build "
           "without them does not make";
#elif defined(__SANITIZE_THREAD__)
    return "the thread sanitizer's run-time makes system calls of its own inside the code it checks, which a build "
           "without it does not make";
#else
    return {};
#endif
}

void SystemCallWatch::State::watch() {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer guards atomic operations with locks of its own and wakes their waiters with system
    // calls: the watched thread would stop in such a call while holding a lock that the answering thread needs to
    // read the watch's state, and neither would go on.
    failure =
        "the thread sanitizer's run-time makes system calls while holding locks that the thread answering "
        "the watched thread's calls needs too";
#elif defined(__linux__)
    // Every system call of this thread (and of any thread it would create) goes to the notification descriptor.
    sock_filter filter[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF)};
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // A filter needs no privilege once the thread has given up gaining any (set-user-id programs): this thread only.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        failure = std::string("prctl(PR_SET_NO_NEW_PRIVS) failed: ") + std::strerror(errno);
    } else {
        const long fd = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
        if (fd >= 0) {
            // Handed over without a system call: the answering thread spins for it, and every call from here on
            // waits for that thread.
            listener.store(static_cast<int>(fd));
            return;
        }
        failure = std::string("this kernel cannot hand a thread's system calls to a seccomp notification (") +
                  std::strerror(errno) +
                  "), or a user-mode emulator runs this program (qemu does not emulate seccomp filters)";
    }
#else
    failure = "system calls are watched through seccomp, which only Linux has";
#endif
    listener.store(kNoListener);
}

void SystemCallWatch::State::answer() {
#if defined(__linux__)
    int fd;
    while ((fd = listener.load()) == kNotYet) std::this_thread::yield();
    if (fd == kNoListener) return;
    seccomp_notif_sizes sizes{};
    if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) {
        sizes.seccomp_notif = sizeof(seccomp_notif);
        sizes.seccomp_notif_resp = sizeof(seccomp_notif_resp);
    }
    // The kernel may report a larger structure than these headers know.
    std::vector<unsigned char> requestBytes(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<unsigned char> responseBytes(std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto* request = reinterpret_cast<seccomp_notif*>(requestBytes.data());
    auto* response = reinterpret_cast<seccomp_notif_resp*>(responseBytes.data());
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents != 0) break;
        if ((fds[0].revents & POLLIN) == 0) {
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) break;
            continue;
        }
        std::memset(request, 0, requestBytes.size());
        if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, request) != 0) continue;  // the caller went away meanwhile
        if (counting.load()) {
            const long n = counted.load(std::memory_order_relaxed);
            if (n < static_cast<long>(kept.size())) {
                kept[static_cast<size_t>(n)] = {request->data.nr, {request->data.args[0], request->data.args[1]}};
            }
            counted.store(n + 1, std::memory_order_release);
        }
        std::memset(response, 0, responseBytes.size());
        response->id = request->id;
        response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        // Fails only when the call was interrupted meanwhile: it is made again and reported again.
        ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, response);
    }
    close(fd);
#endif
}

void SystemCallWatch::State::serve() {
    watch();
    tWatch = listener.load() >= 0 ? this : nullptr;
    std::unique_lock<std::mutex> lock(mutex);
    ready = true;
    changed.notify_all();
    for (;;) {
        changed.wait(lock, [&] { return quit || work != nullptr; });
        if (work == nullptr) break;
        (*work)();
        work = nullptr;
        changed.notify_all();
    }
}

SystemCallWatch::SystemCallWatch() : state_(std::make_unique<State>()) {
    State& s = *state_;
#if defined(__linux__)
    s.stop = eventfd(0, EFD_CLOEXEC);
    s.answerer = std::thread([&s] { s.answer(); });
#endif
    s.watched = std::thread([&s] { s.serve(); });
    std::unique_lock<std::mutex> lock(s.mutex);
    s.changed.wait(lock, [&] { return s.ready; });
}

SystemCallWatch::~SystemCallWatch() {
    State& s = *state_;
    {
        const std::lock_guard<std::mutex> lock(s.mutex);
        s.quit = true;
        s.changed.notify_all();
    }
    // The watched thread's last calls (its exit) are still answered.
    s.watched.join();
#if defined(__linux__)
    const uint64_t one = 1;
    if (write(s.stop, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
        // The answering thread also ends when the filter has no thread left.
    }
    s.answerer.join();
    close(s.stop);
#endif
}

const std::string& SystemCallWatch::failure() const { return state_->failure; }

void SystemCallWatch::run(const std::function<void()>& work) {
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    s.work = &work;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.work == nullptr; });
}

CountSystemCalls::CountSystemCalls() : state_(tWatch) {
    if (state_ == nullptr) return;
    state_->counted.store(0);
    state_->counting.store(true);
}

CountSystemCalls::~CountSystemCalls() {
    if (state_ != nullptr) state_->counting.store(false);
}

SystemCalls CountSystemCalls::seen() const {
    SystemCalls calls;
    if (state_ == nullptr) {
        calls.count = -1;
        return calls;
    }
    calls.count = state_->counted.load(std::memory_order_acquire);
    for (size_t i = 0; i < calls.kept.size() && static_cast<long>(i) < calls.count; ++i)
        calls.kept[i] = state_->kept[i];
    return calls;
}

}  // namespace tolv::testing
