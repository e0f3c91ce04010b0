/*
 * Tests the per-source occlusion stage through Open<MonoOcclusionEffect>, which exposes each
 * source's processing path. For each occlusion type, the tests check which filter keys are set
 * from the source meta. They also check when a source is bypassed, that a source the processor
 * marks as left alone keeps the path of its last block, and that a concrete wall audibly lowers
 * and darkens a tone.
 */
#include "Engine/renderer/mono_occlusion_effect.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <map>
#include <string>

#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

using Stage = Open<MonoOcclusionEffect>;

// Turns occlusion fully on with fixed cover ratio 0.6, frequencies 800 and 9000 Hz and Q 0.8 and
// 0.9. The two gains depend on the type under test.
void occlude(SourceMeta& s, uint32_t type, std::array<float, 2> gain) {
    s.setState(OCCLUSION_ENABLE, true);
    s.setAllOccEnable(1);
    s.setOccType(type);
    s.setOccFxCR(0.6f);
    s.setOccFxGain({gain[0], gain[1]});
    s.setOccFxFreq({800.0f, 9000.0f});
    s.setOccFxQ({0.8f, 0.9f});
}

TEST(MonoOcclusionEffect, EachKindSetsItsOwnKeysAndLeavesTheOthersAlone) {
    // The element's values before any key: free gain 1, drywet -1, shelf 0 dB at 1000 Hz Q 0.7, low pass at
    // 15000 Hz Q 0.7, lf gain 1.
    struct Case {
        uint32_t type;
        std::array<float, 2> gain;
        std::map<std::string, float> keys;
    };
    // Type 0 maps cover ratio to drywet, gain[0] to hsf_gain, gain[1] to lf_gain and the two
    // frequencies and Qs to the shelf and low pass. Types 1 and 7 set only free_gain from gain[0]
    // and leave the rest at the defaults.
    const Case cases[] = {
        {0, {-12.0f, 0.3f},
         {{"drywet", 0.6f}, {"hsf_gain", -12.0f}, {"hsf_freq", 800.0f}, {"hsf_q", 0.8f}, {"lpf_freq", 9000.0f},
          {"lpf_q", 0.9f}, {"lf_gain", 0.3f}, {"free_gain", 1.0f}}},
        {1, {0.4f, 0.3f},
         {{"free_gain", 0.4f}, {"drywet", -1.0f}, {"hsf_gain", 0.0f}, {"hsf_freq", 1000.0f}, {"lpf_freq", 15000.0f},
          {"lf_gain", 1.0f}}},
        {7, {0.25f, 0.3f}, {{"free_gain", 0.25f}, {"drywet", -1.0f}, {"hsf_freq", 1000.0f}, {"lf_gain", 1.0f}}},
    };
    for (const Case& c : cases) {
        Pools pools;
        occlude(pools.addSource(2), c.type, c.gain);
        Stage stage;
        stage.process({{2, mono(noise(128))}}, pools.get());
        EXPECT_FALSE(stage.getPath(2).isBypassed()) << c.type;
        for (const auto& [name, value] : c.keys) EXPECT_FLOAT_EQ(key(stage.getPath(2), name), value) << c.type << name;
    }
}

TEST(MonoOcclusionEffect, ASourceIsBypassedUnlessOcclusionIsOnForItAndItsResultsAreUsable) {
        // A quiet NaN cover ratio must bypass the source, as must a missing occluder, occlusion
        // switched off or an unset position.
        const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        uint32_t all;
        bool enabled;
        std::array<float, 3> pos;
        float cr;
        bool bypassed;
    };
    const Case cases[] = {
        {"occluded", 1, true, {0, 0, 1}, 0.6f, false},
        {"no occluder took part", 0, true, {0, 0, 1}, 0.6f, true},
        {"switched off", 1, false, {0, 0, 1}, 0.6f, true},
        {"position never set", 1, true, {kUnset, kUnset, kUnset}, 0.6f, true},
        {"cover ratio not a number", 1, true, {0, 0, 1}, nan, true},
    };
    for (const Case& c : cases) {
        Pools pools;
        SourceMeta& s = pools.addSource(0);
        occlude(s, 0, {-12.0f, 0.3f});
        // These overrides come after occlude(), so each case changes exactly one condition from
        // the occluded baseline.
        s.setAllOccEnable(c.all);
        s.setState(OCCLUSION_ENABLE, c.enabled);
        s.setSourcePos({c.pos[0], c.pos[1], c.pos[2]});
        s.setOccFxCR(c.cr);
        Stage stage;
        stage.process({{0, mono(noise(64))}}, pools.get());
        EXPECT_EQ(stage.getPath(0).isBypassed(), c.bypassed) << c.what;
    }
}

TEST(MonoOcclusionEffect, ASourceTheProcessorLeftAloneKeepsItsPathAsTheLastBlockLeftIt) {
    for (const bool wasBypassed : {false, true}) {
        Pools pools;
        SourceMeta& s = pools.addSource(0);
        occlude(s, 0, {-12.0f, 0.3f});
        s.setState(OCCLUSION_ENABLE, !wasBypassed);
        Stage stage;
        stage.process({{0, mono(noise(64, 1))}}, pools.get());
        // Now the meta says everything differently, but the processor marked the source as left alone.
        s.setAllOccEnable(2);
        s.setState(OCCLUSION_ENABLE, wasBypassed);
        s.setOccType(1);
        s.setOccFxGain({-3.0f, 0.9f});
        // The second block carries all-occluders value 2 and the opposite enable flag, yet the
        // path must not change.
        stage.process({{0, mono(noise(64, 2))}}, pools.get());
        EXPECT_EQ(stage.getPath(0).isBypassed(), wasBypassed);
        // The shelf gain keeps the first block's -12 dB, or its default 0 dB if the source was
        // bypassed. free_gain stays 1 even though type 1 would set it from -3.
        EXPECT_FLOAT_EQ(key(stage.getPath(0), "hsf_gain"), wasBypassed ? 0.0f : -12.0f);
        EXPECT_FLOAT_EQ(key(stage.getPath(0), "free_gain"), 1.0f);
    }
}

TEST(MonoOcclusionEffect, AConcreteWallCoveringTheSourceMakesItQuieterAndDarker) {
    Pools pools;
    occludeByConcreteWall(pools.addSource(0));
    Pools open;
    open.addSource(0);  // occlusion off

    struct Level {
        double low, high;
    };
    auto measure = [](Pools& p) {
        MonoOcclusionEffect low, high;
        // Each tone runs through its own fresh stage, at 187.5 Hz for the low end and 6000 Hz for
        // the high end.
        return Level{levelDb(steadySine(low, p, 0, 187.5)), levelDb(steadySine(high, p, 0, 6000.0))};
    };
    const Level occluded = measure(pools);
    const Level free = measure(open);
    // Unoccluded: the source passes unchanged.
    EXPECT_NEAR(free.low, free.high, 0.05);
    // Quieter: even the low end loses more than 14 dB (the cover gain 0.16 is -15.9 dB).
    EXPECT_LT(occluded.low, free.low - 14.0);
    // The lower bound keeps the low-end loss within 22 dB, so the wall must not silence the
    // source.
    EXPECT_GT(occluded.low, free.low - 22.0);
    // Darker: the high end loses far more than the low end.
    EXPECT_LT(occluded.high - occluded.low, -25.0);
}

}  // namespace
}  // namespace tavonuma
