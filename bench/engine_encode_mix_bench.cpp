// The ambisonic encoder stage and the ambisonic mixer after it, for a crowd of moving sources: the mixer reading
// every encoded frame back to make its sum, against the mixer taking the sum the encoder stage made while it wrote
// the frames. The published frames and the sum are the same bits either way.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Engine/renderer/ambi_encoder_effect_rvb_off.h"
#include "Engine/renderer/encoded_sum.h"
#include "Engine/renderer/mixer_effect_rvb_off.h"
#include "Engine/renderer/stage_rig.h"

namespace {

using tavonuma::testing::Pools;
using tolv::proc::FrameMap;

void BM_EncodeAndMix(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const int sources = static_cast<int>(state.range(1));
    const bool summed = state.range(2) != 0;
    Pools pools;
    pools.placeListener({0, 0, 0});
    tavonuma::AmbiEncoderEffectRvbOff encoder;
    tavonuma::MixerEffectRvbOff mixer;
    if (summed) {
        auto sum = std::make_shared<tavonuma::EncodedSum>();
        encoder.handSumsTo(sum);
        encoder.sumFrom(0);
        mixer.takeSumsFrom(sum);
    }
    FrameMap frames;
    for (int id = 0; id < sources; ++id) {
        pools.source(id, {0, 0, 1});
        frames[id] = tavonuma::testing::frameOf(1, n, tavonuma::testing::noise(n, static_cast<uint32_t>(id) + 1));
    }
    float angle = 0.0f;
    for (auto _ : state) {
        // Every source moves a little every block.
        angle += 0.01f;
        for (int id = 0; id < sources; ++id) {
            const float a = angle + 0.1f * static_cast<float>(id);
            const float p[3] = {3.0f * std::sin(a), 0.5f, 3.0f * std::cos(a)};
            pools.sources->get(id)->setSourcePos(p);
        }
        encoder.process(frames, pools.get());
        mixer.process(encoder.getOutput(), pools.get());
        benchmark::DoNotOptimize(mixer.getOutput().begin()->second->getRaw().data());
    }
    if (summed && !mixer.tookEncodedSum()) state.SkipWithError("the mixer made its own sum");
}
BENCHMARK(BM_EncodeAndMix)
    ->ArgNames({"frame", "sources", "summed"})
    ->ArgsProduct({{256, 1024}, {64, 128, 256}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
