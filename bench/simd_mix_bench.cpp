// The mixing helpers, vector backend against scalar backend, on 1024-float blocks.
#include <benchmark/benchmark.h>

#include <vector>

#include "basic/simd_util_kernels.h"

namespace {

constexpr size_t kLength = 1024;

template <class B>
void BM_Mix(benchmark::State& state) {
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
    std::vector<float> in(kLength, 0.25f), weights(16, 0.5f), out(kLength * weights.size());
    for (auto _ : state) {
        tolv::basic::kernels::scalarMultiple<B>(out.data(), in.data(), weights.data(), kLength, weights.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLength * weights.size()));
}

using tolv::simd::Native;
using tolv::simd::Scalar;
BENCHMARK_TEMPLATE(BM_Mix, Scalar);
BENCHMARK_TEMPLATE(BM_Mix, Native);
BENCHMARK_TEMPLATE(BM_DownmixStereo, Scalar);
BENCHMARK_TEMPLATE(BM_DownmixStereo, Native);
BENCHMARK_TEMPLATE(BM_ScalarMultiple, Scalar);
BENCHMARK_TEMPLATE(BM_ScalarMultiple, Native);

}  // namespace
