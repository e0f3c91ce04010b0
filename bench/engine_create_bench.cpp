// Cost of making a new engine as a host sees it: createEngine, with the chain it builds and makes ready for the
// engine's blocks (the listener's side of it included), at frame lengths from 256 to the longest, 16384. The
// engine is destroyed outside the timed part.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine_api/tavo_numa_engine.h"

namespace {

void BM_CreateEngine(benchmark::State& state) {
    const auto frameLen = static_cast<uint32_t>(state.range(0));
    tavonuma::TavonumaEngine* first = tavonuma::createEngine(0, 48000, frameLen);
    if (first == nullptr) {
        state.SkipWithError("the engine refused the frame length");
        return;
    }
    tavonuma::destroyEngine(&first);
    for (auto _ : state) {
        tavonuma::TavonumaEngine* engine = tavonuma::createEngine(0, 48000, frameLen);
        benchmark::DoNotOptimize(engine);
        state.PauseTiming();
        tavonuma::destroyEngine(&engine);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_CreateEngine)
    ->ArgName("frame")
    ->Arg(256)
    ->Arg(1024)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
