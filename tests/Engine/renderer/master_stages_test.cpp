/*
 * Tests the two master stages at the end of the chain. The gain stage turns the listener's decibel
 * setting into a linear gain, keeps frames bit-exact at 0 dB and mutes when no listener gain was
 * set. The compressor stage passes quiet noise unchanged and keeps loud noise at or below 0.97.
 * Both read a Pools rig passed to process() and publish under key 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/renderer/listener_drc_effect.h"
#include "Engine/renderer/listener_gain_effect.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using testing::frameOf;
using testing::noise;
using testing::Pools;
using tolv::proc::FrameMap;

struct GainCase {
    const char* name;
    bool listener;
    float db;
    float expectedGain;
};

TEST(ListenerGainEffect, AppliesTheMasterGainPassesZeroDecibelsAndMutesWithoutListener) {
    // The expected gains are 10^(dB/20): -6 dB gives 0.50118723 and +6 dB gives 1.9952623.
    const std::vector<GainCase> cases = {
        {"0 dB passes the frame unchanged", true, 0.0f, 1.0f},
        {"-6 dB", true, -6.0f, 0.50118723f},
        {"+6 dB", true, 6.0f, 1.9952623f},
        {"no listener yet", false, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        Pools pools;
        if (c.listener) pools.listener().setListenerGain(c.db);
        ListenerGainEffect stage;
        for (uint32_t k = 0; k < 4; ++k) {
            const auto x = noise(2 * 64, k, 0.3f);
            stage.process({{0, frameOf(2, 64, x)}}, pools.get());
            EXPECT_FLOAT_EQ(stage.getGain(), c.expectedGain) << c.name;
            const auto& y = stage.getOutput().at(0)->getRaw();
            ASSERT_EQ(y.size(), x.size());
            // Unity gain is compared exactly, so 0 dB must copy samples rather than multiply them.
            if (c.expectedGain == 1.0f) {
                EXPECT_EQ(y, x) << c.name << ", block " << k;
            } else if (k > 0) {  // after the gain element's own first-block cross-fade
                // Block 0 is skipped for other gains; from block 1 on, every sample must equal
                // gain times input.
                for (size_t i = 0; i < x.size(); ++i)
                    ASSERT_NEAR(y[i], c.expectedGain * x[i], 1e-6f) << c.name << ", block " << k;
            }
        }
    }
}

TEST(ListenerDrcEffect, LimitsLoudFramesAndLeavesQuietOnesAlone) {
    Pools pools;
    ListenerDrcEffect stage;
    const auto quiet = noise(2 * 256, 1, 0.5f);
    stage.process({{0, frameOf(2, 256, quiet)}}, pools.get());
    EXPECT_EQ(stage.getOutput().at(0)->getRaw(), quiet);
    for (uint32_t k = 0; k < 4; ++k) {
        // Louder noise (third argument 3.0 against 0.5) on each of the next four blocks must never
        // exceed 0.97.
        stage.process({{0, frameOf(2, 256, noise(2 * 256, 2 + k, 3.0f))}}, pools.get());
        for (float v : stage.getOutput().at(0)->getRaw()) ASSERT_LE(std::fabs(v), 0.97f) << k;
    }
}

}  // namespace
}  // namespace tavonuma
