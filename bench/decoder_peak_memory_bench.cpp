// Peak memory of one decode of a large recording (16-bit stereo at 48 kHz, unmarked, so every candidate rate is
// tried), read from the process's high-water mark: the mark is reset after the recording has been written (which
// is done in pieces, so that writing it costs little memory), then one decode runs and the new mark is read.
//
// Counters: file_MiB, the recording's size; samples_MiB, what its samples take as floats; peak_MiB, the high-water
// mark during the decode; baseline_MiB, the resident set just before it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "entry/decode_entry.h"

namespace {

constexpr uint32_t kRate = 48000;

void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A canonical 16-bit stereo file of about `bytes` bytes, written one second at a time.
bool writeLargeWav(const std::string& path, uint64_t bytes) {
    const uint64_t frames = bytes / 4;
    const auto dataBytes = static_cast<uint32_t>(frames * 4);
    std::vector<uint8_t> b;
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
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    uint32_t state = 7;
    for (uint64_t start = 0; start < frames && out; start += kRate) {
        b.clear();
        const uint64_t n = std::min<uint64_t>(kRate, frames - start);
        for (uint64_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(start + i) / kRate;
            state = state * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.05;
            const double v = 0.3 * std::sin(2.0 * M_PI * 220.0 * t) * (0.6 + 0.4 * std::sin(0.5 * t)) + noise;
            const auto s = static_cast<int16_t>(std::lrint(v * 32767.0));
            put16(b, static_cast<uint16_t>(s));
            put16(b, static_cast<uint16_t>(static_cast<int16_t>(s / 2)));
        }
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    return static_cast<bool>(out);
}

// A field of /proc/self/status in MiB ("VmHWM", "VmRSS"), or -1.
double statusMiB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return -1.0;
}

bool resetHighWaterMark() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

void BM_PeakMemoryOfDecode(benchmark::State& state) {
    const uint64_t bytes = static_cast<uint64_t>(state.range(0)) << 20;
    const std::string path = "/tmp/kestrum_peak_" + std::to_string(::getpid()) + ".wav";
    if (!writeLargeWav(path, bytes)) {
        std::remove(path.c_str());
        state.SkipWithError("could not write the recording");
        return;
    }
    for (auto _ : state) {
        if (!resetHighWaterMark()) state.SkipWithError("the high-water mark cannot be reset");
        const double baseline = statusMiB("VmRSS");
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
        state.counters["code"] = code;
        state.counters["baseline_MiB"] = baseline;
        state.counters["peak_MiB"] = statusMiB("VmHWM");
    }
    state.counters["file_MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
    state.counters["samples_MiB"] = static_cast<double>(bytes / 2 * 4) / (1024.0 * 1024.0);
    std::remove(path.c_str());
}
BENCHMARK(BM_PeakMemoryOfDecode)->Arg(200)->Arg(1024)->Arg(2048)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
