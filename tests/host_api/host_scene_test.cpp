// What a host has to know of the scene's objects beyond their keys: a room's and a box occluder's position is the
// centre of the box, a source never placed sounds unspatialised in both ears at its gain, and the watermark text,
// which only the listener's whole record carries, can be set without moving the listener.
#include <engine_api/general/material.h>
#include <engine_api/general/tavonuma_props.h>
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host_render.h"

namespace host_api {
namespace {

using tavonuma::TavonumaEngine;
using tavonuma::TavonumaProperty;
namespace source_key = tavonuma::source_key;
namespace source_feature = tavonuma::source_feature;
namespace room_key = tavonuma::room_key;
namespace occluder_key = tavonuma::occluder_key;
namespace listener_key = tavonuma::listener_key;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrame = 1024;

using Engine = std::unique_ptr<TavonumaEngine, EngineCloser>;

Engine newEngine() {
    Engine engine(tavonuma::createEngine(0, kRate, kFrame));
    if (engine) engine->createListener();
    return engine;
}

// Renders `blocks` blocks of one mono source (the engine's first) playing `signal`, and returns both ears.
Ears render(TavonumaEngine& engine, int source, size_t blocks, const std::function<float(size_t)>& signal) {
    Ears ears;
    std::vector<float> in(kFrame), out(2 * kFrame);
    for (size_t b = 0; b < blocks; ++b) {
        for (uint32_t i = 0; i < kFrame; ++i) in[i] = signal(b * kFrame + i);
        engine.fillInputData(source, in.data(), kFrame, 1);
        engine.updateSourceCount(source);
        engine.getEngineOut(out.data(), static_cast<int>(kFrame));
        for (uint32_t i = 0; i < kFrame; ++i) {
            ears.left.push_back(out[2 * i]);
            ears.right.push_back(out[2 * i + 1]);
        }
    }
    return ears;
}

TEST(HostScene, ARoomsPositionIsTheCentreOfItsBox) {
    // A 4 m cube placed at `x`: the listener at the origin and the source 1 m ahead of it are inside when x is the
    // centre's coordinate (the box spans x - 2 .. x + 2), and the other way round if it were a corner's (x .. x + 4).
    struct Case {
        float x;
        bool insideIfCentre;
    };
    for (const Case& c : {Case{1.5f, true}, Case{-2.5f, false}}) {
        SCOPED_TRACE(testing::Message() << "room at x = " << c.x);
        Engine engine = newEngine();
        ASSERT_TRUE(engine);
        TavonumaProperty* room = engine->getRoom(engine->createRoom());
        room->setPosition(c.x, 0.0f, 0.0f);
        room->setSize(4.0f, 4.0f, 4.0f);
        room->setParam(room_key::REVERB_LEVEL, 0.0f);
        const int id = engine->createSource(1);
        TavonumaProperty* source = engine->getSource(id);
        source->setParam(source_key::GAIN, 0.0f);
        source->setPosition(0.0f, 0.0f, 1.0f);
        source->enableFeature(source_feature::REVERB);
        // Half a second of noise, then silence: what rings on after the direct sound is the room's reverb.
        const auto dryNoise = noise(0.25f);
        const size_t sounding = kRate / 2;
        const Ears e = render(*engine, id, 48, [&](size_t n) { return n < sounding ? dryNoise(n) : 0.0f; });
        const double tail = levelDb(e.left, sounding + kRate / 10);
        if (c.insideIfCentre) {
            EXPECT_GT(tail, -70.0);
        } else {
            EXPECT_LT(tail, -140.0);
        }
    }
}

TEST(HostScene, ABoxOccludersPositionIsTheCentreOfItsBox) {
    // A brick slab 2 x 2 m wide, 0.2 m thick, halfway between the listener at the origin and a source 4 m ahead.
    // Placed at (s, s, 2) it covers the line of sight when (s, s) is its centre's (the slab spans s - 1 .. s + 1)
    // and not when it is a corner's (s .. s + 2); placed at (-1.5, -1.5, 2) the other way round.
    struct Case {
        float s;
        bool coversIfCentre;
    };
    for (const Case& c : {Case{0.5f, true}, Case{-1.5f, false}}) {
        SCOPED_TRACE(testing::Message() << "slab at (" << c.s << ", " << c.s << ", 2)");
        Engine engine = newEngine();
        ASSERT_TRUE(engine);
        TavonumaProperty* slab = engine->getOccluder(engine->createOccluder());
        slab->setPosition(c.s, c.s, 2.0f);
        slab->setSize(2.0f, 2.0f, 0.2f);
        slab->setParam(occluder_key::TYPE, 1.0f);      // a box
        slab->setParam(occluder_key::STRATEGY, 3.0f);  // its coverage by projection
        slab->setParam(occluder_key::MATERIAL, static_cast<float>(tavonuma::BRICK));
        const int id = engine->createSource(1);
        TavonumaProperty* source = engine->getSource(id);
        source->setParam(source_key::GAIN, 0.0f);
        source->setPosition(0.0f, 0.0f, 4.0f);
        source->enableFeature(source_feature::OCCLUSION);
        render(*engine, id, 4, noise(0.25f));
        const float cover = static_cast<const tavonuma::SourceProp*>(source->getProp())->occFxCR_;
        if (c.coversIfCentre) {
            EXPECT_GT(cover, 0.9f);
        } else {
            EXPECT_EQ(cover, 0.0f);
        }
    }
}

TEST(HostScene, ASourceNeverPlacedSoundsUnspatialisedInBothEarsAtItsGainOrAtItsDecayFloor) {
    // The reference: the same noise mixed as plain stereo at 0 dB, each ear carrying the source's own level.
    const auto level = [](bool spatializer, bool place, bool decay) {
        const Ears e = renderSource(kRate, kFrame, 16, noise(0.02f), [&](TavonumaProperty&, TavonumaProperty& s) {
            s.setParam(source_key::GAIN, 0.0f);
            if (place) s.setPosition(0.0f, 0.0f, 2.0f);
            if (!spatializer) s.disableFeature(source_feature::SPATIALIZER);
            if (decay) s.enableFeature(source_feature::SOUND_DECAY);
        });
        return std::make_pair(levelDb(e.left, 8 * kFrame), levelDb(e.right, 8 * kFrame));
    };
    const auto [plainLeft, plainRight] = level(false, true, false);
    struct Case {
        const char* name;
        bool decay;
        double belowPlainDb;  // how far below the plain stereo mix both ears lie
    };
    for (const Case& c : {Case{"never placed", false, 0.0},
                          // A distance that cannot be measured counts as the farthest: the default point law
                          // stops at its floor, 20 dB above the -96 dB of MIN_DECAY_VOLUME_DB.
                          Case{"never placed, distance decay on", true, 76.0}}) {
        SCOPED_TRACE(c.name);
        const auto [left, right] = level(true, false, c.decay);
        EXPECT_NEAR(left, right, 1e-6);  // the same signal in both ears: not spatialised
        EXPECT_NEAR(plainLeft - left, c.belowPlainDb, 0.1);
        EXPECT_NEAR(plainRight - right, c.belowPlainDb, 0.1);
    }
}

TEST(HostScene, TheWatermarkTextSetFromACopyOfTheListenersRecordKeepsItsPoseAndGain) {
    struct Case {
        const char* name;
        bool fromCopy;  // the record copied from getProp(), or a record of defaults
        float expectedGain;
        float expectedX;
    };
    for (const Case& c : {Case{"a copy of the listener's record", true, -6.0f, 1.5f},
                          Case{"a fresh record: the listener back at the origin at 0 dB", false, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.name);
        Engine engine = newEngine();
        ASSERT_TRUE(engine);
        TavonumaProperty* listener = engine->getListener(0);
        listener->setPosition(1.5f, 0.0f, -2.0f);
        listener->setParam(listener_key::GAIN, -6.0f);
        tavonuma::ListenerProp record;
        if (c.fromCopy) record = *static_cast<const tavonuma::ListenerProp*>(listener->getProp());
        record.watermarkString = "Z3NTAR0";
        record.watermarkEnable = 1;
        listener->setParam(listener_key::RECORD, &record);
        const auto& now = *static_cast<const tavonuma::ListenerProp*>(listener->getProp());
        EXPECT_EQ(now.watermarkString, "Z3NTAR0");
        EXPECT_EQ(now.watermarkEnable, 1u);
        EXPECT_EQ(now.gain, c.expectedGain);
        EXPECT_EQ(now.pos[0], c.expectedX);
    }
}

}  // namespace
}  // namespace host_api
