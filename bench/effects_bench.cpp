// Per-source cost of the effects: one source, one 1024-sample block per iteration, each effect in its steady
// processed state with its main parameter set anew every block (as the engine's stages do).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/directivity_eq.h"
#include "effects/mono_gain.h"
#include "effects/nearfield.h"
#include "effects/occlusion.h"
#include "effects/sound_decay.h"
#include "effects/stereo_gain.h"
#include "filters/constant_output.h"

namespace {

using tolv::basic::Frame;

constexpr size_t kLength = 1024;

// One sine runs through the whole raw buffer, index i counting over every channel's samples
// together, so with two channels the second channel's samples continue the sine where the first's
// end.
std::shared_ptr<Frame> block(size_t channels) {
    auto f = Frame::create(channels, 48000, kLength);
    auto& raw = f->getRaw();
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = 0.25f * std::sin(0.05f * static_cast<float>(i));
    return f;
}

// The source hands the same frame to the effect every block; `setup` gets the effect and the
// iteration number k, so values chosen by k % 2 change every block and the effect never settles on
// one value.
template <typename Effect, typename Setup>
void runEffect(benchmark::State& state, size_t channels, Setup setup) {
    auto source = std::make_shared<tolv::filters::ConstantOutput>("source", block(channels));
    auto fx = std::make_shared<Effect>("fx");
    source->connect(fx);
    // The sample rate is set once, after connecting and before the first block is processed.
    fx->setSampleRate(48000);
    size_t k = 0;
    for (auto _ : state) {
        setup(*fx, k++);
        benchmark::DoNotOptimize(fx->process());
    }
    // Items are samples per block, kLength, whatever the channel count, so stereo and mono rates
    // compare per block.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

// The value's own type sets the size passed: 0.5f sends four bytes as a float, uint32_t{...} four
// as an integer.
template <typename T>
void set(tolv::basic::FilterNode& fx, const char* key, T value) {
    fx.setParam(key, &value, sizeof value);
}

void BM_MonoGain(benchmark::State& state) {
    runEffect<tolv::effects::MonoGain>(state, 1, [](auto& fx, size_t k) { set(fx, "gain", k % 2 ? 0.5f : 0.6f); });
}
void BM_StereoGain(benchmark::State& state) {
    runEffect<tolv::effects::StereoGain>(state, 2, [](auto& fx, size_t k) { set(fx, "gain", k % 2 ? 0.5f : 0.6f); });
}
void BM_DirectivityEq(benchmark::State& state) {
    runEffect<tolv::effects::DirectivityEq>(
        state, 1, [](auto& fx, size_t k) { set(fx, "lpf_freq", k % 2 ? 5000.0f : 6000.0f); });
}
// Only drywet alternates here; the shelf and low-pass settings are sent again unchanged each
// block.
void BM_OcclusionFrequencyDependent(benchmark::State& state) {
    runEffect<tolv::effects::Occlusion>(state, 1, [](auto& fx, size_t k) {
        set(fx, "absorb", 0.0f);
        set(fx, "drywet", k % 2 ? 0.5f : 0.6f);
        set(fx, "hsf_gain", -6.0f);
        set(fx, "hsf_freq", 2000.0f);
        set(fx, "hsf_q", 0.7f);
        set(fx, "lpf_freq", 4000.0f);
        set(fx, "lpf_q", 0.7f);
        set(fx, "lf_gain", 1.0f);
    });
}
// With absorb at 1 only free_gain is sent, alternating between 0.5 and 0.6.
void BM_OcclusionFrequencyFree(benchmark::State& state) {
    runEffect<tolv::effects::Occlusion>(state, 1, [](auto& fx, size_t k) {
        set(fx, "absorb", 1.0f);
        set(fx, "free_gain", k % 2 ? 0.5f : 0.6f);
    });
}
void BM_SoundDecay(benchmark::State& state) {
    runEffect<tolv::effects::SoundDecay>(state, 1, [](auto& fx, size_t k) {
        set(fx, "mode", uint32_t{tolv::effects::SoundDecay::DOTSOURCE});
        set(fx, "dist", k % 2 ? 2.0f : 2.5f);
        set(fx, "min_db", -96.0f);
    });
}
// Both gains move every block, left up while right goes down and back.
void BM_Nearfield(benchmark::State& state) {
    runEffect<tolv::effects::Nearfield>(state, 1, [](auto& fx, size_t k) {
        set(fx, "left_gain", k % 2 ? 0.5f : 0.6f);
        set(fx, "right_gain", k % 2 ? 0.3f : 0.2f);
    });
}

BENCHMARK(BM_MonoGain);
BENCHMARK(BM_StereoGain);
BENCHMARK(BM_DirectivityEq);
BENCHMARK(BM_OcclusionFrequencyDependent);
BENCHMARK(BM_OcclusionFrequencyFree);
BENCHMARK(BM_SoundDecay);
BENCHMARK(BM_Nearfield);

}  // namespace
