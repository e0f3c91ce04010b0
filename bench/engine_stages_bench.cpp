// Cost of the engine's per-source stages, driven directly with metas in the pools as the engine hands them over:
//  - each stage alone and the whole per-source chain (occlusion, decay, gain, directivity, delay, then near field
//    and the spatializer-off mix), per block of 256 and 1024 samples at 48 kHz, for 1, 64 and 256 sources, every
//    feature switched on;
//  - the block in which 64 sources appear at once, with their paths reserved when they were created (as the
//    engine does) and without (the paths built inside the block): mean and worst block time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "Engine/renderer/delay_effect.h"
#include "Engine/renderer/mono_occlusion_effect.h"
#include "Engine/renderer/nearfield_effect.h"
#include "Engine/renderer/sound_decay_effect.h"
#include "Engine/renderer/source_directivity_effect.h"
#include "Engine/renderer/source_gain_effect.h"
#include "Engine/renderer/spatializer_off_effect.h"
#include "Engine/renderer/stage_rig.h"

namespace {

using namespace tavonuma;
using namespace tavonuma::testing;
using tolv::basic::Frame;
using tolv::proc::AudioRenderer;
using tolv::proc::FrameMap;

constexpr uint32_t kRate = 48000;

// The pools of `sources` sources around the listener, every feature on: half of them within the near field,
// one in eight with its spatializer off.
void populate(Pools& pools, int sources) {
    pools.addListener();
    for (int id = 0; id < sources; ++id) {
        SourceMeta& s = pools.addSource(id, kRate);
        switchOnEverything(s);
        s.setShape(0.7f);
        s.setOccFxCR(0.8f);
        const float angle = 0.37f * static_cast<float>(id);
        const float distance = id % 2 ? 3.0f : 0.6f;
        s.setSourcePos({distance * std::sin(angle), 0.1f, distance * std::cos(angle)});
        s.setState(SPATIALIZER_ENABLE, id % 8 != 0);
    }
}

FrameMap inputs(int sources, size_t length) {
    FrameMap frames;
    for (int id = 0; id < sources; ++id) {
        auto f = Frame::create(1, kRate, length);
        auto& raw = f->getRaw();
        for (size_t i = 0; i < length; ++i) raw[i] = 0.25f * std::sin(0.01f * static_cast<float>(i * (id + 1)));
        frames.emplace(id, std::move(f));
    }
    return frames;
}

// The per-source chain in the engine's order: each stage reads the map its input stage published.
struct Chain {
    std::shared_ptr<MonoOcclusionEffect> occlusion = std::make_shared<MonoOcclusionEffect>();
    std::shared_ptr<SDEffect> decay = std::make_shared<SDEffect>();
    std::shared_ptr<SourceGainEffect> gain = std::make_shared<SourceGainEffect>();
    std::shared_ptr<SourceDirectivityEffect> directivity = std::make_shared<SourceDirectivityEffect>();
    std::shared_ptr<DelayEffect> delay = std::make_shared<DelayEffect>();
    std::shared_ptr<NearfieldEffect> nearfield = std::make_shared<NearfieldEffect>();
    std::shared_ptr<SpatializerOffEffectRvbOff> spatializerOff = std::make_shared<SpatializerOffEffectRvbOff>(false);

    std::array<AudioRenderer*, 7> stages() {
        return {occlusion.get(), decay.get(), gain.get(), directivity.get(), delay.get(), nearfield.get(),
                spatializerOff.get()};
    }
    void reserve(int id) {
        for (AudioRenderer* s : stages()) s->reserve(id);
    }
    void run(const FrameMap& in, const void* pools) {
        occlusion->process(in, pools);
        decay->process(occlusion->getOutput(), pools);
        gain->process(decay->getOutput(), pools);
        directivity->process(gain->getOutput(), pools);
        delay->process(directivity->getOutput(), pools);
        const FrameMap delayed = delay->getOutput();
        nearfield->process(delayed, pools);
        spatializerOff->process(delayed, pools);
    }
};

void setCounters(benchmark::State& state, int sources, size_t length) {
    // Microseconds per source and block.
    state.counters["us_per_source"] = benchmark::Counter(
        static_cast<double>(sources) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Block time as a percentage of the block's duration.
    state.counters["pct_of_block"] = benchmark::Counter(static_cast<double>(length) / kRate / 100.0,
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

template <class Stage>
void BM_Stage(benchmark::State& state) {
    const auto length = static_cast<size_t>(state.range(0));
    const auto sources = static_cast<int>(state.range(1));
    Pools pools;
    populate(pools, sources);
    const FrameMap in = inputs(sources, length);
    Stage stage;
    for (int i = 0; i < 3; ++i) stage.process(in, pools.get());  // past the first blocks' fades
    for (auto _ : state) {
        stage.process(in, pools.get());
        benchmark::DoNotOptimize(stage.getOutput());
    }
    setCounters(state, sources, length);
}

struct SpatializerOff : SpatializerOffEffectRvbOff {
    SpatializerOff() : SpatializerOffEffectRvbOff(false) {}
};

void BM_Chain(benchmark::State& state) {
    const auto length = static_cast<size_t>(state.range(0));
    const auto sources = static_cast<int>(state.range(1));
    Pools pools;
    populate(pools, sources);
    const FrameMap in = inputs(sources, length);
    Chain chain;
    for (int i = 0; i < 3; ++i) chain.run(in, pools.get());
    for (auto _ : state) chain.run(in, pools.get());
    setCounters(state, sources, length);
}

// The first block of 64 sources that appeared together. Reported: the mean first-block time and, as counters,
// its median, 99th percentile and worst (the worst also catches the machine's own interruptions). Arg 0: paths
// built inside the block; arg 1: reserved when the sources were created, as the engine does.
void BM_CrowdArrives(benchmark::State& state) {
    const bool reserved = state.range(0) != 0;
    constexpr int kSources = 64;
    constexpr size_t kLength = 256;
    const FrameMap in = inputs(kSources, kLength);
    std::vector<double> times;
    for (auto _ : state) {
        Pools pools;
        populate(pools, kSources);
        Chain chain;
        if (reserved)
            for (int id = 0; id < kSources; ++id) chain.reserve(id);
        const auto start = std::chrono::steady_clock::now();
        chain.run(in, pools.get());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        times.push_back(seconds);
    }
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[static_cast<size_t>(q * static_cast<double>(times.size() - 1))] * 1e6; };
    state.counters["p50_us"] = at(0.5);
    state.counters["p99_us"] = at(0.99);
    state.counters["worst_us"] = times.back() * 1e6;
    state.counters["budget_us"] = static_cast<double>(kLength) / kRate * 1e6;
}

// What the engine's create call now spends on the API side: the paths of one source in every stage.
void BM_ReservePaths(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Chain chain;
        state.ResumeTiming();
        for (int id = 0; id < 64; ++id) chain.reserve(id);
        state.PauseTiming();
        chain = Chain{};
        state.ResumeTiming();
    }
    state.counters["us_per_source"] =
        benchmark::Counter(64e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void shapes(benchmark::internal::Benchmark* b) {
    for (int length : {256, 1024})
        for (int sources : {1, 64, 256}) b->Args({length, sources});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Chain)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Stage, MonoOcclusionEffect)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Stage, SDEffect)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Stage, SourceGainEffect)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Stage, SourceDirectivityEffect)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Stage, DelayEffect)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Stage, NearfieldEffect)->Apply(shapes);
BENCHMARK_TEMPLATE(BM_Stage, SpatializerOff)->Apply(shapes);
BENCHMARK(BM_CrowdArrives)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReservePaths)->Unit(benchmark::kMicrosecond);

}  // namespace
