// The FFT kernels: real forward and backward transforms in single and double precision (internal order, caller's
// work buffer, 64-byte-aligned buffers), the spectrum product and the overlap-save block of SimdFft. The "MFlops"
// counter is the customary 2.5·N·log2(N) operations per real transform divided by the time, for comparing
// lengths and machines.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "resampler/sfft_double.h"
#include "utility/fft/fourier_simd.h"
#include "utility/fft/simd_fft.h"

namespace {

// Kernel maps a sample type onto the matching setup, aligned allocation and transform calls, so
// BM_RealTransform is written once for float and double; any other T fails to compile on the
// incomplete primary template.
template <class T>
struct Kernel;

template <>
struct Kernel<float> {
    using Setup = SFFT_Setup;
    static Setup* make(int n) { return sfft_new_setup(n, SFFT_REAL); }
    static void destroy(Setup* s) { sfft_destroy_setup(s); }
    static void* alloc(size_t b) { return sfft_aligned_malloc(b); }
    static void release(void* p) { sfft_aligned_free(p); }
    static void run(Setup* s, const float* in, float* out, float* work, sfft_direction_t d) {
        sfft_transform(s, in, out, work, d);
    }
};

template <>
struct Kernel<double> {
    using Setup = SFFT_DoubleSetup;
    static Setup* make(int n) { return sfft_double_new_setup(n, SFFT_REAL); }
    static void destroy(Setup* s) { sfft_double_destroy_setup(s); }
    static void* alloc(size_t b) { return sfft_double_aligned_malloc(b); }
    static void release(void* p) { sfft_double_aligned_free(p); }
    static void run(Setup* s, const double* in, double* out, double* work, sfft_direction_t d) {
        sfft_double_transform(s, in, out, work, d);
    }
};

// The counter holds millions of operations per call, and kIsIterationInvariantRate multiplies it
// by the iterations and divides by the time; for n = 1024 that is 2.5·1024·10 = 25600 operations,
// so 1 µs per transform reads as 25600 MFlops.
void setFlops(benchmark::State& state, int n) {
    state.counters["MFlops"] = benchmark::Counter(2.5 * n * std::log2(static_cast<double>(n)) * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// Each iteration runs one transform of the same input into `out`, so every timed call does
// identical work; `in` is only read. The setup and the three aligned buffers are made once outside
// the loop, so their cost stays out of the timing.
template <class T, sfft_direction_t Dir>
void BM_RealTransform(benchmark::State& state) {
    using K = Kernel<T>;
    const int n = static_cast<int>(state.range(0));
    typename K::Setup* s = K::make(n);
    // Each buffer holds n values of T, n·sizeof(T) bytes: a real transform of n samples reads and
    // writes n values.
    T* in = static_cast<T*>(K::alloc(n * sizeof(T)));
    T* out = static_cast<T*>(K::alloc(n * sizeof(T)));
    T* work = static_cast<T*>(K::alloc(n * sizeof(T)));
    // A sine plus a small period-7 step pattern, written once before the loop.
    for (int i = 0; i < n; ++i) in[i] = static_cast<T>(std::sin(0.1 * i) + 0.01 * (i % 7));
    for (auto _ : state) {
        K::run(s, in, out, work, Dir);
        benchmark::DoNotOptimize(out);
        // DoNotOptimize only covers the pointer; ClobberMemory makes the writes into `out` count
        // as observable, so the transform cannot be dropped.
        benchmark::ClobberMemory();
    }
    // Set after the loop, once the run is over; the rate is computed from the per-iteration value.
    setFlops(state, n);
    K::release(in);
    K::release(out);
    K::release(work);
    K::destroy(s);
}

void BM_SpectrumProduct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SFFT_Setup* s = sfft_new_setup(n, SFFT_REAL);
    std::vector<float> a(n, 0.5f), b(n, 0.25f), ab(n, 0.0f);
    for (auto _ : state) {
        sfft_zconvolve_accumulate(s, a.data(), b.data(), ab.data(), 1.0f / n);
        benchmark::DoNotOptimize(ab.data());
        benchmark::ClobberMemory();
    }
    // n real values pack n/2 complex bins, so items count bins per call, e.g. 512 for n = 1024.
    state.SetItemsProcessed(state.iterations() * n / 2);
    sfft_destroy_setup(s);
}

// One overlap-save block: forward transform, spectrum product, backward transform, N/2 samples out.
void BM_FastConvFilterFreq(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    tolv::util::fft::SimdFft fft;
    fft.setSize(n);
    // `y` holds n/2 samples, the output of one overlap-save block.
    std::vector<float> input(n), filter(n, 0.0f), spectrum(n), y(n / 2);
    for (size_t i = 0; i < n; ++i) input[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    // The first n/2 taps are 1, 1/2, 1/3, … and the rest stay zero, so the filter fits the n-point
    // block; its spectrum is made once before the loop, so only the per-block work is timed.
    for (size_t i = 0; i < n / 2; ++i) filter[i] = 1.0f / static_cast<float>(i + 1);
    fft.realFFT(filter.data(), spectrum.data());
    for (auto _ : state) {
        fft.fastConvFilterFreq(input.data(), spectrum.data(), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    // One item per output sample, e.g. 1024 per call for n = 2048.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (n / 2)));
}

// Powers of two from 64 to 4096 (seven lengths), then 96 = 3·32, 480 = 15·32 and 3840 = 15·256,
// lengths that are not powers of two.
void lengths(benchmark::internal::Benchmark* b) {
    for (int n = 64; n <= 4096; n *= 2) b->Arg(n);
    for (int n : {96, 480, 3840}) b->Arg(n);
}

// Name replaces the template's spelled-out name in the report; Apply registers one run per length.
BENCHMARK(BM_RealTransform<float, SFFT_FORWARD>)->Name("RealForward/float")->Apply(lengths);
BENCHMARK(BM_RealTransform<float, SFFT_BACKWARD>)->Name("RealBackward/float")->Apply(lengths);
BENCHMARK(BM_RealTransform<double, SFFT_FORWARD>)->Name("RealForward/double")->Apply(lengths);
BENCHMARK(BM_RealTransform<double, SFFT_BACKWARD>)->Name("RealBackward/double")->Apply(lengths);
BENCHMARK(BM_SpectrumProduct)->Name("SpectrumProduct/float")->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_FastConvFilterFreq)->Name("FastConvFilterFreq")->Arg(256)->Arg(1024)->Arg(2048);

}  // namespace
