// Wall time of one decode of a one-minute stereo recording at 44.1, 48 and 96 kHz: marked by the engine's watermark
// filter and searched with its own text (found at the file's own rate), unmarked, and marked but searched with
// another text (every candidate rate is tried for the last two); with one worker thread and with one per hardware
// thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "decoder_library/watermarked_audio.h"
#include "entry/decode_entry.h"
#include "entry/decode_threads.h"

namespace {

constexpr size_t kSeconds = 60;
constexpr const char* kText = "A1";
// Shares no character with the marked text and fills all eight symbols, so no padding matches either.
constexpr const char* kWrongText = "QWERTYUIOP";

enum Case : int64_t { kMarked = 0, kUnmarked = 1, kWrongTextCase = 2 };

// Processor seconds of the whole process (all threads) so far: with one worker, what the decode costs on one core
// however busy the machine is.
double processorSeconds() {
    struct rusage use {};
    ::getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
}

// The recordings are made once per process and removed at exit.
class Recordings {
public:
    ~Recordings() {
        for (const auto& [key, path] : paths_) std::remove(path.c_str());
    }
    const std::string& get(uint32_t rate, bool marked) {
        const auto key = std::make_pair(rate, marked);
        auto it = paths_.find(key);
        if (it != paths_.end()) return it->second;
        const size_t frames = kSeconds * rate / 1024 * 1024;
        std::vector<float> stereo = kestrum::test::musicLike(frames, rate, 99);
        if (marked) stereo = kestrum::test::watermarkStereo(stereo, rate, kText);
        const std::string path = "/tmp/kestrum_bench_" + std::to_string(::getpid()) + "_" + std::to_string(rate) +
                                 (marked ? "_marked" : "_plain") + ".wav";
        kestrum::test::writeBytes(path, kestrum::test::pcm16WavFromFloat(stereo, 2, rate));
        return paths_.emplace(key, path).first->second;
    }

private:
    std::map<std::pair<uint32_t, bool>, std::string> paths_;
};

Recordings& recordings() {
    static Recordings r;
    return r;
}

void BM_StartDecode(benchmark::State& state) {
    const auto which = static_cast<Case>(state.range(0));
    const auto rate = static_cast<uint32_t>(state.range(1));
    const auto threads = static_cast<unsigned>(state.range(2));  // 0: one per hardware thread
    kestrum::setDecodeThreads(threads);
    const std::string& path = recordings().get(rate, which != kUnmarked);
    const char* text = which == kWrongTextCase ? kWrongText : kText;
    const int expected = which == kMarked ? 1 : 0;
    for (auto _ : state) {
        // The decoder's trace would drown the report: standard output is parked on /dev/null meanwhile.
        std::fflush(stdout);
        const int saved = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        float seconds = 0.0f;
        const double cpuBefore = processorSeconds();
        const int code = kestrum::decodeEntry(text, path.c_str(), &seconds);
        state.counters["cpu_s"] = processorSeconds() - cpuBefore;
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        ::close(null);
        if (code != expected) state.SkipWithError("unexpected result code");
        state.counters["reported_s"] = seconds;
    }
    kestrum::setDecodeThreads(0);
    state.counters["threads"] = kestrum::decodeThreads();
    static const char* const names[] = {"marked", "unmarked", "wrong_text"};
    state.SetLabel(std::string(names[which]) + " " + std::to_string(rate) + " Hz, " +
                   (threads == 0 ? "all threads" : std::to_string(threads) + " thread"));
}

void cases(benchmark::internal::Benchmark* b) {
    for (int64_t which : {kMarked, kUnmarked, kWrongTextCase}) {
        for (int64_t rate : {44100, 48000, 96000}) {
            for (int64_t threads : {1, 0}) b->Args({which, rate, threads});
        }
    }
}
BENCHMARK(BM_StartDecode)->Apply(cases)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
