// What a listener hears of a scene, measured on the engine's output as a host receives it: direction, occlusion,
// room, near field and the master stages each leave their mark.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine_host.h"

namespace zentaro::e2e {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameLen = 1024;
// Quiet enough that the limiter stays idle, so every difference below is the scene's.
constexpr float kLevel = 0.02f;
constexpr size_t kBlocks = 24;    // half a second
constexpr size_t kSettled = 4096;  // frames measured from here on, after every start-up fade

std::vector<float> quietNoise() { return noise(kRate, 11, kLevel); }

TEST(SpatialSignature, ASourceAtOneSideIsLouderAndEarlierInThatEar) {
    struct Case {
        double azimuth;
        Ear nearEar, farEar;
    };
    for (const Case c : {Case{90.0, LEFT, RIGHT}, Case{270.0, RIGHT, LEFT}}) {
        Host host(kRate, kFrameLen);
        placeAt(host.source(host.addSource(quietNoise(), 0.0f, 0.0f, 0.0f)), c.azimuth, 2.0);
        const auto out = host.render(kBlocks);
        const auto nearEar = ear(out, c.nearEar, kSettled), farEar = ear(out, c.farEar, kSettled);
        EXPECT_GT(db(rms(nearEar) / rms(farEar)), 6.0) << c.azimuth;
        // The time difference lives below about 1.5 kHz: there the far ear lags by 0.3 to 1 ms.
        const int lag = lagOf(lowPass(nearEar, 1500.0, kRate), lowPass(farEar, 1500.0, kRate), 96);
        EXPECT_GE(lag, static_cast<int>(0.0003 * kRate)) << c.azimuth;
        EXPECT_LE(lag, static_cast<int>(0.001 * kRate)) << c.azimuth;
    }
}

TEST(SpatialSignature, AnOccluderOnTheLineOfSightMakesASourceQuieterAndDarker) {
    // The source 4 units ahead; a concrete slab between it and the listener, or off to the side.
    struct Case {
        const char* name;
        float occluderX;
        bool covers;
    };
    const auto render = [](bool withOccluder, float occluderX) {
        Host host(kRate, kFrameLen);
        const int s = host.addSource(quietNoise(), 0.0f, 0.0f, 4.0f);
        host.source(s).enableFeature(OCCLUSION);
        if (withOccluder) host.addBoxOccluder({occluderX, 0.0f, 2.0f}, {2.0f, 2.0f, 0.2f}, tavonuma::CONCRETE);
        return ear(host.render(kBlocks), LEFT, kSettled);
    };
    const auto open = render(false, 0.0f);
    for (const Case c : {Case{"on the line of sight", 0.0f, true}, Case{"off to the side", 5.0f, false}}) {
        const auto heard = render(true, c.occluderX);
        const double change = db(rms(heard) / rms(open));
        const double darker = brightness(heard) / brightness(open);
        if (c.covers) {
            EXPECT_LT(change, -10.0) << c.name;
            EXPECT_LT(darker, 0.7) << c.name;
        } else {
            EXPECT_NEAR(change, 0.0, 0.01) << c.name;
            EXPECT_NEAR(darker, 1.0, 0.001) << c.name;
        }
    }
}

TEST(SpatialSignature, InAReverberantRoomASourceDecaysLongerThanInTheOpen) {
    // A quarter of a second of noise, then silence; how long until the output has fallen 40 dB below the burst.
    const auto decayMs = [](bool inRoom) {
        Host host(kRate, kFrameLen);
        const int s = host.addSource(quietNoise(), 0.0f, 0.0f, 2.0f);
        host.source(s).enableFeature(REVERB);
        if (inRoom) host.addRoom({0.0f, 0.0f, 0.0f}, {12.0f, 6.0f, 12.0f}, kChurch);
        constexpr size_t kBurstBlocks = 12;
        const auto out = host.render(48, [&](size_t k) {
            if (k == kBurstBlocks) host.mute(s);
        });
        const auto left = ear(out, LEFT);
        const size_t end = kBurstBlocks * kFrameLen;
        const double burst = rms(std::vector<float>(left.begin() + end / 2, left.begin() + end));
        constexpr size_t kWindow = kRate / 100;  // 10 ms
        for (size_t at = end; at + kWindow <= left.size(); at += kWindow) {
            const std::vector<float> w(left.begin() + at, left.begin() + at + kWindow);
            if (rms(w) < burst * 0.01) return 1000.0 * (at - end) / kRate;
        }
        return 1000.0 * (left.size() - end) / kRate;
    };
    const double open = decayMs(false), room = decayMs(true);
    EXPECT_LT(open, 20.0);
    EXPECT_GT(room, 200.0);
}

TEST(SpatialSignature, CloseToTheHeadTheNearFieldAddsItsOwnSoundOnTheSourcesSideTheMoreTheCloser) {
    // A source on the left, rendered with its near field off and on: what the near field adds is the difference,
    // taken relative to the source's own level.
    const auto added = [](double distance) {
        std::vector<float> outs[2];
        const auto signal = quietNoise();
        for (bool nearfield : {false, true}) {
            Host host(kRate, kFrameLen);
            const int s = host.addSource(signal, 0.0f, 0.0f, 0.0f);
            placeAt(host.source(s), 90.0, distance);
            if (nearfield) host.source(s).enableFeature(NEARFIELD);
            outs[nearfield] = host.render(kBlocks);
        }
        std::array<double, 2> level{};  // by ear
        for (Ear e : {LEFT, RIGHT}) {
            const auto off = ear(outs[0], e, kSettled), on = ear(outs[1], e, kSettled);
            std::vector<float> difference(on.size());
            for (size_t i = 0; i < on.size(); ++i) difference[i] = on[i] - off[i];
            level[e] = rms(difference) / rms(signal);
        }
        return level;
    };
    double farther = 0.0;
    for (double distance : {0.6, 0.3, 0.15}) {
        const auto level = added(distance);
        EXPECT_GT(level[LEFT], 0.03) << distance;  // within 30 dB of the source itself
        EXPECT_GT(level[LEFT], 1.5 * farther) << distance;
        EXPECT_EQ(level[RIGHT], 0.0) << distance;
        farther = level[LEFT];
    }
    // From one unit on the near field adds nothing at all.
    for (double distance : {1.0, 2.0}) EXPECT_EQ(added(distance), (std::array<double, 2>{0.0, 0.0})) << distance;
}

TEST(SpatialSignature, MasterGainScalesTheOutputAndTheLimiterHoldsLoudMaterialWithinFullScale) {
    // The listener's gain moves the level by as many decibels while the limiter is idle.
    const auto level = [](float gainDb) {
        Host host(kRate, kFrameLen);
        host.addSource(quietNoise(), 0.0f, 0.0f, 2.0f);
        host.listener().setParam(kListenerGain, gainDb);
        return rms(ear(host.render(kBlocks), LEFT, kSettled));
    };
    const double reference = level(0.0f);
    for (float gainDb : {-12.0f, -6.0f, 6.0f}) EXPECT_NEAR(db(level(gainDb) / reference), gainDb, 0.05) << gainDb;

    // Loud material, made louder by the source and master gains: the limiter holds every sample to its ceiling
    // of 0.97, so nothing reaches full scale.
    Host host(kRate, kFrameLen);
    for (int k = 0; k < 4; ++k) {
        const int s = host.addSource(noise(kRate, 20 + k, 1.0f), 0.0f, 0.0f, 0.0f);
        host.source(s).setParam(kSourceGain, 12.0f);
        placeAt(host.source(s), 90.0 * k, 2.0);
    }
    host.listener().setParam(kListenerGain, 12.0f);
    const auto out = host.render(kBlocks);
    EXPECT_LE(maxAbs(out), 0.97f);
    EXPECT_GT(maxAbs(out), 0.9f);
}

}  // namespace
}  // namespace zentaro::e2e
