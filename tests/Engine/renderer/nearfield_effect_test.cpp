/*
 * Tests the near-field stage, which gives each source gains for the left and right ear. These
 * gains grow as the source comes within one unit of the listener and lean to the side it is on. A
 * source is bypassed when it is switched off, never placed, or one unit away or farther. Every
 * input then leaves as a stereo frame, silent for a distant source.
 */
#include "Engine/renderer/nearfield_effect.h"

#include <gtest/gtest.h>

#include <array>

#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

TEST(NearfieldEffect, EarGainsGrowAsTheSourceNearsTheHeadAndFollowItsSide) {
    struct Case {
        const char* what;
        std::array<float, 3> src;
        std::array<float, 3> lis;
        std::array<float, 4> rot;
        float intensity;
        bool enabled;
        bool bypassed;
        float left, right;
    };
    // At 0.5 units with intensity 1 the ears share 1/9 in total: half each when ahead, all to the
    // near ear at the side. Distances below 0.1 are clamped, giving 0.5 per ear. The gains scale
    // linearly with intensity, and a source straight above gets 0 on both ears without being
    // bypassed.
    const Case cases[] = {
        {"half a unit ahead", {0, 0, 0.5f}, {0, 0, 0}, kIdentity, 1, true, false, 1.0f / 18, 1.0f / 18},
        {"at 0.05, held at 0.1", {0, 0, 0.05f}, {0, 0, 0}, kIdentity, 1, true, false, 0.5f, 0.5f},
        {"inside the head", {0, 0, 0}, {0, 0, 0}, kIdentity, 1, true, false, 0.5f, 0.5f},
        {"azimuth 90: left ear", {-0.5f, 0, 0}, {0, 0, 0}, kIdentity, 1, true, false, 1.0f / 9, 0},
        {"azimuth 270: right ear", {0.5f, 0, 0}, {0, 0, 0}, kIdentity, 1, true, false, 0, 1.0f / 9},
        {"straight above", {0, 0.5f, 0}, {0, 0, 0}, kIdentity, 1, true, false, 0, 0},
        {"ahead of a turned listener", {2.5f, 1, 3}, {2, 1, 3}, kQuarterY, 1, true, false, 1.0f / 18, 1.0f / 18},
        {"intensity 0", {0, 0, 0.5f}, {0, 0, 0}, kIdentity, 0, true, false, 0, 0},
        {"intensity 2", {0, 0, 0.5f}, {0, 0, 0}, kIdentity, 2, true, false, 1.0f / 9, 1.0f / 9},
        {"one unit away", {0, 0, 1}, {0, 0, 0}, kIdentity, 1, true, true, 0, 0},
        {"far away", {0, 3, 4}, {0, 0, 0}, kIdentity, 1, true, true, 0, 0},
        {"switched off", {0, 0, 0.5f}, {0, 0, 0}, kIdentity, 1, false, true, 0, 0},
        {"never placed", {kUnset, kUnset, kUnset}, {0, 0, 0}, kIdentity, 1, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        Pools pools;
        SourceMeta& s = pools.addSource(1);
        s.setSourcePos({c.src[0], c.src[1], c.src[2]});
        s.setNearIntensity(c.intensity);
        s.setState(NEARFIELD_ENABLE, c.enabled);
        ListenerMeta& l = pools.addListener();
        l.setListenerPos({c.lis[0], c.lis[1], c.lis[2]});
        // kQuarterY turns the listener so that a source offset by +0.5 on x lies straight ahead,
        // matching the first case's 1/18 per ear.
        l.setListenerRot({c.rot[0], c.rot[1], c.rot[2], c.rot[3]});
        Open<NearfieldEffect> stage;
        stage.process({{1, mono(noise(128))}}, pools.get());
        EXPECT_EQ(stage.getPath(1).isBypassed(), c.bypassed) << c.what;
        // A bypassed path is checked only for bypass, not for its gain keys.
        if (c.bypassed) continue;
        EXPECT_NEAR(key(stage.getPath(1), "left_gain"), c.left, 1e-6f) << c.what;
        EXPECT_NEAR(key(stage.getPath(1), "right_gain"), c.right, 1e-6f) << c.what;
    }
}

TEST(NearfieldEffect, EverySourceBecomesAStereoFrameAndADistantOneIsSilent) {
    Pools pools;
    pools.addListener();
    for (int id : {2, 5, 9}) {
        SourceMeta& s = pools.addSource(id);
        s.setState(NEARFIELD_ENABLE, true);
        // Sources 2 and 5 sit at 0.3 units and source 9 at 4 units, outside the one-unit range.
        s.setSourcePos({0, 0, id == 9 ? 4.0f : 0.3f});
    }
    NearfieldEffect stage;
    const size_t n = 256;
    for (int block = 0; block < 3; ++block) {
        stage.process({{2, mono(noise(n, 1))}, {5, mono(noise(n, 2))}, {9, mono(noise(n, 3))}}, pools.get());
        const FrameMap out = stage.getOutput();
        // All three sources come out, including the distant one, and each as two channels of n
        // samples.
        ASSERT_EQ(out.size(), 3u);
        for (const auto& [id, frame] : out) {
            EXPECT_EQ(frame->getChannelCount(), 2u);
            ASSERT_EQ(frame->getRaw().size(), 2 * n);
        }
        EXPECT_GT(levelDb(out.at(2)->getRaw(), n / 2), -40.0);
        // The distant source's stereo frame must be exactly zero in every sample, on every block.
        EXPECT_EQ(tolv::effects::testing::maxAbs(out.at(9)->getRaw()), 0.0f);
    }
}

}  // namespace
}  // namespace tavonuma
