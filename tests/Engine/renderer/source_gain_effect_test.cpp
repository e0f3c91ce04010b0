/*
 * Checks the per-source gain stage. A source's dB gain becomes a linear factor 10^(dB/20); exactly
 * 0 dB bypasses the path. A gain whose factor overflows a float leaves the last factor in force,
 * and each source gets its own factor whatever its state bits.
 */
#include "Engine/renderer/source_gain_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

TEST(SourceGainEffect, ZeroDecibelsBypassesAndOtherGainsBecomeLinearFactors) {
    struct Case {
        float db;
        bool bypassed;
        float factor;  // the "gain" key when not bypassed
        double levelDb;
    };
    // For example, -6 dB gives 10^(-0.3) = 0.501187, and -96 dB gives 1.5848932e-5.
    const Case cases[] = {{0.0f, true, 0, 0.0},
                          {-6.0f, false, 0.501187f, -6.0},
                          {6.0f, false, 1.995262f, 6.0},
                          {-96.0f, false, 1.5848932e-5f, -96.0}};
    Pools ref;
    ref.addSource(0).setSourceGain(0.0f);
    SourceGainEffect unity;
    // The reference level comes from a 0 dB source, so each case's level difference should equal
    // its dB value, including 0 for the bypassed case.
    const double reference = levelDb(steadySine(unity, ref, 0, 937.5));
    for (const Case& c : cases) {
        Pools pools;
        pools.addSource(0).setSourceGain(c.db);
        Open<SourceGainEffect> stage;
        const auto in = mono(noise(64));
        stage.process({{0, in}}, pools.get());
        EXPECT_EQ(stage.getPath(0).isBypassed(), c.bypassed) << c.db;
        if (c.bypassed) {
            EXPECT_EQ(stage.getOutput().at(0), in) << c.db;
        } else {
            EXPECT_NEAR(key(stage.getPath(0), "gain"), c.factor, c.factor * 1e-6f) << c.db;
        }
        SourceGainEffect steady;
        EXPECT_NEAR(levelDb(steadySine(steady, pools, 0, 937.5)) - reference, c.levelDb, 0.01) << c.db;
    }
}

// 10^(1000/20) = 1e50 overflows a float to infinity; the test expects the earlier -6 dB factor to
// stay, both in the key and in the level heard.
TEST(SourceGainEffect, AGainTooLargeForAFloatKeepsTheGainInForce) {
    Pools pools;
    SourceMeta& s = pools.addSource(0);
    s.setSourceGain(-6.0f);
    Open<SourceGainEffect> stage;
    stage.process({{0, mono(noise(64))}}, pools.get());
    s.setSourceGain(1000.0f);
    const auto out = steadySine(stage, pools, 0, 937.5);
    EXPECT_NEAR(key(stage.getPath(0), "gain"), 0.501187f, 1e-6f);
    EXPECT_NEAR(levelDb(out), levelDb(sine(1024, 0.5f, 937.5)) - 6.0, 0.01);
}

// Source 2 has every state bit switched on, yet it still gets 10^(-12/20) = 0.251189.
TEST(SourceGainEffect, EverySourceGetsItsOwnGainWhateverItsStateBits) {
    Pools pools;
    pools.addSource(1).setSourceGain(-6.0f);
    SourceMeta& other = pools.addSource(2);
    other.setSourceGain(-12.0f);
    for (uint32_t bit = 0; bit < SOURCE_STATE_NUM; ++bit) other.setState(bit, true);
    Open<SourceGainEffect> stage;
    stage.process({{1, mono(noise(64, 1))}, {2, mono(noise(64, 2))}}, pools.get());
    EXPECT_NEAR(key(stage.getPath(1), "gain"), 0.501187f, 1e-6f);
    EXPECT_NEAR(key(stage.getPath(2), "gain"), 0.251189f, 1e-6f);
}

TEST(SourceGainEffect, SourcesWithDifferentGainsInOneBlockEachGetTheirOwnFactor) {
    // Gains repeating, alternating between neighbours and changing between blocks: each factor is the one of its
    // own source's gain, bit for bit.
    const float gains[][4] = {{-6.0f, -6.0f, -12.0f, -6.0f}, {-12.0f, 3.5f, 3.5f, -0.0f}, {1000.0f, -6.0f, 0.0f, -6.0f}};
    Pools pools;
    Open<SourceGainEffect> stage;
    std::vector<float> inForce(4, 0.0f);
    for (const auto& block : gains) {
        tolv::proc::FrameMap frames;
        for (int id = 0; id < 4; ++id) {
            pools.addSource(id).setSourceGain(block[id]);
            frames.emplace(id, mono(noise(64, id)));
        }
        stage.process(frames, pools.get());
        for (int id = 0; id < 4; ++id) {
            // Computed in double and then rounded to float, so the key is compared bit for bit;
            // both 0 and -0 dB give exactly 1 and expect a bypass.
            const float g = static_cast<float>(std::pow(10.0, static_cast<double>(block[id]) * 0.05));
            if (g == 1.0f) {
                EXPECT_TRUE(stage.getPath(id).isBypassed()) << id;
                continue;
            }
            // inForce keeps each source's last finite factor. Source 0's 1000 dB in the third
            // block overflows, so the test expects the factor from its -12 dB in the second block,
            // 0.251189.
            if (std::isfinite(g)) inForce[id] = g;
            EXPECT_EQ(key(stage.getPath(id), "gain"), inForce[id]) << id << " at " << block[id] << " dB";
        }
    }
}

}  // namespace
}  // namespace tavonuma
