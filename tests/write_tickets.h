#pragma once
// Values for setter threads that write one float parameter without pause, each value naming the thread that wrote
// it and its place among that thread's writes, so that a reader can tell a value older than a write that had
// returned before it looked. Thread t's write number n carries -(2 n + t) - 0.5 (a gain in dB, say): a
// half-integer, so never a record's default nor 0, and exact in a float while n stays below 2^21 (the count wraps
// there, and comparisons allow for it).
//
// Only a thread's own writes are ordered by their numbers: a write of another thread may be published later with a
// lower number. So a value heard counts as up to date when it is no older than the last write its own thread had
// returned; with both threads writing without pause, a reader that keeps an older value fails that at once.
#include <atomic>
#include <cmath>
#include <cstdint>

namespace tolv::testing {

class WriteTickets {
public:
    static constexpr int kThreads = 2;

    static float value(int thread, uint32_t n) {
        return -static_cast<float>(2 * (n % kWrap) + static_cast<uint32_t>(thread)) - 0.5f;
    }

    // Setter side: the write of value(thread, n) has returned.
    void returned(int thread, uint32_t n) { returned_[thread].store(n, std::memory_order_release); }

    // Reader side: the number of each thread's last write that had returned when a block began.
    struct Returned {
        uint32_t n[kThreads];
    };
    Returned before() const {
        return {{returned_[0].load(std::memory_order_acquire), returned_[1].load(std::memory_order_acquire)}};
    }

    // Whether `heard` is one of these values and no older than the last write of its thread in `before`.
    static bool upToDate(float heard, const Returned& before) {
        const float code = -(heard + 0.5f);
        if (!(code >= 0.0f) || code != std::floor(code) || code >= 2.0f * static_cast<float>(kWrap)) return false;
        const auto c = static_cast<uint32_t>(code);
        const uint32_t thread = c & 1u;
        const uint32_t ahead = ((c >> 1) - before.n[thread] % kWrap) & (kWrap - 1);
        return ahead < kWrap / 2;
    }

private:
    static constexpr uint32_t kWrap = 1u << 21;
    std::atomic<uint32_t> returned_[kThreads] = {};
};

}  // namespace tolv::testing
