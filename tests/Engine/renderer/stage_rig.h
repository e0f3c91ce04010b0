#pragma once
// What the engine's stages need around them in a test, driven directly without an engine: the four meta pools
// behind the pools array the engine hands every stage, with shortcuts to place metas in them, frame builders, a
// stage opened up to reach its per-source paths, and levels of a signal.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/engine_util.h"
#include "basic/frame.h"
#include "proc/audio_renderer.h"
#include "Engine/source_buffer_renderer.h"
#include "sound_tolvins_filter/codec/codec_rig.h"
#include "sound_tolvins_filter/effects/effect_rig.h"

namespace tavonuma::testing {

using tolv::basic::Frame;
using tolv::proc::FrameMap;
// Uniform noise: n values in [-amplitude, amplitude] from `seed`.
using tolv::codec::testing::noise;
using tolv::effects::testing::sine;
// Noise of the effects' tests (seed 1).
inline std::vector<float> noise(size_t n) { return tolv::effects::testing::noise(n); }

// The record's marker of a position or rotation never set.
constexpr float kUnset = 3.4028235e38f;
constexpr std::array<float, 4> kIdentity{0, 0, 0, 1};
// A quarter turn about y: what lay ahead (+z) now lies along +x.
constexpr std::array<float, 4> kQuarterY{0, 0.70710677f, 0, 0.70710677f};

class Pools {
public:
    Pools() = default;
    Pools(const Pools&) = delete;  // the array points at this object's own members
    Pools& operator=(const Pools&) = delete;

    const void* get() const { return array_.data(); }

    ListenerMeta& listener() { return *listeners->acquire(0); }
    // A source meta at the engine's rate, placed one unit ahead of the origin and facing the listener's way.
    SourceMeta& addSource(int id, uint32_t rate = 48000) {
        auto& meta = *sources->acquire(id);
        meta.setSampleRate(rate);
        meta.setSourcePos({0.0f, 0.0f, 1.0f});
        meta.setSourceRot({0.0f, 0.0f, 0.0f, 1.0f});
        return meta;
    }
    // The listener meta (id 0): at the origin, unrotated.
    ListenerMeta& addListener() { return listener(); }
    // A source meta at `pos` with the given state bits set once (as one hand-over would).
    SourceMeta& source(int id, std::array<float, 3> pos, bool spatializer = true, bool roomEnable = false) {
        auto& meta = *sources->acquire(id);
        const float p[3] = {pos[0], pos[1], pos[2]};
        meta.setSourcePos(p);
        meta.setState(SPATIALIZER_ENABLE, spatializer);
        meta.setState(SOURCE_ROOM_ENABLE, roomEnable);
        return meta;
    }
    // An enabled, axis-aligned room of `size` centred at `pos`.
    RoomMeta& room(int id, std::array<float, 3> pos, std::array<float, 3> size, bool enabled = true) {
        auto& meta = *rooms->acquire(id);
        const float p[3] = {pos[0], pos[1], pos[2]};
        const float s[3] = {size[0], size[1], size[2]};
        meta.setPos(p);
        meta.setSize(s);
        meta.setState(ROOM_ENABLE, enabled);
        return meta;
    }
    void placeListener(std::array<float, 3> pos) {
        const float p[3] = {pos[0], pos[1], pos[2]};
        listener().setListenerPos(p);
    }

    std::shared_ptr<SourceMetaPool> sources = std::make_shared<SourceMetaPool>();
    std::shared_ptr<RoomMetaPool> rooms = std::make_shared<RoomMetaPool>();
    std::shared_ptr<OccluderMetaPool> occluders = std::make_shared<OccluderMetaPool>();
    std::shared_ptr<ListenerMetaPool> listeners = std::make_shared<ListenerMetaPool>();

private:
    std::array<const void*, 4> array_{&sources, &rooms, &occluders, &listeners};
};

inline std::shared_ptr<Frame> frameOf(size_t channels, size_t length, const std::vector<float>& samples,
                                      size_t rate = 48000) {
    auto frame = Frame::create(channels, rate, length);
    for (size_t i = 0; i < samples.size() && i < frame->getRaw().size(); ++i) frame->getRaw()[i] = samples[i];
    return frame;
}

inline std::shared_ptr<Frame> constantFrame(size_t channels, size_t length, float value, size_t rate = 48000) {
    return frameOf(channels, length, std::vector<float>(channels * length, value), rate);
}

inline double rms(const float* x, size_t n) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
    return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

// A stage that publishes whatever the test hands it.
class FixedStage : public tolv::proc::AudioRenderer {
public:
    explicit FixedStage(FrameMap frames = {}) : frames_(std::move(frames)) {}
    void set(FrameMap frames) { frames_ = std::move(frames); }
    void process(const FrameMap&, const void*) override {}
    const FrameMap& getOutput() const override { return frames_; }

private:
    FrameMap frames_;
};

// What the occlusion processor writes for one concrete occluder of density 1 covering the whole path: a shelf of
// about -35.57 dB at 750 Hz (Q 0.7), a low-frequency gain of about 0.160, cover ratio 1.
inline void occludeByConcreteWall(SourceMeta& s) {
    s.setState(OCCLUSION_ENABLE, true);
    s.setAllOccEnable(1);
    s.setOccType(0);
    s.setOccFxCR(1.0f);
    s.setOccFxGain({-35.57f, 0.160f});
    s.setOccFxFreq({750.0f, 15000.0f});
    s.setOccFxQ({0.7f, 0.7f});
}

// Every feature of the per-source stages switched on: occluded by a concrete wall, point-source decay, -6 dB,
// a cosine directivity and the near field.
inline void switchOnEverything(SourceMeta& s) {
    occludeByConcreteWall(s);
    for (auto bit : {SOUND_DECAY_ENABLE, SOURCE_DIRECTIVITY_ENABLE, NEARFIELD_ENABLE}) s.setState(bit, true);
    s.setShape(1.0f);
    s.setSourceGain(-6.0f);
    s.setDecayMode(0);
}

// A stage with its per-source paths in reach.
template <class Stage>
struct Open : Stage {
    using Stage::getPath;
};

// The value of a 4-byte key of a path's element.
template <class Path>
float key(const Path& path, const std::string& name) {
    float v = -12345.0f;
    path.getElement()->getParam(name, &v);
    return v;
}

inline std::shared_ptr<const Frame> mono(const std::vector<float>& samples, uint32_t rate = 48000) {
    auto f = Frame::create(1, rate, samples.size());
    f->getRaw() = samples;
    return f;
}

// Root-mean-square level of samples [from, to) of `v`, in decibels.
inline double levelDb(const std::vector<float>& v, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, v.size());
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return 10.0 * std::log10(sum / static_cast<double>(to - from) + 1e-30);
}

// Runs `blocks` blocks of a sine of `freq` Hz through one source (id `id`) of `stage` and returns the output of
// the last block. Levels of a block are exact for frequencies with a whole number of periods in it (at 48 kHz and
// 1024 samples: multiples of 46.875 Hz).
template <class Stage>
std::vector<float> steadySine(Stage& stage, const Pools& pools, int id, double freq, size_t n = 1024,
                              int blocks = 8, double rate = 48000.0) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        stage.process({{id, mono(sine(n, 0.5f, freq, n * static_cast<size_t>(b), rate),
                                 static_cast<uint32_t>(rate))}},
                      pools.get());
        out = stage.getOutput().at(id)->getRaw();
    }
    return out;
}

}  // namespace tavonuma::testing
