// The ambisonic encoder per source and block, and the binaural decoder for one 1024-sample block at 48 kHz: as
// built (spectra of all channels summed per ear, one inverse transform per ear and step) and the per-channel,
// per-ear overlap-save method it replaces (two fast convolutions per channel and step).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "codec/ambisonic_encoder.h"
#include "codec/ambisonic_she_hrft.h"
#include "codec/ambisonic_she_hrtf_params.h"
#include "filters/constant_output.h"
#include "utility/fft/simd_fft.h"

namespace {

using tolv::basic::Frame;

std::shared_ptr<Frame> noiseFrame(size_t channels, size_t n) {
    auto f = Frame::create(channels, 48000, n);
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (float& x : f->getRaw()) x = d(gen);
    return f;
}

void BM_EncoderBlock(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const bool moving = state.range(1) != 0;
    auto input = std::make_shared<tolv::filters::ConstantOutput>("input", noiseFrame(1, n));
    auto enc = std::make_shared<tolv::codec::AmbisonicEncoder>("enc");
    input->connect(enc);
    float theta = 30.0f, phi = 10.0f;
    enc->setParam("phi", &phi, 4);
    for (auto _ : state) {
        if (moving) theta = theta >= 359.0f ? 0.0f : theta + 1.0f;
        enc->setParam("theta", &theta, 4);
        benchmark::DoNotOptimize(enc->process());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_EncoderBlock)
    ->ArgNames({"n", "moving"})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Args({1024, 0})
    ->Args({1024, 1});

// A crowd of encoders, each with its own output frame, all of them beyond the nearest caches together, as the
// engine runs them: every source drifts by a fraction of a degree per block (most blocks keep the gains of their
// direction cell, some cross into the next) or by a degree and a half (every block ramps).
void BM_EncoderCrowd(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const size_t sources = static_cast<size_t>(state.range(1));
    // Degrees per block: 0.15 keeps most blocks in their direction cell, 1.5 ramps every block.
    const float drift = static_cast<float>(state.range(2)) / 100.0f;
    std::vector<std::shared_ptr<tolv::filters::ConstantOutput>> inputs;
    std::vector<std::shared_ptr<tolv::codec::AmbisonicEncoder>> encoders;
    std::vector<float> thetas;
    for (size_t s = 0; s < sources; ++s) {
        inputs.push_back(std::make_shared<tolv::filters::ConstantOutput>("input", noiseFrame(1, n)));
        encoders.push_back(std::make_shared<tolv::codec::AmbisonicEncoder>("enc"));
        inputs.back()->connect(encoders.back());
        const float phi = 5.0f;
        encoders.back()->setParam("phi", &phi, 4);
        thetas.push_back(static_cast<float>(s) * 360.0f / static_cast<float>(sources));
    }
    for (auto _ : state) {
        for (size_t s = 0; s < sources; ++s) {
            thetas[s] = thetas[s] >= 359.0f ? 0.0f : thetas[s] + drift;
            encoders[s]->setParam("theta", &thetas[s], 4);
            benchmark::DoNotOptimize(encoders[s]->process());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n * sources));
}
BENCHMARK(BM_EncoderCrowd)
    ->ArgNames({"n", "sources", "centidegrees"})
    ->ArgsProduct({{256}, {256}, {15, 150}})
    ->ArgsProduct({{1024}, {64}, {15, 150}})
    ->Unit(benchmark::kMicrosecond);

void BM_DecoderBlock(benchmark::State& state) {
    const size_t n = 1024;
    auto input = std::make_shared<tolv::filters::ConstantOutput>("input", noiseFrame(16, n));
    auto dec = std::make_shared<tolv::codec::AmbisonicShe>("dec");
    input->connect(dec);
    uint32_t headset = static_cast<uint32_t>(state.range(0));
    dec->setParam("headset_model", &headset, 4);
    for (auto _ : state) benchmark::DoNotOptimize(dec->process());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_DecoderBlock)->ArgName("headset")->Arg(0)->Arg(1);

// The overlap-save method per channel and ear, for comparison.
void BM_DecoderBlockPerChannelConvolution(benchmark::State& state) {
    const size_t n = 1024, b = 256;
    const auto in = noiseFrame(16, n);
    std::vector<std::vector<float>> specL, specR, history(16, std::vector<float>(b, 0.0f));
    tolv::codec::AmbisonicSheParams::getDecodeFilter(0, 48000, specL, specR);
    tolv::util::fft::SimdFft fft;
    fft.setSize(2 * b);
    std::vector<float> window(2 * b), yl(b), yr(b), left(n), right(n);
    for (auto _ : state) {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        for (size_t c = 0; c < 16; ++c) {
            std::copy(history[c].begin(), history[c].end(), window.begin());
            for (size_t p = 0; p < n / b; ++p) {
                std::copy_n(in->getRaw().data() + c * n + p * b, b, window.begin() + b);
                fft.fastConvFilterFreq(window.data(), specL[c].data(), yl.data());
                fft.fastConvFilterFreq(window.data(), specR[c].data(), yr.data());
                std::copy(window.begin() + b, window.end(), window.begin());
                for (size_t i = 0; i < b; ++i) left[p * b + i] += yl[i], right[p * b + i] += yr[i];
            }
            std::copy(window.begin(), window.begin() + b, history[c].begin());
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_DecoderBlockPerChannelConvolution);

}  // namespace
