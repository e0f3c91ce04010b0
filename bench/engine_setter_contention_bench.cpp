// The audio thread beside two setter threads: the scene of engine_bench_scene.h (every feature on, a room and a
// wall) with 64 sources at 256-sample frames, its objects made on the engine's thread, and two other threads
// setting positions, rotations, gains and the room's and wall's parameters as fast as they can while the engine's
// thread renders 10,000 blocks. A block must never wait for a setter, and must hear every write that returned before
// it began.
//
// Counters: blocks_slept, the blocks in which the audio thread gave up the processor of its own accord (a
// voluntary context switch, as a wait on a lock makes; a page fault can too); stale_blocks, the blocks whose first
// source's gain (each write of it numbered, write_tickets.h) was older than the last write of it that had returned
// before the block began; worst_ms and median_ms, the blocks' wall-clock times.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "Engine/meta/source_meta.h"
#include "Engine/tavonuma_engine_impl.h"
#include "engine_bench_scene.h"
#include "write_tickets.h"

namespace {

using tavonuma::bench::Scene;
using tolv::testing::WriteTickets;

// The gain the engine's last block took over for a source: its audio-side copy, reached through a derived class's
// view of the engine's meta pool.
struct MetaPeek : tavonuma::TavonumaEngineImpl {
    static float heardGain(const tavonuma::TavonumaEngineImpl& engine, int id) {
        const tavonuma::SourceMeta* meta = (engine.*&MetaPeek::sourceMetaPool_)->find(id);
        return meta == nullptr ? 0.0f : meta->getSourceGain();
    }
};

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
    const auto* impl = dynamic_cast<const tavonuma::TavonumaEngineImpl*>(&engine);
    if (impl == nullptr) {
        state.SkipWithError("the scene's engine is not the plain engine");
        return;
    }
    tavonuma::TavonumaProperty* room = engine.getRoom(0);
    tavonuma::TavonumaProperty* wall = engine.getOccluder(0);
    const auto& sources = scene.sources();
    for (int i = 0; i < 8; ++i) scene.block();

    const int watched = sources.front()->getId();
    WriteTickets tickets;
    sources.front()->setParam(3, WriteTickets::value(0, 0));
    std::atomic<bool> stop{false};
    std::vector<std::thread> setters;
    for (int t = 0; t < WriteTickets::kThreads; ++t) {
        setters.emplace_back([&, t] {
            for (unsigned round = 1; !stop.load(std::memory_order_relaxed); ++round) {
                const float a = 0.001f * static_cast<float>(round) + static_cast<float>(t);
                for (size_t i = 0; i < sources.size(); ++i) {
                    auto* s = sources[i];
                    s->setPosition(3.0f * std::sin(a + static_cast<float>(i)), 1.6f, 3.0f * std::cos(a));
                    s->setRotation(0.0f, std::sin(0.5f * a), 0.0f, std::cos(0.5f * a));
                    if (i == 0) {
                        s->setParam(3, WriteTickets::value(t, round));  // gain, dB
                        tickets.returned(t, round);
                    } else {
                        s->setParam(3, -12.0f + std::sin(a));
                    }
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
    long stale = 0;
    for (auto _ : state) {
        const WriteTickets::Returned returned = tickets.before();
        const long before = voluntarySwitches();
        const auto start = std::chrono::steady_clock::now();
        scene.block(false);
        const auto end = std::chrono::steady_clock::now();
        const WriteTickets::Returned returnedAfter = tickets.before();
        if (voluntarySwitches() != before) ++slept;
        const auto heard = WriteTickets::ofValue(MetaPeek::heardGain(*impl, watched));
        if (!heard || !WriteTickets::upToDate(*heard, returned, returnedAfter)) ++stale;
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        benchmark::DoNotOptimize(scene.output().data());
    }
    stop = true;
    for (auto& t : setters) t.join();
    std::sort(ms.begin(), ms.end());
    state.counters["blocks_slept"] = static_cast<double>(slept);
    state.counters["stale_blocks"] = static_cast<double>(stale);
    state.counters["worst_ms"] = ms.empty() ? 0.0 : ms.back();
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
}

BENCHMARK(BM_BlocksBesideSetterThreads)->Iterations(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
