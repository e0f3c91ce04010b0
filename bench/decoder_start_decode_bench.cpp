// Decode time of a one-minute 48 kHz stereo recording: marked by the engine's watermark filter it is found at the
// file's own rate; without a watermark every candidate rate is tried.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "entry/decode_entry.h"
#include "watermark_stream.h"

namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kSeconds = 60;

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A music-like stereo signal: a few detuned partials under a slow envelope plus a little noise.
std::vector<float> musicLike(size_t frames) {
    std::vector<float> out(2 * frames);
    uint32_t state = 99;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double env = 0.6 + 0.4 * std::sin(2.0 * M_PI * 0.25 * t);
        double v = 0.0;
        for (double f : {220.0, 277.2, 329.6, 440.0, 1318.5}) v += std::sin(2.0 * M_PI * f * t) / 6.0;
        state = state * 1664525u + 1013904223u;
        const double n = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.05;
        out[2 * i] = static_cast<float>(env * v + n);
        out[2 * i + 1] = static_cast<float>(env * v * 0.8 - n);
    }
    return out;
}

std::string writeWav(const std::vector<float>& stereo, const std::string& name) {
    std::vector<uint8_t> b;
    const uint32_t dataBytes = static_cast<uint32_t>(stereo.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, kRate);
    put32(b, kRate * 4);
    put16(b, 4);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataBytes);
    for (float s : stereo) {
        const float c = std::fmax(-1.0f, std::fmin(1.0f, s));
        put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(c * 32767.0f))));
    }
    const std::string path = "/tmp/" + name + "_" + std::to_string(::getpid()) + ".wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    return path;
}

void runDecode(benchmark::State& state, const std::string& path, int expected) {
    for (auto _ : state) {
        // The decoder's trace would drown the report: standard output is parked on /dev/null meanwhile.
        std::fflush(stdout);
        const int saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        float seconds = 0.0f;
        const int code = kestrum::decodeEntry("A1", path.c_str(), &seconds);
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        ::close(null);
        if (code != expected) state.SkipWithError("unexpected result code");
        state.counters["processor_s"] = seconds;
    }
    std::remove(path.c_str());
}

void BM_StartDecodeWithWatermark(benchmark::State& state) {
    const auto marked = tolv::test::watermarkStereo(musicLike(kRate * kSeconds), kRate, "A1");
    runDecode(state, writeWav(marked, "kestrum_bench_marked"), 1);
}
BENCHMARK(BM_StartDecodeWithWatermark)->Unit(benchmark::kSecond)->Iterations(1);

void BM_StartDecodeWithoutWatermark(benchmark::State& state) {
    runDecode(state, writeWav(musicLike(kRate * kSeconds), "kestrum_bench_plain"), 0);
}
BENCHMARK(BM_StartDecodeWithoutWatermark)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
