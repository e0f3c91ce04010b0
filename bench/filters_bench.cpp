// Per-block cost of the elementary filters and the classic reverb: one 1024-sample mono block at 48 kHz.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "basic/filter_node.h"
#include "effects/reverb_classic.h"
#include "filters/biquad_filter.h"
#include "filters/biquad_lanes.h"
#include "filters/biquad_lanes_wide.h"
#include "filters/delay_mono.h"
#include "filters/drc.h"
#include "utility/rvb/reverb_param_presets.h"

namespace {

// Shared by the source frame and the items count, so the two always agree.
constexpr size_t kBlock = 1024;

// Hands the same noise-like block to the element under test every time.
class Source : public tolv::basic::FilterNode {
public:
    // One channel at 48000 Hz; the index is squared modulo 977 before the sine to scramble the
    // phase (i = 40 gives 1600 mod 977 = 623), keeping samples within ±0.5.
    Source() : FilterNode("source") {
        auto frame = tolv::basic::Frame::create(1, 48000, kBlock);
        for (size_t i = 0; i < kBlock; ++i) frame->getRaw()[i] = 0.5f * std::sin(0.37f * float(i * i % 977));
        // The frame is built once; process_ and bypass_ hand back this same pointer, so the source
        // adds no per-block generation or allocation and every block sees the same input.
        outputBuffer_ = frame;
    }
    // The source takes and reports no parameters, and reset does nothing but succeed.
    size_t setParam(const std::string&, const void*, size_t) override { return 0; }
    size_t getParam(const std::string&, void*) const override { return 0; }
    bool reset() override { return true; }

protected:
    std::shared_ptr<const tolv::basic::Frame> process_() override { return outputBuffer_; }
    std::shared_ptr<const tolv::basic::Frame> bypass_() override { return outputBuffer_; }
};

template <class Element>
void runBlocks(benchmark::State& state, const std::shared_ptr<Element>& element) {
    auto source = std::make_shared<Source>();
    source->connect(element);
    // Each iteration times one process() call on the element connected after the source.
    for (auto _ : state) benchmark::DoNotOptimize(element->process());
    // Items are samples, so items per second read as samples per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void BM_BiQuadSteady(benchmark::State& state) {
    auto f = std::make_shared<tolv::filters::BiQuadFilter>("eq");
    f->setSampleRate(48000);
    // Designed once before the loop, so only steady filtering is timed; 0.7071 ≈ 1/√2.
    f->setLP(0.0f, 2000.0f, 0.7071f);
    runBlocks(state, f);
}
BENCHMARK(BM_BiQuadSteady);

void BM_BiQuadRamp(benchmark::State& state) {
    auto f = std::make_shared<tolv::filters::BiQuadFilter>("eq");
    f->setSampleRate(48000);
    // Its own loop instead of runBlocks, because setLP must run between blocks.
    auto source = std::make_shared<Source>();
    source->connect(f);
    bool high = false;
    for (auto _ : state) {
        // Alternating 2000 and 4000 Hz keeps each design different from the one before it.
        f->setLP(0.0f, high ? 4000.0f : 2000.0f, 0.7071f);  // a new design before every block
        high = !high;
        benchmark::DoNotOptimize(f->process());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_BiQuadRamp);

// Four or eight biquads of as many sources side by side, their coefficients moving across the block as a moving
// source's filters' do (or held), per 1024-sample block: in 4-lane vectors, or eight in one 256-bit vector (wide).
void BM_BiquadLanes(benchmark::State& state) {
    const bool moving = state.range(0) != 0;
    const size_t count = static_cast<size_t>(state.range(1));
    const bool wide = state.range(2) != 0;
    // The wide runs are skipped, not failed, where 256-bit vectors are not available.
    if (wide && !tolv::filters::wide::available()) {
        state.SkipWithError("no 256-bit vectors on this processor");
        return;
    }
    constexpr size_t kLength = 1024;
    std::vector<std::vector<float>> x(count, std::vector<float>(kLength, 0.1f)), y(count, std::vector<float>(kLength));
    std::vector<tolv::filters::BiquadLane> lanes(count);
    for (size_t k = 0; k < count; ++k) {
        lanes[k].last = {-1.2f, 0.5f, 0.3f, 0.1f, 0.05f};
        // When moving, `next` differs from `last`, so the coefficients change across the block;
        // held lanes copy `last` and are flagged steady.
        lanes[k].next = moving ? std::array<float, 5>{-1.1f, 0.45f, 0.31f, 0.12f, 0.04f} : lanes[k].last;
        lanes[k].steady = !moving;
        // The lanes keep raw pointers into x and y, which must outlive them and must not be
        // resized.
        lanes[k].x = x[k].data();
        lanes[k].y = y[k].data();
    }
    for (auto _ : state) {
        if (wide)
            tolv::filters::wide::runBiquadLanes(lanes.data(), count, kLength);
        else
            tolv::filters::runBiquadLanes<tolv::simd::Native>(lanes.data(), count, kLength);
        // Only y[0] is named here; ClobberMemory makes the writes to every lane's output count as
        // observable.
        benchmark::DoNotOptimize(y[0].data());
        benchmark::ClobberMemory();
    }
    // count·1024 samples per call, e.g. 8192 for eight filters.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count * kLength));
}
// Four runs: held or moving, with 4 or 8 filters, on 4-lane vectors.
BENCHMARK(BM_BiquadLanes)->ArgNames({"moving", "filters", "wide"})->ArgsProduct({{0, 1}, {4, 8}, {0}});
// Two runs: held or moving, with eight filters in the 256-bit vector.
BENCHMARK(BM_BiquadLanes)->ArgNames({"moving", "filters", "wide"})->ArgsProduct({{0, 1}, {8}, {1}});

void BM_DelayMono(benchmark::State& state) {
    auto d = std::make_shared<tolv::filters::DelayMono>("delay");
    const int32_t delay = 512;
    // 512 samples, half a block; 4 is the byte size of the int32_t passed.
    d->setParam("delay_samples", &delay, 4);
    runBlocks(state, d);
}
BENCHMARK(BM_DelayMono);

void BM_Drc(benchmark::State& state) {
    // Runs with the element's default parameters.
    runBlocks(state, std::make_shared<tolv::filters::Drc>("drc"));
}
BENCHMARK(BM_Drc);

void BM_ReverbClassic(benchmark::State& state) {
    auto r = std::make_shared<tolv::effects::ReverbClassic>("rvb");
    // The preset is set before the first block, so every timed block uses the auditorium settings.
    r->setPreset(tolv::util::rvb::AUDITORIUM);
    runBlocks(state, r);
}
BENCHMARK(BM_ReverbClassic);

}  // namespace
