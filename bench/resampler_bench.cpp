// Converting a 10 s mono excerpt the way the decoder library does: a fresh resampler per conversion (filters come
// from the process-wide cache after the first), fed in blocks of 1024 samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "resampler/dsp_resampler.h"

namespace {

void convertTenSeconds(benchmark::State& state) {
    const double from = static_cast<double>(state.range(0));
    const double to = static_cast<double>(state.range(1));
    // Ten seconds at the source rate: 44100 Hz gives 441000 input samples per conversion.
    const int total = static_cast<int>(10 * from);
    std::vector<double> source(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        source[i] = 0.4 * std::sin(2 * 3.14159265358979323846 * 997.0 * i / from) + 0.1 * std::sin(0.37 * i);
    std::vector<double> block(1024);
    for (auto _ : state) {
        // A new resampler for each conversion, so its construction is part of the timed cost.
        rsmp::DspResampler16 r(from, to, 1024);
        double sum = 0.0;
        long produced = 0;
        for (int pos = 0; pos < total; pos += 1024) {
            // The last block is shorter: 441000 = 430 × 1024 + 680, so it carries 680 samples.
            const int n = std::min(1024, total - pos);
            std::copy(source.begin() + pos, source.begin() + pos + n, block.begin());
            double* out = nullptr;
            // process points `out` at its own output and returns how many samples it holds, which
            // may be zero.
            const int got = r.process(block.data(), n, out);
            // Reading one output sample per block keeps the results in use.
            if (got > 0) sum += out[got - 1];
            produced += got;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(produced);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(total));
    // Ten seconds of audio per iteration as a rate gives how many times faster than real time the
    // conversion runs.
    state.counters["realtime_x"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK(convertTenSeconds)
    ->Args({44100, 48000})
    ->Args({48000, 44100})
    ->Args({96000, 44100})
    ->Args({8000, 48000})
    ->Args({192000, 8000})
    ->Args({11025, 192000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
