// Cost of a whole engine block as a host sees it, through the public interface only (the scene of
// engine_bench_scene.h with every feature on), for 1, 16, 64 and 256 sources at frame lengths 256 and 1024.
//
// Counters: the CPU time of one block in microseconds, and the real-time load in percent (the CPU time of a block
// over the block's duration). With host_thread:1 a second host thread stays alive for the run, so that reference
// counts are atomic as they are in a real host. The goal is 256 sources at 256-sample frames below 15 % of one core.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine_bench_scene.h"

namespace {

using tavonuma::bench::kRate;
using tavonuma::bench::Scene;
using tavonuma::bench::threadCpuSeconds;

void BM_EngineBlock(benchmark::State& state) {
    const auto frameLen = static_cast<uint32_t>(state.range(0));
    const auto sources = static_cast<int>(state.range(1));
    Scene scene(frameLen, sources);
    if (!scene.valid()) {
        state.SkipWithError("the engine refused the frame length");
        return;
    }
    std::atomic<bool> done{false};
    std::thread host;
    if (state.range(2) != 0)
        host = std::thread([&done] {
            while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    // Past the first blocks: paths built, fades in, reverb and occlusion settled.
    for (int i = 0; i < 8; ++i) scene.block();
    double cpu = 0.0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        scene.block();
        cpu += threadCpuSeconds() - start;
        benchmark::DoNotOptimize(scene.output().data());
        benchmark::ClobberMemory();
    }
    done = true;
    if (host.joinable()) host.join();
    const double perBlock = state.iterations() > 0 ? cpu / static_cast<double>(state.iterations()) : 0.0;
    // CPU time of one block, in microseconds, and as a share of the block's duration in percent of one core.
    state.counters["cpu_us"] = perBlock * 1e6;
    state.counters["load_pct"] = 100.0 * perBlock * kRate / static_cast<double>(frameLen);
}

BENCHMARK(BM_EngineBlock)
    ->ArgNames({"frame", "sources", "host_thread"})
    ->ArgsProduct({{256, 1024}, {1, 16, 64, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
