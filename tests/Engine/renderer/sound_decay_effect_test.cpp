#include "Engine/renderer/sound_decay_effect.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

using Stage = Open<SDEffect>;

// Unit rotations beside those of the rig: half a turn about x, and an oblique one.
constexpr std::array<float, 4> kHalfX{1, 0, 0, 0};
const std::array<float, 4> kOblique = [] {
    std::array<float, 4> q{0.3f, 0.5f, -0.2f, 0.7f};
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (auto& v : q) v /= n;
    return q;
}();

// Source 0 with decay on under `mode` and its limits, and a listener at the origin.
SourceMeta& decaying(Pools& pools, uint32_t mode, float minDb, float minDist, float maxDist) {
    pools.addListener();
    SourceMeta& s = pools.addSource(0);
    s.setState(SOUND_DECAY_ENABLE, true);
    s.setDecayMode(mode);
    s.setMinVolumeDb(minDb);
    s.setMinDistance(minDist);
    s.setMaxDistance(maxDist);
    return s;
}

TEST(SDEffect, DistanceIsAtLeastHalfAUnitAndDoesNotDependOnTheListenersRotation) {
        struct Case {
        std::array<float, 3> src;
        std::array<float, 3> lis;
        std::array<float, 4> rot;
        float dist;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, kIdentity, 0.5f},
        {{0, 0, 0.2f}, {0, 0, 0}, kOblique, 0.5f},
        {{10, 0, 0}, {0, 0, 0}, kIdentity, 10.0f},
        {{0, 10, 0}, {0, 0, 0}, kQuarterY, 10.0f},
        {{6, 0, 8}, {0, 0, 0}, kOblique, 10.0f},
        {{1, 2, 13}, {1, 2, 3}, kHalfX, 10.0f},
        {{-5, -3, 9}, {1, 5, 9}, kOblique, 10.0f},
        {{0, 0, 3}, {0, 0, 0}, {kUnset, kUnset, kUnset, kUnset}, 3.0f},
        // A source never placed is as far away as a source can be.
        {{kUnset, kUnset, kUnset}, {0, 0, 0}, kOblique, std::numeric_limits<float>::max()},
        {{0, 0, 0}, {kUnset, kUnset, kUnset}, kIdentity, std::numeric_limits<float>::max()},
    };
    for (const Case& c : cases) {
        Pools pools;
        SourceMeta& s = pools.addSource(4);
        s.setState(SOUND_DECAY_ENABLE, true);
        s.setDecayMode(0);
        s.setSourcePos({c.src[0], c.src[1], c.src[2]});
        ListenerMeta& l = pools.addListener();
        l.setListenerPos({c.lis[0], c.lis[1], c.lis[2]});
        l.setListenerRot({c.rot[0], c.rot[1], c.rot[2], c.rot[3]});
        EXPECT_NEAR(SDEffect::calDistance(s, l), c.dist, c.dist * 1e-5f) << c.src[0] << "," << c.src[2];
        Stage stage;
        stage.process({{4, mono(noise(64))}}, pools.get());
        EXPECT_NEAR(key(stage.getPath(4), "dist"), c.dist, c.dist * 1e-5f);
        EXPECT_TRUE(std::isfinite(stage.getPath(4).getElement()->calEstimatedGain()));
    }
}

TEST(SDEffect, EachDecayModeSetsOnlyTheLimitsItUses) {
    // The element reads "min_db" 0, "min_dist" 0.5 and "max_dist" 1000 until they are set.
    struct Case {
        uint32_t mode;
        float minDb, minDist, maxDist;
    };
    const Case cases[] = {{0, -40, 0.5f, 1000}, {1, -40, 0.5f, 1000}, {2, -40, 2, 50}, {3, 0, 0.5f, 1000},
                          {4, 0, 0.5f, 1000}};
    for (const Case& c : cases) {
        Pools pools;
        SourceMeta& s = decaying(pools, c.mode, -40.0f, 2.0f, 50.0f);
        s.setSourcePos({0, 0, 7});
        Stage stage;
        stage.process({{0, mono(noise(64))}}, pools.get());
        const auto& path = stage.getPath(0);
        uint32_t mode = 99;
        path.getElement()->getParam("mode", &mode);
        EXPECT_EQ(mode, c.mode);
        EXPECT_FLOAT_EQ(key(path, "dist"), 7.0f) << c.mode;
        EXPECT_FLOAT_EQ(key(path, "min_db"), c.minDb) << c.mode;
        EXPECT_FLOAT_EQ(key(path, "min_dist"), c.minDist) << c.mode;
        EXPECT_FLOAT_EQ(key(path, "max_dist"), c.maxDist) << c.mode;
    }
}

TEST(SDEffect, DecaySwitchedOffBypassesTheSourceInThatBlockAndSwitchedOnSetsItAgain) {
    Pools pools;
    pools.addListener();
    SourceMeta& s = pools.addSource(0);
    s.setDecayMode(0);
    s.setSourcePos({0, 0, 4});
    Stage stage;
    const auto in = mono(noise(64));
    stage.process({{0, in}}, pools.get());
    EXPECT_TRUE(stage.getPath(0).isBypassed());
    EXPECT_EQ(stage.getOutput().at(0), in);  // passed on untouched

    s.setState(SOUND_DECAY_ENABLE, true);
    stage.process({{0, in}}, pools.get());
    EXPECT_FALSE(stage.getPath(0).isBypassed());
    EXPECT_FLOAT_EQ(key(stage.getPath(0), "dist"), 4.0f);

    s.setState(SOUND_DECAY_ENABLE, false);
    s.setSourcePos({0, 0, 9});
    stage.process({{0, in}}, pools.get());
    EXPECT_TRUE(stage.getPath(0).isBypassed());
    EXPECT_FLOAT_EQ(key(stage.getPath(0), "dist"), 4.0f);  // nothing set while off
}

TEST(SDEffect, LevelFallsWithDistanceByTheDecayLaw) {
    // Level in dB relative to the source's own, at each distance, per law. The linear law runs from 0 dB at
    // 1 unit to its floor of -20 dB at 11 units.
    struct Case {
        uint32_t mode;
        float distance;
        double db;
    };
    const Case cases[] = {
        {0, 1, 0.0},     {0, 2, -6.02},   {0, 4, -12.04}, {0, 8, -18.06},  {1, 1, 0.0},    {1, 2, -3.01},
        {1, 4, -6.02},   {1, 16, -12.04}, {2, 0.5f, 0.0}, {2, 6, -5.19},   {2, 11, -20.0}, {2, 40, -20.0},
        {3, 1, 0.0},     {3, 30, 0.0},
    };
    Pools ref;
    ref.addListener();
    ref.addSource(0);
    SDEffect bypassed;
    const double reference = levelDb(steadySine(bypassed, ref, 0, 468.75));
    for (const Case& c : cases) {
        Pools pools;
        // The inverse laws' floor lies ten times above the minimum volume: -96 dB keeps it out of the way.
        SourceMeta& s = decaying(pools, c.mode, c.mode == 2 ? -20.0f : -96.0f, 1.0f, 11.0f);
        s.setSourcePos({0, 0, c.distance});
        SDEffect stage;
        EXPECT_NEAR(levelDb(steadySine(stage, pools, 0, 468.75)) - reference, c.db, 0.02)
            << "mode " << c.mode << " at " << c.distance;
    }
}

}  // namespace
}  // namespace tavonuma
