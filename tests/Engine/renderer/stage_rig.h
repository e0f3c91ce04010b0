#pragma once
// What the engine's stages need around them in a test: the four meta pools behind the pools array the engine
// hands every stage, with shortcuts to place metas in them, and frame builders.
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/engine_util.h"
#include "basic/frame.h"
#include "proc/audio_renderer.h"
#include "sound_tolvins_filter/codec/codec_rig.h"

namespace tavonuma::testing {

using tolv::basic::Frame;
using tolv::proc::FrameMap;
// Uniform noise: n values in [-amplitude, amplitude] from `seed`.
using tolv::codec::testing::noise;

class Pools {
public:
    Pools() = default;
    Pools(const Pools&) = delete;  // the array points at this object's own members
    Pools& operator=(const Pools&) = delete;

    const void* get() const { return array_.data(); }

    ListenerMeta& listener() { return *listeners->acquire(0); }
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
    FrameMap getOutput() override { return frames_; }

private:
    FrameMap frames_;
};

}  // namespace tavonuma::testing
