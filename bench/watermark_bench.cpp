// One 1024-sample stereo block at 48 kHz through the watermark filter (four frames of 256), past the 40-frame
// warm-up so that every frame carries a chip; and the two encoders on one spectrum of 256 bins.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basic/frame.h"
#include "filters/watermark.h"
#include "frame_source.h"
#include "utility/watermark/qim_encoder.h"
#include "utility/watermark/svd_encoder.h"

namespace {

using tolv::basic::Frame;

using tolv::test::FrameSource;

std::vector<float> noise(size_t count, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, 0.1f);
    std::vector<float> v(count);
    for (float& x : v) x = dist(rng);
    return v;
}

void BM_WatermarkStereoBlock48k(benchmark::State& state) {
    auto source = std::make_shared<FrameSource>();
    auto filter = std::make_shared<tolv::filters::Watermark>("watermark");
    source->connect(filter);
    const std::string text = "ZENTARO1";
    filter->setParam("code", &text, sizeof(text));
    auto block = Frame::create(2, 48000, 1024);
    block->setRaw(noise(2048, 1));
    source->set(block);
    for (int i = 0; i < 12; ++i) filter->process();  // past the warm-up
    for (auto _ : state) {
        auto out = filter->process();
        benchmark::DoNotOptimize(out->getRaw().data());
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_WatermarkStereoBlock48k);

template <typename Encoder>
void BM_EncodeOneSpectrum(benchmark::State& state) {
    const Encoder encoder;
    const auto spectrum = noise(256, 2);
    float chip = 1.0f;
    for (auto _ : state) {
        auto s = spectrum;
        encoder.encode(s, chip);
        chip = -chip;
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_EncodeOneSpectrum<tolv::util::wm::QimEncoder>);
BENCHMARK(BM_EncodeOneSpectrum<tolv::util::wm::SvdEncoder>);

}  // namespace
