// What a source that waits out of the blocks (a pool made ahead, or one whose ticks stopped) shows a host: its
// occlusion figures are the engine's last measurement of it, none before it first sounds; and a gain set on its
// handle meanwhile, from any thread, is the one its first sounding block takes (ramping to it from the gain in force
// before, as any new gain does).
#include <engine_api/general/material.h>
#include <engine_api/general/tavonuma_props.h>
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host_render.h"

namespace host_api {
namespace {

using tavonuma::SourceProp;
using tavonuma::TavonumaEngine;
using tavonuma::TavonumaProperty;
namespace source_key = tavonuma::source_key;
namespace source_feature = tavonuma::source_feature;
namespace occluder_key = tavonuma::occluder_key;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrame = 256;

using Engine = std::unique_ptr<TavonumaEngine, EngineCloser>;

// A listener at the origin and the host's side of a block: each source named ticks with a frame of noise.
class Host {
public:
    Host() : engine_(tavonuma::createEngine(0, kRate, kFrame)), out_(2 * kFrame) {
        if (engine_) engine_->createListener();
    }
    bool ok() const { return engine_ != nullptr; }
    TavonumaEngine& engine() { return *engine_; }

    // One block: each of `ticking` gets `frame` (kFrame samples) and its tick; returns both ears of the output.
    Ears block(const std::vector<int>& ticking, const std::vector<float>& frame = quietNoise(0)) {
        for (int id : ticking) {
            engine_->fillInputData(id, frame.data(), kFrame, 1);
            engine_->updateSourceCount(id);
        }
        engine_->getEngineOut(out_.data(), static_cast<int>(kFrame));
        Ears ears;
        for (uint32_t i = 0; i < kFrame; ++i) {
            ears.left.push_back(out_[2 * i]);
            ears.right.push_back(out_[2 * i + 1]);
        }
        return ears;
    }

    // Frame k of a quiet noise, the same for every k on every call.
    static std::vector<float> quietNoise(size_t k) {
        const auto next = noise(0.05f);
        std::vector<float> frame(kFrame);
        for (size_t skip = 0; skip < k * kFrame; ++skip) next(0);
        for (float& x : frame) x = next(0);
        return frame;
    }

private:
    Engine engine_;
    std::vector<float> out_;
};

// ---- what a waiting source reports ------------------------------------------------------------------------------

// The engine-owned fields of a source's record, as getProp shows them.
struct Figures {
    float gain[2], freq[2], q[2], cover;
    uint32_t enable, inRoom;

    static Figures of(TavonumaProperty& source) {
        const auto& r = *static_cast<const SourceProp*>(source.getProp());
        return {{r.occFxGain_[0], r.occFxGain_[1]},
                {r.occFxFreq_[0], r.occFxFreq_[1]},
                {r.occFxQ_[0], r.occFxQ_[1]},
                r.occFxCR_,
                r.allOccEnable_,
                r.isSrcInRoom};
    }
    bool operator==(const Figures& o) const {
        return gain[0] == o.gain[0] && gain[1] == o.gain[1] && freq[0] == o.freq[0] && freq[1] == o.freq[1] &&
               q[0] == o.q[0] && q[1] == o.q[1] && cover == o.cover && enable == o.enable && inRoom == o.inRoom;
    }
};

std::ostream& operator<<(std::ostream& os, const Figures& f) {
    return os << "gain " << f.gain[0] << " " << f.gain[1] << ", freq " << f.freq[0] << " " << f.freq[1] << ", q "
              << f.q[0] << " " << f.q[1] << ", cover " << f.cover << ", enable " << f.enable << ", in room "
              << f.inRoom;
}

// A brick wall that covers, or not, the line of sight from the listener to a source 4 m ahead, all inside a room;
// the source has occlusion and its room send on. Another source plays beside, so that the chain runs in every block.
struct WallScene {
    TavonumaProperty* wall;
    int source;
    int playing;

    explicit WallScene(TavonumaEngine& engine) {
        TavonumaProperty& room = *engine.getRoom(engine.createRoom());
        room.setSize(12.0f, 4.0f, 12.0f);
        wall = engine.getOccluder(engine.createOccluder());
        wall->setSize(2.0f, 2.0f, 0.2f);
        wall->setParam(occluder_key::TYPE, 1.0f);      // a box
        wall->setParam(occluder_key::STRATEGY, 3.0f);  // its coverage by projection
        wall->setParam(occluder_key::MATERIAL, static_cast<float>(tavonuma::BRICK));
        source = engine.createSource(1);
        TavonumaProperty& s = *engine.getSource(source);
        s.setParam(source_key::GAIN, -6.0f);
        s.setPosition(0.0f, 0.0f, 4.0f);
        s.enableFeature(source_feature::OCCLUSION);
        s.enableFeature(source_feature::REVERB);
        playing = engine.createSource(1);
        engine.getSource(playing)->setParam(source_key::GAIN, -20.0f);
        engine.getSource(playing)->setPosition(-2.0f, 0.0f, 1.0f);
    }
    void wallCovers(bool covers) const { wall->setPosition(covers ? 0.0f : 3.0f, 0.0f, 2.0f); }
};

TEST(WaitingSource, ReportsNoOcclusionBeforeItSoundsAndItsLastMeasurementWhileSetAside) {
    // What the engine measures behind the wall and in the clear, from a twin source that sounds from the start.
    const auto measured = [](bool covers) {
        Host twin;
        const WallScene scene(twin.engine());
        scene.wallCovers(covers);
        twin.block({scene.playing, scene.source});
        return Figures::of(*twin.engine().getSource(scene.source));
    };
    const Figures covered = measured(true), clear = measured(false);
    // The two measurements differ from each other and from zeros in every kind of figure a host reads.
    ASSERT_EQ(covered.enable, 1u);
    ASSERT_GT(covered.cover, 0.9f);
    ASSERT_LT(covered.gain[0], -20.0f);
    ASSERT_GT(covered.freq[0], 0.0f);
    ASSERT_EQ(clear.enable, 0u);
    ASSERT_EQ(clear.cover, 0.0f);
    ASSERT_GT(clear.freq[0], 0.0f);

    // The source, made before the first block, waits and sounds in turn while the wall moves.
    Host host;
    ASSERT_TRUE(host.ok());
    const WallScene scene(host.engine());
    TavonumaProperty& source = *host.engine().getSource(scene.source);
    const Figures nothing{{0, 0}, {0, 0}, {0, 0}, 0, 0, 0};
    struct Step {
        const char* what;
        bool wallCovers;
        bool occlusion;
        size_t blocks;
        bool ticks;
        const Figures& shows;
    };
    const Step steps[] = {
        {"never sounded, waiting behind the wall", true, true, 4, false, nothing},
        {"sounding behind the wall", true, true, 3, true, covered},
        // One block without a tick leaves a source in the blocks, silent: it is still measured.
        {"its first block without a tick, the wall moved away", false, true, 1, false, clear},
        {"set aside, the wall back", true, true, 4, false, clear},
        {"sounding again behind the wall", true, true, 1, true, covered},
        {"set aside again behind the wall", true, true, 3, false, covered},
        {"waiting, the wall away", false, true, 4, false, covered},
        {"sounding in the clear with occlusion off", false, false, 3, true, covered},
        {"sounding in the clear with occlusion on", false, true, 1, true, clear},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        scene.wallCovers(step.wallCovers);
        if (step.occlusion)
            source.enableFeature(source_feature::OCCLUSION);
        else
            source.disableFeature(source_feature::OCCLUSION);
        for (size_t b = 0; b < step.blocks; ++b)
            host.block(step.ticks ? std::vector<int>{scene.playing, scene.source} : std::vector<int>{scene.playing});
        EXPECT_EQ(Figures::of(source), step.shows);
    }
}

// ---- what is set while it waits ---------------------------------------------------------------------------------

// Both ears' mean level in dB.
double level(const Ears& e) {
    return 10.0 *
           std::log10((std::pow(10.0, levelDb(e.left, 0) / 10.0) + std::pow(10.0, levelDb(e.right, 0) / 10.0)) / 2.0);
}

constexpr float kWaitingGainDb = -20.0f;

// The source mixed as plain stereo, so that what its first block carries is its gain's doing alone: the binaural
// path of a spatialised source fades it in on its first entry into the chain, and not on its return.
void placeUnspatialised(TavonumaProperty& source) {
    source.setPosition(1.0f, 0.0f, 2.0f);
    source.disableFeature(source_feature::SPATIALIZER);
}

constexpr size_t kHeard = 4;  // sounding blocks compared

// The first sounding blocks of a source made with kWaitingGainDb that sounds from the engine's first block.
std::vector<double> soundingAtOnce() {
    Host host;
    const int id = host.engine().createSource(1);
    TavonumaProperty& source = *host.engine().getSource(id);
    source.setParam(source_key::GAIN, kWaitingGainDb);
    placeUnspatialised(source);
    std::vector<double> levels;
    for (size_t k = 0; k < kHeard; ++k) levels.push_back(level(host.block({id}, Host::quietNoise(k))));
    return levels;
}

TEST(WaitingSource, SoundsFromItsFirstTickAtTheGainSetWhileItWaitedOnAnyThread) {
    const std::vector<double> atOnce = soundingAtOnce();
    ASSERT_GT(atOnce.back(), -60.0);  // heard
    enum class Before { Nothing, EndedAtMinus96, StoppedAtOnce };
    struct Case {
        const char* what;
        Before before;
        bool setterThread;  // the gains written on another thread while the waiting blocks render
        // Sounding blocks that still carry the gain in force before: a new gain ramps across the source's first
        // block, which the alignment delay spreads over two output blocks.
        size_t rampBlocks;
    };
    const Case cases[] = {
        {"a pool made ahead, never sounded, set on the host's thread", Before::Nothing, false, 0},
        {"a pool made ahead, never sounded, set on another thread", Before::Nothing, true, 0},
        {"set aside after an ending at -96 dB, set on the host's thread", Before::EndedAtMinus96, false, 0},
        {"set aside after an ending at -96 dB, set on another thread", Before::EndedAtMinus96, true, 0},
        {"set aside after its ticks stopped at -6 dB, set on another thread", Before::StoppedAtOnce, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host host;
        ASSERT_TRUE(host.ok());
        TavonumaEngine& engine = host.engine();
        // The pool: three sources made before the first block; the middle one is heard.
        std::vector<int> pool;
        for (int i = 0; i < 3; ++i) pool.push_back(engine.createSource(1));
        const int id = pool[1];
        TavonumaProperty& source = *engine.getSource(id);
        placeUnspatialised(source);
        if (c.before != Before::Nothing) {
            source.setParam(source_key::GAIN, -6.0f);
            for (size_t b = 0; b < 8; ++b) {
                if (c.before == Before::EndedAtMinus96 && b == 7) source.setParam(source_key::GAIN, -96.0f);
                host.block({id}, Host::quietNoise(b + 10));
            }
        }
        // Waiting: set aside from its first block without a tick on (never sounded) or its second.
        for (size_t b = 0; b < 3; ++b) host.block({});
        const auto writeGains = [&source] {
            for (float db : {-3.0f, -40.0f, 0.0f, -12.5f, kWaitingGainDb}) source.setParam(source_key::GAIN, db);
        };
        if (c.setterThread) {
            std::atomic<bool> written{false};
            std::thread setter([&] {
                for (int round = 0; round < 200; ++round) writeGains();
                written = true;
            });
            // The blocks go on while the setter writes; the last gain it writes is the waiting gain.
            while (!written) host.block({});
            setter.join();
        } else {
            writeGains();
        }
        host.block({});
        for (size_t k = 0; k < kHeard; ++k) {
            const double heard = level(host.block({id}, Host::quietNoise(k)));
            if (k < c.rampBlocks) continue;
            EXPECT_NEAR(heard, atOnce[k], 0.05) << "sounding block " << k;
        }
    }
}

}  // namespace
}  // namespace host_api
