/*
 * Checks the source directivity stage: the low-pass cut-off it picks from the listener's angle,
 * the source's shape and focus and the sample rate, the static directivity factor taken from the
 * two poses, and that an off-axis listener really hears less of a 12 kHz tone. Listener positions
 * come from `at`, which places them on the unit sphere in the source's frame.
 */
#include "Engine/renderer/source_directivity_effect.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

// The listener's position, one unit from a source at the origin, at an azimuth and elevation in the source's
// frame (azimuth 0 along +z, 90 along -x; elevation towards +y).
std::array<float, 3> at(double azimuthDeg, double elevationDeg) {
    // Degrees to radians, worked in double so the later rounding to float happens only once.
    const double az = azimuthDeg * M_PI / 180.0, el = elevationDeg * M_PI / 180.0;
    // cos(pi/2) in double is about 6e-17, not 0; snapping tiny values makes at(90, 0) give exactly
    // {-1, 0, 0}.
    auto clean = [](double v) { return static_cast<float>(std::fabs(v) < 1e-12 ? 0.0 : v); };
    return {clean(-std::sin(az) * std::cos(el)), clean(std::sin(el)), clean(std::cos(az) * std::cos(el))};
}

TEST(SourceDirectivityEffect, CutOffFollowsTheListenersAngleBetweenItsFloorAndItsCap) {
    struct Case {
        const char* what;
        float shape, focus;
        std::array<float, 3> listener;
        uint32_t rate;
        bool enabled;
        float cutOff;  // 0: bypassed
    };
    // The expected values give a floor of 3000 Hz; at 96 kHz the same shape and angle give 24000
    // Hz instead of 12000.
    const Case cases[] = {
        {"omnidirectional", 0.0f, 1, at(90, 0), 48000, true, 0},
        {"negative shape", -1.0f, 1, at(90, 0), 48000, true, 0},
        {"on the axis", 1.0f, 1, at(0, 0), 48000, true, 0},
        {"behind: the absolute value", 1.0f, 1, at(180, 0), 48000, true, 0},
        {"side at 90: floor", 1.0f, 1, at(90, 0), 48000, true, 3000},
        {"side at 270: floor", 1.0f, 1, at(270, 0), 48000, true, 3000},
        {"half shape at 90", 0.5f, 1, at(90, 0), 48000, true, 12000},
        {"half shape, focus 2", 0.5f, 2, at(90, 0), 48000, true, 6000},
        {"focus below 1 counts as 1", 0.5f, 0.2f, at(90, 0), 48000, true, 12000},
        {"half shape at 96 kHz: cap", 0.5f, 1, at(90, 0), 96000, true, 24000},
        {"factor 0.1 raised to the floor", 0.9f, 1, at(90, 0), 48000, true, 3000},
        {"cosine pattern at 60", 1.0f, 1, at(60, 0), 48000, true, 12000},
        {"elevation 60", 1.0f, 1, at(0, 60), 48000, true, 12000},
        {"shape above 1 counts as 1", 2.0f, 1, at(90, 0), 48000, true, 3000},
        {"switched off", 1.0f, 1, at(90, 0), 48000, false, 0},
    };
    // Each case builds fresh pools and a fresh stage, so no filter state or key carries over
    // between cases.
    for (const Case& c : cases) {
        Pools pools;
        SourceMeta& s = pools.addSource(3, c.rate);
        s.setSourcePos({0, 0, 0});
        s.setShape(c.shape);
        s.setFocus(c.focus);
        s.setState(SOURCE_DIRECTIVITY_ENABLE, c.enabled);
        pools.addListener().setListenerPos({c.listener[0], c.listener[1], c.listener[2]});
        Open<SourceDirectivityEffect> stage;
        stage.process({{3, mono(noise(64), c.rate)}}, pools.get());
        // A case expects bypass exactly when its cut-off is 0, and only non-bypassed paths have
        // their "lpf_freq" read.
        EXPECT_EQ(stage.getPath(3).isBypassed(), c.cutOff == 0) << c.what;
        if (c.cutOff != 0) {
            EXPECT_NEAR(key(stage.getPath(3), "lpf_freq"), c.cutOff, 0.01f) << c.what;
        }
    }
}

TEST(SourceDirectivityEffect, FactorFollowsTheSourcesFacingAndIsOneWithoutAPose) {
    struct Case {
        const char* what;
        std::array<float, 3> src;
        std::array<float, 4> rot;
        std::array<float, 3> lis;
        float factor;
    };
    // In the off-origin case the listener sits at (0, 0.5, 0.866) from the source, 30 degrees off
    // its axis, so the factor is cos 30 = 0.866. Any pose left unset gives 1.
    const Case cases[] = {
        {"facing +x, listener on +x", {0, 0, 0}, kQuarterY, {3, 0, 0}, 1.0f},
        {"facing +x, listener on +z", {0, 0, 0}, kQuarterY, {0, 0, 3}, 0.0f},
        {"placed away from the origin", {5, 1, 5}, kIdentity, {5, 1.5f, 5 + 0.8660254f}, 0.8660254f},
        {"source never placed", {kUnset, kUnset, kUnset}, kIdentity, {1, 0, 0}, 1.0f},
        {"source never turned", {0, 0, 0}, {kUnset, kUnset, kUnset, kUnset}, {1, 0, 0}, 1.0f},
        {"listener never placed", {0, 0, 0}, kIdentity, {kUnset, kUnset, kUnset}, 1.0f},
    };
    for (const Case& c : cases) {
        // The factor is static and is tested on bare metas, with no pools or stage.
        SourceMeta s;
        s.setSourcePos({c.src[0], c.src[1], c.src[2]});
        s.setSourceRot({c.rot[0], c.rot[1], c.rot[2], c.rot[3]});
        s.setShape(1.0f);
        ListenerMeta l;
        l.setListenerPos({c.lis[0], c.lis[1], c.lis[2]});
        EXPECT_NEAR(SourceDirectivityEffect::calSourceDirectivity(s, l), c.factor, 1e-5f) << c.what;
    }
}

TEST(SourceDirectivityEffect, ASourceHeardFromOffItsAxisLosesItsHighFrequencies) {
    // Two separate effects play the two tones, so the low tone's filter state never affects the
    // high tone's.
    auto levels = [](double azimuth) {
        Pools pools;
        SourceMeta& s = pools.addSource(0);
        s.setSourcePos({0, 0, 0});
        s.setShape(1.0f);
        s.setState(SOURCE_DIRECTIVITY_ENABLE, true);
        const auto lis = at(azimuth, 0);
        pools.addListener().setListenerPos({lis[0], lis[1], lis[2]});
        SourceDirectivityEffect low, high;
        return std::array<double, 2>{levelDb(steadySine(low, pools, 0, 468.75)),
                                     levelDb(steadySine(high, pools, 0, 12000.0))};
    };
    const auto onAxis = levels(0);
    const auto offAxis = levels(80);  // cut-off near 4.2 kHz
    // On the axis both tones come out within 0.05 dB of each other. Off the axis the 468.75 Hz
    // tone moves by less than 1 dB, while the 12 kHz tone loses more than 12 dB.
    EXPECT_NEAR(onAxis[0], onAxis[1], 0.05);
    EXPECT_NEAR(offAxis[0], onAxis[0], 1.0);
    EXPECT_LT(offAxis[1], onAxis[1] - 12.0);
}

}  // namespace
}  // namespace tavonuma
