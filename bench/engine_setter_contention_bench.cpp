// The audio thread beside two setter threads: the scene of engine_bench_scene.h (every feature on, a room and a
// wall) with 64 sources at 256-sample frames, its objects made on the engine's thread, and two other threads
// setting positions, rotations, gains and the room's and wall's parameters as fast as they can while the engine's
// thread renders 10,000 blocks. A block must never wait for a setter.
//
// Counters: blocks_slept, the blocks in which the audio thread gave up the processor of its own accord (a
// voluntary context switch, as a wait on a lock makes; a page fault can too); worst_ms and median_ms, the blocks'
// wall-clock times.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_bench_scene.h"

namespace {

using tavonuma::bench::Scene;

long voluntarySwitches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

void BM_BlocksBesideSetterThreads(benchmark::State& state) {
    constexpr uint32_t kFrame = 256;
    Scene scene(kFrame, 64);
    if (!scene.valid()) {
        state.SkipWithError("the engine refused the frame length");
        return;
    }
    auto& engine = scene.engine();
    tavonuma::TavonumaProperty* room = engine.getRoom(0);
    tavonuma::TavonumaProperty* wall = engine.getOccluder(0);
    const auto& sources = scene.sources();
    for (int i = 0; i < 8; ++i) scene.block();

    std::atomic<bool> stop{false};
    std::vector<std::thread> setters;
    for (int t = 0; t < 2; ++t) {
        setters.emplace_back([&, t] {
            for (unsigned round = 0; !stop.load(std::memory_order_relaxed); ++round) {
                const float a = 0.001f * static_cast<float>(round) + static_cast<float>(t);
                for (size_t i = 0; i < sources.size(); ++i) {
                    auto* s = sources[i];
                    s->setPosition(3.0f * std::sin(a + static_cast<float>(i)), 1.6f, 3.0f * std::cos(a));
                    s->setRotation(0.0f, std::sin(0.5f * a), 0.0f, std::cos(0.5f * a));
                    s->setParam(3, -12.0f + std::sin(a));  // gain, dB
                }
                room->setParam(17, -6.0f + std::sin(a));  // reverb level
                room->setPosition(0.0f, 2.0f, 0.01f * std::sin(a));
                wall->setPosition(0.0f, 1.5f, 2.0f + 0.1f * std::sin(a));
                wall->setParam(3, 1.5f + 0.1f * std::sin(a));  // density
            }
        });
    }

    std::vector<double> ms;
    long slept = 0;
    for (auto _ : state) {
        const long before = voluntarySwitches();
        const auto start = std::chrono::steady_clock::now();
        scene.block(false);
        const auto end = std::chrono::steady_clock::now();
        if (voluntarySwitches() != before) ++slept;
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        benchmark::DoNotOptimize(scene.output().data());
    }
    stop = true;
    for (auto& t : setters) t.join();
    std::sort(ms.begin(), ms.end());
    state.counters["blocks_slept"] = static_cast<double>(slept);
    state.counters["worst_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
}

BENCHMARK(BM_BlocksBesideSetterThreads)->Iterations(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
