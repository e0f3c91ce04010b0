#pragma once
// The moving scene of the engine benchmarks, through the public interface only: 48 kHz, a listener with a
// watermark text inside a user-defined room with reverb, one box occluder between the listener and part of the
// scene, and N sources, each moved to a new place every block (some of them passing through the near field). Per
// block the host moves every source, hands in its samples and ticks it, then takes the stereo block. The sources
// have every feature on, or, for the cost of the bare chain, every optional one off (the spatializer stays on).
#include <time.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine_api/general/material.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"

namespace tavonuma::bench {

constexpr uint32_t kRate = 48000;
constexpr float kTwoPi = 6.28318531f;

// Source feature switches and keys of the property interface.
enum SourceFeature { SPATIALIZER = 0, REVERB = 1, OCCLUSION = 2, DECAY = 3, DIRECTIVITY = 4, NEARFIELD = 5 };
enum SourceKey { DECAY_MODE = 2, GAIN_DB = 3, MIN_DISTANCE = 4, MAX_DISTANCE = 5, SHAPE = 10, FOCUS = 11 };

class Scene {
public:
    // `beforeEachSource`, when given, is called before each of the scene's sources is created (to make other
    // sources whose ids then lie between the scene's).
    Scene(uint32_t frameLen, int sourceCount, bool optionalFeatures = true,
          const std::function<void(TavonumaEngine&)>& beforeEachSource = {})
        : frameLen_(frameLen) {
        engine_ = createEngine(0, kRate, frameLen);
        if (engine_ == nullptr) return;

        engine_->createListener();
        ListenerProp listener;
        listener.watermarkEnable = 1;
        listener.watermarkString = "ZENTARO";
        listener.pos[1] = 1.6f;
        engine_->getListener(0)->setParam(-1, &listener);

        // A 12 x 4 x 10 m hall of concrete, wood and curtains around the listener; its reverb time comes from
        // its walls.
        const int room = engine_->createRoom();
        TavonumaProperty* r = engine_->getRoom(room);
        r->setPosition(0.0f, 2.0f, 0.0f);
        r->setSize(12.0f, 4.0f, 10.0f);
        r->setParam(0, 5.0f);  // user-defined
        const float walls[6] = {CONCRETE, CONCRETE, WOOD, GYPSUM, CURTAIN, CONCRETE};
        for (int k = 0; k < 6; ++k) r->setParam(2 + k, walls[k]);
        r->setParam(17, -6.0f);  // reverb level, dB

        // A concrete wall section 2 m in front of the listener, measured with rays.
        const int occ = engine_->createOccluder();
        TavonumaProperty* o = engine_->getOccluder(occ);
        o->setPosition(0.0f, 1.5f, 2.0f);
        o->setSize(3.0f, 2.5f, 0.3f);
        o->setParam(0, static_cast<float>(CONCRETE));
        o->setParam(3, 1.5f);  // density
        o->setParam(6, 2.0f);  // rays, normal strategy
        o->setParam(8, 1.0f);  // box

        for (int i = 0; i < sourceCount; ++i) {
            if (beforeEachSource) beforeEachSource(*engine_);
            const int id = engine_->createSource(1);
            TavonumaProperty* s = engine_->getSource(id);
            for (int f : {SPATIALIZER, REVERB, OCCLUSION, DECAY, DIRECTIVITY, NEARFIELD}) {
                if (optionalFeatures || f == SPATIALIZER)
                    s->enableFeature(f);
                else
                    s->disableFeature(f);
            }
            s->setParam(DECAY_MODE, 0.0f);
            s->setParam(GAIN_DB, -12.0f);
            s->setParam(MIN_DISTANCE, 1.0f);
            s->setParam(MAX_DISTANCE, 50.0f);
            s->setParam(SHAPE, 0.5f);
            s->setParam(FOCUS, 0.7f);
            s->setRotation(0.0f, 0.38268343f, 0.0f, 0.92387953f);
            ids_.push_back(id);
            handles_.push_back(s);
            // Each source its own tone, a little noise on top.
            std::vector<float> signal(frameLen);
            uint32_t seed = 12345u + static_cast<uint32_t>(i);
            const float step = kTwoPi * (110.0f + 37.0f * static_cast<float>(i % 29)) / static_cast<float>(kRate);
            for (uint32_t n = 0; n < frameLen; ++n) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                signal[n] = 0.3f * std::sin(step * static_cast<float>(n)) + 0.05f * noise;
            }
            signals_.push_back(std::move(signal));
        }
        output_.resize(2 * static_cast<size_t>(frameLen));
    }
    ~Scene() { destroyEngine(&engine_); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool valid() const { return engine_ != nullptr; }

    // One host block: every source moves (unless `move` is false: other threads move them), is filled and
    // ticked; then the engine renders.
    void block(bool move = true) {
        const float t = static_cast<float>(block_++) * static_cast<float>(frameLen_) / static_cast<float>(kRate);
        for (size_t i = 0; i < ids_.size(); ++i) {
            const auto p = position(i, ids_.size(), t);
            if (move) handles_[i]->setPosition(p[0], p[1], p[2]);
            engine_->fillInputData(ids_[i], signals_[i].data(), frameLen_, 1);
            engine_->updateSourceCount(ids_[i]);
        }
        engine_->getEngineOut(output_.data(), static_cast<int>(frameLen_));
    }

    const std::vector<float>& output() const { return output_; }
    TavonumaEngine& engine() { return *engine_; }
    // The sources' property handles, in creation order.
    const std::vector<TavonumaProperty*>& sources() const { return handles_; }

    // Where source i of n stands at time t (seconds): sources circle the listener at 0.4 to 6 m, each at its own
    // speed; every fourth one swings through the near field.
    static std::array<float, 3> position(size_t i, size_t n, float t) {
        const float phase = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        const float angle = phase + (0.3f + 0.05f * static_cast<float>(i % 7)) * t;
        const float radius = i % 4 == 0 ? 0.8f + 0.6f * std::sin(1.3f * t + phase)
                                        : 1.5f + 4.5f * static_cast<float>(i % 11) / 10.0f;
        return {radius * std::sin(angle), 1.6f + 0.5f * std::sin(0.7f * t + phase), radius * std::cos(angle)};
    }
    // Source i's block of samples.
    const std::vector<float>& signal(size_t i) const { return signals_[i]; }

private:
    TavonumaEngine* engine_ = nullptr;
    uint32_t frameLen_;
    uint64_t block_ = 0;
    std::vector<int> ids_;
    std::vector<TavonumaProperty*> handles_;
    std::vector<std::vector<float>> signals_;
    std::vector<float> output_;
};

// CPU time of the calling thread, in seconds.
inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace tavonuma::bench
