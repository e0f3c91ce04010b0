// The mixing helpers, vector backend against scalar backend, on 1024-float blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "basic/simd_util_kernels.h"

namespace {

constexpr size_t kLength = 1024;

template <class B>
void BM_Mix(benchmark::State& state) {
    // `out` is never read back, so DoNotOptimize and ClobberMemory below keep the helper's stores
    // from being dropped.
    std::vector<float> out(kLength, 0.5f), in(kLength, 0.25f);
    for (auto _ : state) {
        tolv::basic::kernels::mix<B>(out.data(), in.data(), kLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

template <class B>
void BM_DownmixStereo(benchmark::State& state) {
    // Two input floats for each output float: 2048 in, 1024 out.
    std::vector<float> out(kLength), in(2 * kLength, 0.25f);
    for (auto _ : state) {
        tolv::basic::kernels::downmixStereo<B>(out.data(), in.data(), kLength);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLength));
}

template <class B>
void BM_ScalarMultiple(benchmark::State& state) {
    // One output block per weight: 16 × 1024 floats, and 16384 items counted per iteration.
    std::vector<float> in(kLength, 0.25f), weights(16, 0.5f), out(kLength * weights.size());
    for (auto _ : state) {
        tolv::basic::kernels::scalarMultiple<B>(out.data(), in.data(), weights.data(), kLength, weights.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLength * weights.size()));
}

// The ambisonic mixer's load: 256 sources' third-order blocks of 256 samples (4 MiB together, beyond the nearest
// caches) summed into one block, one input per pass (range 1) or four per pass (range 4).
template <class B>
void BM_MixCrowd(benchmark::State& state) {
    // Only 1 or 4 are run: `ptrs` has four slots, and 256 sources divide evenly by both, so `s +
    // k` stays below kSources.
    const size_t perPass = static_cast<size_t>(state.range(0));
    constexpr size_t kSources = 256;
    // Sixteen channels of 256 samples: 4096 floats, so 256 sources hold 256 × 4096 × 4 bytes = 4
    // MiB.
    constexpr size_t kBlock = 16 * 256;
    std::vector<std::vector<float>> inputs(kSources, std::vector<float>(kBlock, 0.25f));
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        // Clearing the sum is inside the timing, and it is the same for both ranges.
        std::fill(out.begin(), out.end(), 0.0f);
        for (size_t s = 0; s < kSources; s += perPass) {
            const float* ptrs[4] = {};
            for (size_t k = 0; k < perPass; ++k) ptrs[k] = inputs[s + k].data();
            // With one input per pass the two-operand helper is used, so range 1 measures 256
            // separate passes over `out`.
            if (perPass == 1) {
                tolv::basic::kernels::mix<B>(out.data(), ptrs[0], kBlock);
            } else {
                tolv::basic::kernels::mixSeveral<B>(out.data(), ptrs, perPass, kBlock);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Every source's every float counts as one item: 256 × 4096 = 1048576 per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSources * kBlock));
}

using tolv::simd::Native;
using tolv::simd::Scalar;
BENCHMARK_TEMPLATE(BM_Mix, Scalar);
BENCHMARK_TEMPLATE(BM_Mix, Native);
// The crowd case runs only on the vector backend, with results in microseconds.
BENCHMARK_TEMPLATE(BM_MixCrowd, Native)->ArgName("per_pass")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_DownmixStereo, Scalar);
BENCHMARK_TEMPLATE(BM_DownmixStereo, Native);
BENCHMARK_TEMPLATE(BM_ScalarMultiple, Scalar);
BENCHMARK_TEMPLATE(BM_ScalarMultiple, Native);

}  // namespace
