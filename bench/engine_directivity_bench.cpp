// Cost of the per-source directivity stage when every source moves every block, as in a game: each block the
// listener's direction in every source's frame changes, so every low pass takes a new design and ramps to it.
// 48 kHz, blocks of 256 and 1024 samples, 64 and 256 sources facing one way, shape 0.5, focus 0.7.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "Engine/renderer/source_directivity_effect.h"
#include "Engine/renderer/stage_rig.h"

namespace {

using namespace tavonuma;
using namespace tavonuma::testing;
using tolv::basic::Frame;
using tolv::proc::FrameMap;

constexpr uint32_t kRate = 48000;

// Source `id` of `count` at block `block`: on a circle around the listener, each at its own pace.
std::array<float, 3> placeOf(int id, int count, int block) {
    const float angle = 6.2831853f * static_cast<float>(id) / static_cast<float>(count) +
                        (0.002f + 0.0003f * static_cast<float>(id % 7)) * static_cast<float>(block);
    const float radius = 1.5f + 0.4f * static_cast<float>(id % 11);
    return {radius * std::sin(angle), 0.2f * std::sin(0.01f * static_cast<float>(block + id)),
            radius * std::cos(angle)};
}

void BM_DirectivityMoving(benchmark::State& state) {
    const auto length = static_cast<size_t>(state.range(0));
    const auto sources = static_cast<int>(state.range(1));
    Pools pools;
    pools.addListener();
    FrameMap frames;
    for (int id = 0; id < sources; ++id) {
        SourceMeta& s = pools.addSource(id, kRate);
        s.setShape(0.5f);
        s.setFocus(0.7f);
        s.setSourceRot({0.0f, 0.38268343f, 0.0f, 0.92387953f});
        s.setState(SOURCE_DIRECTIVITY_ENABLE, true);
        auto f = Frame::create(1, kRate, length);
        auto& raw = f->getRaw();
        for (size_t i = 0; i < length; ++i) raw[i] = 0.25f * std::sin(0.01f * static_cast<float>(i * (id + 1)));
        frames.emplace(id, std::move(f));
    }
    SourceDirectivityEffect stage;
    int block = 0;
    auto move = [&] {
        for (int id = 0; id < sources; ++id) {
            const auto p = placeOf(id, sources, block);
            const float pos[3] = {p[0], p[1], p[2]};
            pools.sources->acquire(id)->setSourcePos(pos);
        }
        ++block;
    };
    for (int i = 0; i < 3; ++i) {  // past the first blocks' fades
        move();
        stage.process(frames, pools.get());
    }
    for (auto _ : state) {
        move();
        stage.process(frames, pools.get());
        benchmark::DoNotOptimize(stage.getOutput());
    }
    // The cut-off of the last source, which moves from block to block.
    state.counters["last_cut_off_hz"] = stage.lastCutOff();
    state.counters["us_per_source"] = benchmark::Counter(
        static_cast<double>(sources) * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectivityMoving)->ArgNames({"frame", "sources"})->ArgsProduct({{256, 1024}, {64, 256}})->Unit(
    benchmark::kMicrosecond);

}  // namespace
