#include "entry/decode_threads.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace kestrum {
namespace {

// More would only wait on one another: a decode has at most a few thousand independent passes.
constexpr unsigned kMostThreads = 64;

std::atomic<unsigned> requested{0};

}  // namespace

void setDecodeThreads(unsigned count) { requested.store(count, std::memory_order_relaxed); }

unsigned decodeThreads() {
    unsigned count = requested.load(std::memory_order_relaxed);
    if (count == 0) count = std::thread::hardware_concurrency();
    return std::clamp(count, 1u, kMostThreads);
}

}  // namespace kestrum
