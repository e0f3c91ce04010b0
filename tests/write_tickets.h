#pragma once
// Values for setter threads that write one float parameter without pause, each value naming the thread that wrote
// it and its place among that thread's writes, so that a reader can tell a value older than a write that had
// returned before it looked. Thread t's write number n carries -(2 n + t) - 0.5 (a gain in dB, say): a
// half-integer, so never a record's default nor 0, and exact in a float while n stays below 2^21 (the count wraps
// there, and comparisons allow for it). The code 2 n + t may name the write in other fields too (a whole record's).
//
// Only a thread's own writes are ordered by their numbers: a write of another thread may be published later with a
// lower number. So a value heard counts as up to date when it is no older than the last write its own thread had
// returned before the block began (and no newer than the one it had under way once the block had ended); with both
// threads writing without pause, a reader that keeps an older value fails that at once.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>

namespace tolv::testing {

class WriteTickets {
public:
    static constexpr int kThreads = 2;

    // The code of thread t's write number n: 2 n + t, n taken modulo the wrap.
    static uint32_t code(int thread, uint32_t n) { return 2 * (n % kWrap) + static_cast<uint32_t>(thread); }
    static float value(int thread, uint32_t n) { return -static_cast<float>(code(thread, n)) - 0.5f; }

    // Setter side: the write of value(thread, n) has returned.
    void returned(int thread, uint32_t n) { returned_[thread].store(n, std::memory_order_release); }

    // Reader side: the number of each thread's last write that had returned when a block began.
    struct Returned {
        uint32_t n[kThreads];
    };
    Returned before() const {
        return {{returned_[0].load(std::memory_order_acquire), returned_[1].load(std::memory_order_acquire)}};
    }

    // A write as a reader heard it: the thread that made it and its number modulo the wrap.
    struct Write {
        uint32_t thread;
        uint32_t n;
    };
    static std::optional<Write> ofCode(int64_t code) {
        if (code < 0 || code >= 2 * static_cast<int64_t>(kWrap)) return std::nullopt;
        const auto c = static_cast<uint32_t>(code);
        return Write{c & 1u, c >> 1};
    }
    // The write that `heard` names, if it is one of these values.
    static std::optional<Write> ofValue(float heard) {
        const float code = -(heard + 0.5f);
        if (!(code >= 0.0f) || code != std::floor(code)) return std::nullopt;
        return ofCode(static_cast<int64_t>(code));
    }

    // Whether `write` can be what a block heard that began after the writes in `before` had returned and ended
    // before the writes after those in `after` began: no older than the last write of its thread in `before`, nor
    // newer than the one under way at `after`. A thread that made a wrap's worth of writes meanwhile (a block
    // preempted on a busy machine) leaves the block unjudged.
    static bool upToDate(const Write& write, const Returned& before, const Returned& after) {
        const uint32_t from = before.n[write.thread];
        const uint32_t span = after.n[write.thread] + 1 - from;
        if (span >= kWrap) return true;
        return ((write.n - from % kWrap) & (kWrap - 1)) <= span;
    }

private:
    static constexpr uint32_t kWrap = 1u << 21;
    std::atomic<uint32_t> returned_[kThreads] = {};
};

}  // namespace tolv::testing
