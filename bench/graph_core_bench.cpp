// Per-block cost of the graph core: one per-object stage running a gain filter for several objects, and the
// cross-fading and re-blocking paths, on 1024-sample blocks; and the hand-over alone, a stage whose elements only
// pass their frames on, for as many objects as an engine runs, with a second thread alive so that reference counts
// are atomic as in a host; and both, the hand-over and an effect around an inner node, reached from a cold cache.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "basic/bufferx_signal_path.h"
#include "basic/fade_signal_path.h"
#include "effects/directivity_eq.h"
#include "effects/mono_gain.h"
#include "filters/gain_filter.h"
#include "proc/audio_effect.h"

namespace {

using tolv::basic::Frame;
using tolv::proc::FrameMap;

constexpr size_t kLength = 1024;

FrameMap monoBlocks(int objects, size_t length = kLength) {
    FrameMap frames;
    for (int id = 0; id < objects; ++id) {
        auto f = Frame::create(1, 48000, length);
        std::fill(f->getRaw().begin(), f->getRaw().end(), 0.25f);
        frames[id] = f;
    }
    return frames;
}

template <typename T>
class Stage : public tolv::proc::AudioEffect<T, 10> {
public:
    using tolv::proc::AudioEffect<T, 10>::getPath;
};

void BM_GainStage(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    Stage<tolv::filters::GainFilter> stage;
    const FrameMap frames = monoBlocks(objects);
    const float gain = 0.5f;
    for (int id = 0; id < objects; ++id) stage.getPath(id).setParam("gain", &gain, sizeof gain);
    for (auto _ : state) {
        stage.process(frames, nullptr);
        benchmark::DoNotOptimize(stage.getOutput());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * objects * static_cast<int64_t>(kLength));
}
BENCHMARK(BM_GainStage)->Arg(1)->Arg(10)->Arg(32);

// A thread that waits, from construction to destruction, so that the process is not single-threaded.
class SecondThread {
public:
    SecondThread()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              done_.wait(lock, [this] { return stop_; });
          }) {}
    ~SecondThread() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    SecondThread(const SecondThread&) = delete;
    SecondThread& operator=(const SecondThread&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool stop_ = false;
    std::thread thread_;
};

// Every element bypassed: a block costs only taking each object's frame in and publishing what the element hands on.
// As in an engine, each block brings other frames than the block before.
void BM_HandOverStage(benchmark::State& state) {
    const int objects = static_cast<int>(state.range(0));
    const SecondThread host;
    Stage<tolv::filters::GainFilter> stage;
    const FrameMap blocks[2] = {monoBlocks(objects, 256), monoBlocks(objects, 256)};
    for (int id = 0; id < objects; ++id) stage.getPath(id).setBypassed(true);
    size_t block = 0;
    for (auto _ : state) {
        stage.process(blocks[block], nullptr);
        block = 1 - block;
        benchmark::DoNotOptimize(stage.getOutput());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * objects);
}
BENCHMARK(BM_HandOverStage)->Arg(64)->Arg(256);

// Other work between blocks (the rest of the chain, the host's own) leaves the stage's objects out of the cache.
// Writing 8 MB (four times a core's L2 cache) between blocks, outside the timing, shows the cost of reaching them.
class CacheFlusher {
public:
    void flush() {
        for (size_t i = 0; i < bytes_.size(); i += 64) bytes_[i] = static_cast<char>(bytes_[i] + 1);
        benchmark::DoNotOptimize(bytes_.data());
    }

private:
    std::vector<char> bytes_ = std::vector<char>(size_t{8} << 20);
};

// A stage of `T` for every object, 256-sample blocks of other frames each time, reached from a cold cache with a
// second thread alive. `setUp` readies each object's path.
template <typename T, typename SetUp>
void runColdStage(benchmark::State& state, SetUp setUp) {
    const int objects = static_cast<int>(state.range(0));
    const SecondThread host;
    Stage<T> stage;
    const FrameMap blocks[2] = {monoBlocks(objects, 256), monoBlocks(objects, 256)};
    for (int id = 0; id < objects; ++id) setUp(stage.getPath(id));
    CacheFlusher flusher;
    size_t block = 0;
    for (auto _ : state) {
        state.PauseTiming();
        flusher.flush();
        state.ResumeTiming();
        stage.process(blocks[block], nullptr);
        block = 1 - block;
        benchmark::DoNotOptimize(stage.getOutput());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * objects);
}

void BM_HandOverStageColdCache(benchmark::State& state) {
    runColdStage<tolv::filters::GainFilter>(state, [](auto& path) { path.setBypassed(true); });
}
BENCHMARK(BM_HandOverStageColdCache)->Arg(64)->Arg(256);

// An effect built around an inner node, processing: the inner path's hand-over of each block.
void BM_MonoGainStageColdCache(benchmark::State& state) {
    runColdStage<tolv::effects::MonoGain>(state, [](auto& path) {
        const float gain = 0.5f;
        path.setParam("gain", &gain, sizeof gain);
    });
}
BENCHMARK(BM_MonoGainStageColdCache)->Arg(64)->Arg(256);

// An effect that publishes its inner node's own frame: a low-pass around a biquad.
void BM_DirectivityEqStageColdCache(benchmark::State& state) {
    runColdStage<tolv::effects::DirectivityEq>(state, [](auto& path) {
        path.setSampleRate(48000);
        const float frequency = 2000.0f;
        path.setParam("lpf_freq", &frequency, sizeof frequency);
    });
}
BENCHMARK(BM_DirectivityEqStageColdCache)->Arg(64)->Arg(256);

void BM_FadePathSteadyOn(benchmark::State& state) {
    Stage<tolv::basic::FadeSignalPath<tolv::filters::GainFilter>> stage;
    const FrameMap frames = monoBlocks(1);
    const float gain = 0.5f;
    stage.getPath(0).setParam("gain", &gain, sizeof gain);
    for (auto _ : state) {
        stage.process(frames, nullptr);
        benchmark::DoNotOptimize(stage.getOutput());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLength));
}
BENCHMARK(BM_FadePathSteadyOn);

void BM_ReblockingPathWholeBlocks(benchmark::State& state) {
    Stage<tolv::basic::BufferXSignalPath<tolv::filters::GainFilter, 256, 2>> stage;
    const FrameMap frames = monoBlocks(1);
    auto& path = stage.getPath(0);
    const float gain = 0.5f;
    const uint64_t length = kLength;
    path.setParam("gain", &gain, sizeof gain);
    path.setParam("change_process_length", &length, sizeof length);
    for (auto _ : state) {
        stage.process(frames, nullptr);
        benchmark::DoNotOptimize(stage.getOutput());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLength));
}
BENCHMARK(BM_ReblockingPathWholeBlocks);

}  // namespace
