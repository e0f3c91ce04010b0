// The engine's cost beside OpenAL Soft rendering the same moving sources with HRTF and an EFX reverb, in one run
// on one thread: 48 kHz, N mono sources (16, 64, 256) that all move every block, frame lengths 256 and 1024.
//  - The engine: the scene of engine_bench_scene.h, every feature on (room, occluder, watermark).
//  - OpenAL Soft: a loopback device (stereo float output, HRTF on), one auxiliary slot with an EAX reverb, every
//    source playing its looped block of the same samples and sending to that slot; every block the listener's
//    sources move to the same places as the engine's, then the device renders one block.
// Each benchmark iteration is one round: a run of blocks through OpenAL, then the same number through the engine
// (interleaved, so that both see the same machine state). The time is the thread's CPU time of the blocks alone.
// A second host thread lives for the whole run, so that reference counts are atomic as they are in a real host.
//
// Counters (medians over the rounds): engine_pct and openal_pct, the load in percent of one core (CPU time of a
// block over its duration), and ratio = engine / OpenAL. The "traffic" variant streams through 32 MB of other
// memory between blocks (a game's work between two audio callbacks; not timed). The "features" benchmark gives
// the engine alone with every optional source feature off against all on.
#include <benchmark/benchmark.h>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine_bench_scene.h"

namespace {

using tavonuma::bench::kRate;
using tavonuma::bench::Scene;
using tavonuma::bench::threadCpuSeconds;

constexpr int kBlocksPerRound = 24;
constexpr int kRounds = 25;

// A host thread that waits for the whole run.
class IdleHostThread {
public:
    IdleHostThread()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              wake_.wait(lock, [this] { return stop_; });
          }) {}
    ~IdleHostThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// 32 MB of other work's memory, read and written between audio blocks.
class MemoryTraffic {
public:
    MemoryTraffic() : data_(32u << 20 >> 3, 1) {}
    void run() {
        uint64_t sum = 0;
        for (auto& x : data_) {
            sum += x;
            x = sum;
        }
        benchmark::DoNotOptimize(sum);
    }

private:
    std::vector<uint64_t> data_;
};

// OpenAL Soft on a loopback device: the same sources, moved as the engine's.
class OpenAlScene {
public:
    OpenAlScene(uint32_t frameLen, const Scene& engineScene, int sourceCount) : frameLen_(frameLen) {
        auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
            alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render_ = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (openLoopback == nullptr || render_ == nullptr) return;
        device_ = openLoopback(nullptr);
        if (device_ == nullptr) return;
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                                     ALC_STEREO_SOFT,
                                     ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY,
                                     static_cast<ALCint>(kRate),
                                     ALC_HRTF_SOFT,
                                     ALC_TRUE,
                                     ALC_MONO_SOURCES,
                                     sourceCount + 16,
                                     ALC_MAX_AUXILIARY_SENDS,
                                     1,
                                     0};
        context_ = alcCreateContext(device_, attributes);
        if (context_ == nullptr || alcMakeContextCurrent(context_) != ALC_TRUE) return;
        ALCint hrtf = ALC_FALSE;
        alcGetIntegerv(device_, ALC_HRTF_SOFT, 1, &hrtf);
        hrtf_ = hrtf == ALC_TRUE;

#define LOAD(type, name) auto name = reinterpret_cast<type>(alGetProcAddress(#name))
        LOAD(LPALGENEFFECTS, alGenEffects);
        LOAD(LPALEFFECTI, alEffecti);
        LOAD(LPALEFFECTF, alEffectf);
        LOAD(LPALGENAUXILIARYEFFECTSLOTS, alGenAuxiliaryEffectSlots);
        LOAD(LPALAUXILIARYEFFECTSLOTI, alAuxiliaryEffectSloti);
        LOAD(LPALDELETEEFFECTS, alDeleteEffects);
        LOAD(LPALDELETEAUXILIARYEFFECTSLOTS, alDeleteAuxiliaryEffectSlots);
#undef LOAD
        if (!alGenEffects || !alEffecti || !alEffectf || !alGenAuxiliaryEffectSlots || !alAuxiliaryEffectSloti) return;
        deleteEffects_ = alDeleteEffects;
        deleteSlots_ = alDeleteAuxiliaryEffectSlots;
        // A hall reverb, the closest of the presets to the engine's room.
        const EFXEAXREVERBPROPERTIES hall = EFX_REVERB_PRESET_HALLWAY;
        alGenEffects(1, &effect_);
        alEffecti(effect_, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alEffectf(effect_, AL_EAXREVERB_DENSITY, hall.flDensity);
        alEffectf(effect_, AL_EAXREVERB_DIFFUSION, hall.flDiffusion);
        alEffectf(effect_, AL_EAXREVERB_GAIN, hall.flGain);
        alEffectf(effect_, AL_EAXREVERB_GAINHF, hall.flGainHF);
        alEffectf(effect_, AL_EAXREVERB_DECAY_TIME, hall.flDecayTime);
        alEffectf(effect_, AL_EAXREVERB_DECAY_HFRATIO, hall.flDecayHFRatio);
        alEffectf(effect_, AL_EAXREVERB_REFLECTIONS_GAIN, hall.flReflectionsGain);
        alEffectf(effect_, AL_EAXREVERB_REFLECTIONS_DELAY, hall.flReflectionsDelay);
        alEffectf(effect_, AL_EAXREVERB_LATE_REVERB_GAIN, hall.flLateReverbGain);
        alEffectf(effect_, AL_EAXREVERB_LATE_REVERB_DELAY, hall.flLateReverbDelay);
        alGenAuxiliaryEffectSlots(1, &slot_);
        alAuxiliaryEffectSloti(slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect_));

        sources_.resize(static_cast<size_t>(sourceCount));
        buffers_.resize(sources_.size());
        alGenSources(sourceCount, sources_.data());
        alGenBuffers(sourceCount, buffers_.data());
        for (size_t i = 0; i < sources_.size(); ++i) {
            const auto& x = engineScene.signal(i);
            alBufferData(buffers_[i], AL_FORMAT_MONO_FLOAT32, x.data(), static_cast<ALsizei>(x.size() * sizeof(float)),
                         static_cast<ALsizei>(kRate));
            alSourcei(sources_[i], AL_BUFFER, static_cast<ALint>(buffers_[i]));
            alSourcei(sources_[i], AL_LOOPING, AL_TRUE);
            alSourcef(sources_[i], AL_GAIN, 0.25f);
            alSourcef(sources_[i], AL_REFERENCE_DISTANCE, 1.0f);
            alSourcef(sources_[i], AL_MAX_DISTANCE, 50.0f);
            alSource3i(sources_[i], AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot_), 0, AL_FILTER_NULL);
        }
        alListener3f(AL_POSITION, 0.0f, 1.6f, 0.0f);
        alSourcePlayv(sourceCount, sources_.data());
        output_.resize(2 * static_cast<size_t>(frameLen));
        ok_ = alGetError() == AL_NO_ERROR;
    }
    ~OpenAlScene() {
        if (context_ != nullptr) {
            if (!sources_.empty()) {
                alSourceStopv(static_cast<ALsizei>(sources_.size()), sources_.data());
                alDeleteSources(static_cast<ALsizei>(sources_.size()), sources_.data());
                alDeleteBuffers(static_cast<ALsizei>(buffers_.size()), buffers_.data());
            }
            if (deleteSlots_ && slot_ != 0) deleteSlots_(1, &slot_);
            if (deleteEffects_ && effect_ != 0) deleteEffects_(1, &effect_);
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context_);
        }
        if (device_ != nullptr) alcCloseDevice(device_);
    }
    OpenAlScene(const OpenAlScene&) = delete;
    OpenAlScene& operator=(const OpenAlScene&) = delete;

    bool valid() const { return ok_; }
    bool hrtf() const { return hrtf_; }

    void block() {
        const float t = static_cast<float>(block_++) * static_cast<float>(frameLen_) / static_cast<float>(kRate);
        // Every position change in one batch, as a host does it between two callbacks.
        alcSuspendContext(context_);
        for (size_t i = 0; i < sources_.size(); ++i) {
            const auto p = Scene::position(i, sources_.size(), t);
            alSource3f(sources_[i], AL_POSITION, p[0], p[1], p[2]);
        }
        alcProcessContext(context_);
        render_(device_, output_.data(), static_cast<ALCsizei>(frameLen_));
        benchmark::DoNotOptimize(output_.data());
    }

private:
    uint32_t frameLen_;
    uint64_t block_ = 0;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    LPALCRENDERSAMPLESSOFT render_ = nullptr;
    LPALDELETEEFFECTS deleteEffects_ = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteSlots_ = nullptr;
    ALuint effect_ = 0;
    ALuint slot_ = 0;
    std::vector<ALuint> sources_;
    std::vector<ALuint> buffers_;
    std::vector<float> output_;
    bool ok_ = false;
    bool hrtf_ = false;
};

double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// CPU seconds of `blocks` calls of `block`, with the memory traffic (untimed) before each call when given.
template <typename F>
double timeBlocks(F&& block, int blocks, MemoryTraffic* traffic) {
    double cpu = 0.0;
    for (int b = 0; b < blocks; ++b) {
        if (traffic != nullptr) traffic->run();
        const double start = threadCpuSeconds();
        block();
        cpu += threadCpuSeconds() - start;
    }
    return cpu / blocks;
}

double loadPct(double secondsPerBlock, uint32_t frameLen) { return 100.0 * secondsPerBlock * kRate / frameLen; }

// Runs the benchmark's rounds, each a run of blocks of `a` then one of `b`, and sets the counters: the medians of
// both loads (percent of one core) under `aName` and `bName`, and of the per-round ratio b / a under `ratioName`.
template <typename A, typename B>
void interleavedRounds(benchmark::State& state, uint32_t frameLen, A&& a, B&& b, MemoryTraffic* traffic,
                       const char* aName, const char* bName, const char* ratioName) {
    std::vector<double> aTimes, bTimes, ratios;
    for (auto _ : state) {
        const double ta = timeBlocks(a, kBlocksPerRound, traffic);
        const double tb = timeBlocks(b, kBlocksPerRound, traffic);
        aTimes.push_back(ta);
        bTimes.push_back(tb);
        ratios.push_back(tb / ta);
    }
    state.counters[aName] = loadPct(median(aTimes), frameLen);
    state.counters[bName] = loadPct(median(bTimes), frameLen);
    state.counters[ratioName] = median(ratios);
}

// range(0) frame length, range(1) sources, range(2) 1 for the 32 MB of traffic between blocks.
void BM_EngineVsOpenAl(benchmark::State& state) {
    const auto frameLen = static_cast<uint32_t>(state.range(0));
    const auto sources = static_cast<int>(state.range(1));
    IdleHostThread host;
    Scene engine(frameLen, sources);
    OpenAlScene openal(frameLen, engine, sources);
    if (!engine.valid() || !openal.valid()) {
        state.SkipWithError("the engine or the OpenAL loopback device could not be made");
        return;
    }
    if (!openal.hrtf()) {
        state.SkipWithError("OpenAL Soft did not switch HRTF on");
        return;
    }
    std::unique_ptr<MemoryTraffic> traffic(state.range(2) != 0 ? new MemoryTraffic : nullptr);
    // Past the first blocks: paths built, fades in, reverb and occlusion settled.
    for (int i = 0; i < 16; ++i) {
        engine.block();
        openal.block();
    }
    // The ratio is engine over OpenAL: OpenAL's blocks are the first of each round.
    interleavedRounds(
        state, frameLen, [&] { openal.block(); }, [&] { engine.block(); }, traffic.get(), "openal_pct", "engine_pct",
        "ratio");
}

BENCHMARK(BM_EngineVsOpenAl)
    ->ArgNames({"frame", "sources", "traffic"})
    ->ArgsProduct({{256, 1024}, {16, 64, 256}, {0}})
    ->Args({256, 256, 1})
    ->Args({1024, 256, 1})
    ->Iterations(kRounds)
    ->Unit(benchmark::kMillisecond);

// The engine alone, 256 sources: every optional source feature off against all on, interleaved the same way.
void BM_EngineFeaturesOffVsOn(benchmark::State& state) {
    const auto frameLen = static_cast<uint32_t>(state.range(0));
    constexpr int kSources = 256;
    IdleHostThread host;
    Scene on(frameLen, kSources, true);
    Scene off(frameLen, kSources, false);
    if (!on.valid() || !off.valid()) {
        state.SkipWithError("the engine refused the frame length");
        return;
    }
    for (int i = 0; i < 16; ++i) {
        on.block();
        off.block();
    }
    interleavedRounds(
        state, frameLen, [&] { on.block(); }, [&] { off.block(); }, nullptr, "all_on_pct", "all_off_pct",
        "off_over_on");
}

BENCHMARK(BM_EngineFeaturesOffVsOn)->ArgName("frame")->Arg(256)->Arg(1024)->Iterations(kRounds)->Unit(
    benchmark::kMillisecond);

}  // namespace
