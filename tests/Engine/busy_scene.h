#pragma once
// A busy scene driven through the engine's public interface only: 64 mono sources circling the listener inside a
// user-defined reverberant room, some of them close enough for the near field, one with its spatializer off, one
// behind an occluder, and the listener writing its watermark text. Each block every source moves and turns
// through its property setters and gets a frame of its own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"

namespace tavonuma::testing {

class BusyScene {
public:
    static constexpr int kSources = 64;

    BusyScene(uint32_t rate, uint32_t frameLen) : BusyScene(createEngine(0, rate, frameLen)) {}

    // The scene in `engine`, built and owned from here on.
    explicit BusyScene(TavonumaEngine* engine)
        : frameLen_(engine ? engine->getFrameLen() : 0), engine_(engine), output_(2 * static_cast<size_t>(frameLen_)) {
        if (!engine_) return;
        engine_->createListener();
        ListenerProp lp;
        lp.watermarkEnable = 1;
        lp.watermarkString = "busy7scene";
        engine_->getListener(0)->setParam(-1, &lp);

        // A user-defined room around the listener.
        TavonumaProperty& room = *engine_->getRoom(engine_->createRoom());
        room.setPosition(0.0f, 0.0f, 0.0f);
        room.setSize(24.0f, 8.0f, 24.0f);
        room.setParam(kRoomPreset, kUserDefinedPreset);
        room.setParam(kRoomReverbLevel, -6.0f);

        // A wall between the listener and source 0, which stays ahead of it.
        TavonumaProperty& wall = *engine_->getOccluder(engine_->createOccluder());
        wall.setPosition(0.0f, 0.0f, 2.0f);
        wall.setSize(3.0f, 3.0f, 0.2f);
        wall.setParam(kOccluderType, 1.0f);
        wall.setParam(kOccluderStrategy, 0.0f);
        wall.setParam(kOccluderMaterial, 10.0f);

        for (int i = 0; i < kSources; ++i) {
            const int id = engine_->createSource(1);
            ids_.push_back(id);
            TavonumaProperty& s = *engine_->getSource(id);
            s.setParam(kSourceGain, -6.0f);
            s.enableFeature(kReverb);
            if (i % 2 == 0) s.enableFeature(kDecay);
            if (i % 3 == 0) s.enableFeature(kDirectivity);
            if (i % 4 == 0) s.enableFeature(kOcclusion);
            if (nearField(i)) s.enableFeature(kNearfield);
            if (i == kSources - 1) s.disableFeature(kSpatializer);
            signals_.push_back(signal(i));
        }
    }

    bool ok() const { return engine_ != nullptr && static_cast<int>(ids_.size()) == kSources; }
    TavonumaEngine& engine() { return *engine_; }

    // The host's side of block k: every source moves, turns and gets its frame.
    void prepare(size_t k) {
        const double t = static_cast<double>(k);
        for (int i = 0; i < kSources; ++i) {
            TavonumaProperty& s = *engine_->getSource(ids_[static_cast<size_t>(i)]);
            if (i == 0) {
                s.setPosition(static_cast<float>(0.2 * std::sin(0.05 * t)), 0.0f, 4.0f);
            } else {
                const double radius = nearField(i) ? 0.4 + 0.05 * (i % 3) : 1.5 + 0.1 * i;
                const double a = 0.03 * t + 0.1 * i;
                s.setPosition(static_cast<float>(radius * std::sin(a)), static_cast<float>(0.1 * std::cos(0.2 * t)),
                              static_cast<float>(radius * std::cos(a)));
            }
            const double half = 0.5 * (0.02 * t + 0.3 * i);
            s.setRotation(0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half)));
            const auto& x = signals_[static_cast<size_t>(i)];
            const size_t at = (k * frameLen_) % (x.size() - frameLen_);
            engine_->fillInputData(ids_[static_cast<size_t>(i)], x.data() + at, frameLen_, 1);
            engine_->updateSourceCount(ids_[static_cast<size_t>(i)]);
        }
    }

    // The audio callback's side: one block into the scene's own output buffer.
    void render() { engine_->getEngineOut(output_.data(), static_cast<int>(frameLen_)); }
    const std::vector<float>& output() const { return output_; }

private:
    struct EngineDeleter {
        void operator()(TavonumaEngine* engine) const { destroyEngine(&engine); }
    };

    // Feature numbers and parameter keys of the public interface used here.
    static constexpr int kSpatializer = 0, kReverb = 1, kOcclusion = 2, kDecay = 3, kDirectivity = 4, kNearfield = 5;
    static constexpr int kSourceGain = 3;  // dB
    static constexpr int kRoomPreset = 0, kRoomReverbLevel = 17;
    static constexpr int kOccluderMaterial = 0, kOccluderStrategy = 6, kOccluderType = 8;
    static constexpr float kUserDefinedPreset = 5.0f;

    static bool nearField(int i) { return i % 8 == 5; }

    // A few seconds of a decaying tone with a little noise, different for every source.
    std::vector<float> signal(int i) const {
        std::vector<float> x(8 * static_cast<size_t>(frameLen_) + 1001 * static_cast<size_t>(i % 7 + 1));
        uint32_t seed = 12345u + static_cast<uint32_t>(i);
        for (size_t n = 0; n < x.size(); ++n) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            const double tone = std::sin(0.01 * (i + 1) * static_cast<double>(n));
            x[n] = static_cast<float>(0.1 * tone + 0.02 * noise);
        }
        return x;
    }

    uint32_t frameLen_;
    std::unique_ptr<TavonumaEngine, EngineDeleter> engine_;
    std::vector<int> ids_;
    std::vector<std::vector<float>> signals_;
    std::vector<float> output_;
};

}  // namespace tavonuma::testing
