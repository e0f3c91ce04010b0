// What a block costs once a filter's input stops: the decaying tail of a biquad and of the classic reverb
// against a block with input. A tail that runs on through subnormal numbers costs many times an active block on
// most processors; the filters flush their state before it gets there, and the engine's block also runs with
// the processor's flush mode on (ScopedFlushDenormals). Each benchmark reports the mean block time; the tail
// benchmarks also report, against the mean active block of the same element, the mean tail block of the
// median iteration ("tail_over_active") and the slowest position in the tail, each position taken as its median
// over the iterations ("worst_over_active"): medians, so that blocks preempted by other processes do not count.
//
// Argument 0: the processor's flush mode off (the library's own flush only) or on (as inside the engine).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "basic/filter_node.h"
#include "block_source.h"
#include "effects/reverb_classic.h"
#include "filters/biquad_filter.h"
#include "utility/rvb/reverb_param_presets.h"
#include "utility/simd/denormals.h"

namespace {

constexpr size_t kBlock = 1024;
// Silent blocks timed after the input stops: the whole decay, through the range where subnormals would appear
// (the biquad's state leaves it within a few blocks, the bathroom reverb's within a few hundred).
constexpr size_t kBiquadTail = 48;
constexpr size_t kReverbTail = 600;

// A block with input, and a silent one.
struct Blocks {
    std::vector<float> loud = std::vector<float>(kBlock), silent = std::vector<float>(kBlock, 0.0f);
    Blocks() {
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (float& v : loud) v = d(gen);
    }
};
const Blocks kBlocks;

std::shared_ptr<tolv::basic::FilterNode> makeBiquad() {
    auto f = std::make_shared<tolv::filters::BiQuadFilter>("eq");
    f->setSampleRate(48000);
    // A shelf whose rounding keeps an unflushed tail circling among subnormal values for many blocks.
    f->setHS(6.0f, 200.0f, 0.9f);
    return f;
}

std::shared_ptr<tolv::basic::FilterNode> makeReverb() {
    auto r = std::make_shared<tolv::effects::ReverbClassic>("reverb");
    const int32_t preset = tolv::util::rvb::BATHROOM;
    r->setParam("preset", &preset, sizeof preset);
    return r;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double>& values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Mean time of a block with input, kept for the tail benchmarks' ratio.
double gActiveBiquad[2] = {0, 0};
double gActiveReverb[2] = {0, 0};

void activeBlocks(benchmark::State& state, std::shared_ptr<tolv::basic::FilterNode> element, double* mean) {
    auto source = std::make_shared<tolv::testing::BlockSource>();
    source->connect(element);
    source->push(kBlocks.loud);
    const bool flush = state.range(0) != 0;
    std::unique_ptr<tolv::simd::ScopedFlushDenormals> guard;
    if (flush) guard = std::make_unique<tolv::simd::ScopedFlushDenormals>();
    for (auto _ : state) benchmark::DoNotOptimize(element->process());
    const auto start = std::chrono::steady_clock::now();
    constexpr int kMeasure = 200;
    for (int i = 0; i < kMeasure; ++i) benchmark::DoNotOptimize(element->process());
    mean[flush] = seconds(start, std::chrono::steady_clock::now()) / kMeasure;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

// Each iteration: a fresh element gets one block with input (not timed), then `tail` silent blocks, each timed.
void tailBlocks(benchmark::State& state, std::shared_ptr<tolv::basic::FilterNode> (*make)(), size_t tail,
                const double* activeMean) {
    const bool flush = state.range(0) != 0;
    std::unique_ptr<tolv::simd::ScopedFlushDenormals> guard;
    if (flush) guard = std::make_unique<tolv::simd::ScopedFlushDenormals>();
    std::vector<std::vector<double>> byPosition(tail);
    std::vector<double> iterationMeans;
    for (auto _ : state) {
        auto element = make();
        auto source = std::make_shared<tolv::testing::BlockSource>();
        source->connect(element);
        source->push(kBlocks.loud);
        element->process();
        source->push(kBlocks.silent);
        double iteration = 0.0;
        for (size_t k = 0; k < tail; ++k) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(element->process());
            const double t = seconds(start, std::chrono::steady_clock::now());
            iteration += t;
            byPosition[k].push_back(t);
        }
        iterationMeans.push_back(iteration / static_cast<double>(tail));
        state.SetIterationTime(iterationMeans.back());
    }
    const double active = activeMean[flush];
    if (active > 0.0 && !iterationMeans.empty()) {
        double worst = 0.0;
        for (auto& times : byPosition) worst = std::max(worst, median(times));
        state.counters["tail_over_active"] = median(iterationMeans) / active;
        state.counters["worst_over_active"] = worst / active;
    }
}

void BM_BiquadActiveBlock(benchmark::State& state) { activeBlocks(state, makeBiquad(), gActiveBiquad); }
void BM_BiquadTailBlock(benchmark::State& state) { tailBlocks(state, makeBiquad, kBiquadTail, gActiveBiquad); }
void BM_ReverbActiveBlock(benchmark::State& state) { activeBlocks(state, makeReverb(), gActiveReverb); }
void BM_ReverbTailBlock(benchmark::State& state) { tailBlocks(state, makeReverb, kReverbTail, gActiveReverb); }

BENCHMARK(BM_BiquadActiveBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_BiquadTailBlock)->Arg(0)->Arg(1)->UseManualTime()->Iterations(300);
BENCHMARK(BM_ReverbActiveBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_ReverbTailBlock)->Arg(0)->Arg(1)->UseManualTime()->Iterations(30);

}  // namespace
