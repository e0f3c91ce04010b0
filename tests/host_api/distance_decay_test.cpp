// The distance-decay laws as the keys table states them: the gain each law gives at a distance, with its clamps and
// the keys it reads. The decay's share of the level is the ratio of the same source at the same place with the
// decay on and off, so that nothing else in the chain enters it.
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

#include "host_render.h"

namespace host_api {
namespace {

using tavonuma::TavonumaProperty;
namespace source_key = tavonuma::source_key;
namespace source_feature = tavonuma::source_feature;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrame = 1024;
constexpr size_t kBlocks = 8;
// The decay cross-fades in over the first block and ramps to a new gain across a block: read from the fifth on.
constexpr size_t kSettled = 4 * kFrame;

struct Keys {
    std::optional<float> minDistance, maxDistance, floorDb;
};

// The level of both ears in dB of a steady tone at (0, 0, d), the listener at the origin, under law `mode`.
double level(float d, bool decay, uint32_t mode, const Keys& keys) {
    const Ears e = renderSource(
        kRate, kFrame, kBlocks,
        [](size_t n) {
            return 0.1f *
                   static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(n) / kRate));
        },
        [&](TavonumaProperty&, TavonumaProperty& s) {
            s.setParam(source_key::GAIN, 0.0f);
            s.setPosition(0.0f, 0.0f, d);
            s.disableFeature(source_feature::SPATIALIZER);
            s.setParam(source_key::DECAY_MODE, static_cast<float>(mode));
            if (keys.minDistance) s.setParam(source_key::MIN_DISTANCE, *keys.minDistance);
            if (keys.maxDistance) s.setParam(source_key::MAX_DISTANCE, *keys.maxDistance);
            if (keys.floorDb) s.setParam(source_key::MIN_DECAY_VOLUME_DB, *keys.floorDb);
            if (decay) s.enableFeature(source_feature::SOUND_DECAY);
        });
    return (levelDb(e.left, kSettled) + levelDb(e.right, kSettled)) / 2.0;
}

TEST(DistanceDecay, EachLawGivesTheGainTheKeysTableStatesAtEachDistance) {
    constexpr uint32_t kPoint = 0, kLine = 1, kLinear = 2, kConstant = 3;
    struct Case {
        uint32_t mode;
        float d;
        Keys keys;
        double expectedDb;
    };
    // Point: 20 log10(1 / d), d at least 0.5 m, no lower than MIN_DECAY_VOLUME_DB + 20. Line: half of it in dB,
    // the same clamps. Linear: 0 dB below MIN_DISTANCE, the floor MIN_DECAY_VOLUME_DB from MAX_DISTANCE on, the
    // linear gain in a straight line between. Constant, and any other value: 0 dB. The point and line laws read
    // neither distance key.
    const Keys defaults{};
    const Keys distancesSet{10.0f, 110.0f, std::nullopt};
    const Keys linearSet{10.0f, 110.0f, -40.0f};
    const std::vector<Case> cases = {
        {kPoint, 0.25f, defaults, 6.02},  // closer than 0.5 m counts as 0.5 m
        {kPoint, 0.5f, defaults, 6.02},
        {kPoint, 1.0f, defaults, 0.0},
        {kPoint, 50.0f, defaults, -33.98},
        {kPoint, 50.0f, distancesSet, -33.98},
        {kPoint, 1000.0f, defaults, -60.0},
        {kPoint, 1000.0f, Keys{std::nullopt, std::nullopt, -60.0f}, -40.0},  // the floor, 20 dB above the key
        {kLine, 0.5f, defaults, 3.01},
        {kLine, 1.0f, defaults, 0.0},
        {kLine, 50.0f, defaults, -16.99},
        {kLine, 50.0f, distancesSet, -16.99},
        {kLine, 1000.0f, defaults, -30.0},
        {kLine, 1000.0f, Keys{std::nullopt, std::nullopt, -40.0f}, -20.0},
        {kLinear, 0.5f, defaults, 0.0},
        {kLinear, 50.0f, defaults, 0.0},  // below the default MIN_DISTANCE of 100 m
        {kLinear, 0.5f, linearSet, 0.0},
        {kLinear, 9.9f, linearSet, 0.0},
        {kLinear, 10.0f, linearSet, 0.0},
        {kLinear, 60.0f, linearSet, -5.93},   // halfway: (1 + 0.01) / 2
        {kLinear, 85.0f, linearSet, -11.78},  // three quarters: 0.25 + 0.75 * 0.01
        {kLinear, 110.0f, linearSet, -40.0},
        {kLinear, 1000.0f, linearSet, -40.0},
        {kLinear, 150.0f, Keys{100.0f, 200.0f, -20.0f}, -5.19},  // halfway: (1 + 0.1) / 2
        {kConstant, 0.5f, defaults, 0.0},
        {kConstant, 1000.0f, linearSet, 0.0},
        {7, 1000.0f, linearSet, 0.0},  // any other value is constant too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "law " << c.mode << " at " << c.d << " m, expected " << c.expectedDb
                                        << " dB");
        const double off = level(c.d, false, c.mode, c.keys);
        ASSERT_GT(off, -30.0);  // the tone is heard
        EXPECT_NEAR(level(c.d, true, c.mode, c.keys) - off, c.expectedDb, 0.02);
    }
}

}  // namespace
}  // namespace host_api
