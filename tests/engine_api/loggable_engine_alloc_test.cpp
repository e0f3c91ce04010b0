// The logging engine under memory exhaustion: building a block's log text needs memory, and running out of it at any
// point must neither let an exception out of the host's audio callback nor leave the host's buffer unwritten.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine_api/loggable_engine/loggable_engine.h"

namespace {

// Allocations still allowed before every further one fails; negative: no limit.
std::atomic<long> allocationsLeft{-1};

}  // namespace

void* operator new(std::size_t size) {
    long left = allocationsLeft.load(std::memory_order_relaxed);
    if (left == 0) throw std::bad_alloc();
    if (left > 0) allocationsLeft.store(left - 1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// The replacement pair allocates with malloc and frees with free; GCC cannot see that they belong together.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }

namespace tavonuma {
namespace {

TEST(LoggableEngine, RunningOutOfMemoryAnywhereInABlockLetsNoExceptionOut) {
    // The k-th allocation of the block fails, for every k until a block needs fewer.
    for (long k = 0;; ++k) {
        LoggableEngine engine(48000, 256);
        engine.buildPath();
        engine.createListener();
        const int source = engine.createSource(1);
        engine.createRoom();
        engine.createOccluder();
        std::vector<float> in(256, 0.25f), out(512, 7.0f);
        engine.fillInputData(source, in.data(), 256, 1);
        engine.updateSourceCount(source);

        bool threw = false;
        allocationsLeft = k;
        try {
            engine.getEngineOut(out.data(), 256);
        } catch (...) {
            threw = true;
        }
        const bool exhausted = allocationsLeft == 0;
        allocationsLeft = -1;
        ASSERT_FALSE(threw) << "allocation " << k;
        for (float v : out) ASSERT_NE(v, 7.0f) << "allocation " << k;  // every float written
        if (!exhausted) break;
        ASSERT_LT(k, 100000);
    }
}

}  // namespace
}  // namespace tavonuma
