// What createSource costs as the number of live sources grows: the engine's per-source tables must grow
// geometrically, so that a host adding one source to many pays about what it pays for the first ones.
//
// Each iteration times 16 sources created beside `live` others (48 kHz, 256-sample frames, a listener, one room,
// one wall; every live source has sounded once); items_per_second is createSource calls per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine_api/tavo_numa_engine.h"

namespace {

void BM_CreateSourceBesideLiveSources(benchmark::State& state) {
    const auto live = static_cast<size_t>(state.range(0));
    constexpr uint32_t kFrame = 256;
    constexpr size_t kAdded = 16;
    std::vector<float> in(kFrame, 0.1f), out(2 * kFrame);
    for (auto _ : state) {
        state.PauseTiming();
        tavonuma::TavonumaEngine* engine = tavonuma::createEngine(0, 48000, kFrame);
        engine->createListener();
        engine->getRoom(engine->createRoom())->setSize(10.0f, 4.0f, 10.0f);
        engine->getOccluder(engine->createOccluder())->setPosition(0.0f, 0.0f, 2.0f);
        std::vector<int> ids;
        for (size_t i = 0; i < live; ++i) {
            ids.push_back(engine->createSource(1));
            engine->getSource(ids.back())->setPosition(static_cast<float>(i % 7) - 3.0f, 0.0f, 2.0f);
        }
        for (int id : ids) {
            engine->fillInputData(id, in.data(), kFrame, 1);
            engine->updateSourceCount(id);
        }
        engine->getEngineOut(out.data(), kFrame);
        state.ResumeTiming();
        for (size_t i = 0; i < kAdded; ++i) benchmark::DoNotOptimize(engine->createSource(1));
        state.PauseTiming();
        tavonuma::destroyEngine(&engine);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kAdded));
}
BENCHMARK(BM_CreateSourceBesideLiveSources)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// A host adding sources one after another to a growing scene: the time per createSource over the whole run.
void BM_CreateSourcesOneAfterAnother(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        tavonuma::TavonumaEngine* engine = tavonuma::createEngine(0, 48000, 256);
        engine->createListener();
        state.ResumeTiming();
        for (size_t i = 0; i < count; ++i) benchmark::DoNotOptimize(engine->createSource(1));
        state.PauseTiming();
        tavonuma::destroyEngine(&engine);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_CreateSourcesOneAfterAnother)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
