// What the public header promises a host about the sound: a new source's level and its gain key, the world frame
// (+x right, +y up, +z ahead), how much louder a source to one side is in the near ear, what the engine takes of a
// block of another length than its frame, and the latency (the alignment delay on top of the host's frame).
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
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
constexpr size_t kBlocks = 24;
// Levels are read after the first blocks, once every filter is filled.
constexpr size_t kSettled = 8 * kFrame;
// Quiet enough at 0 dB that the output limiter never acts.
constexpr float kQuiet = 0.02f;

// The mean level of both ears in dB for a noise source at (x, y, z), its gain set to `gainDb` unless that is
// empty. The source is mixed as plain stereo: the binaural decoder takes a signal that stays below 1e-6 for
// silence, which a quiet source at -96 dB is.
double earsLevel(float x, float y, float z, std::optional<float> gainDb) {
    const Ears ears = renderSource(kRate, kFrame, kBlocks, noise(kQuiet), [&](TavonumaProperty&, TavonumaProperty& s) {
        if (gainDb) s.setParam(source_key::GAIN, *gainDb);
        s.setPosition(x, y, z);
        s.setRotation(0.0f, 0.0f, 0.0f, 1.0f);
        s.disableFeature(source_feature::SPATIALIZER);
    });
    return 10.0 * std::log10((std::pow(10.0, levelDb(ears.left, kSettled) / 10.0) +
                              std::pow(10.0, levelDb(ears.right, kSettled) / 10.0)) / 2.0);
}

TEST(HostConventions, SourceGainKeySetsTheLevelInDecibelsAndANewSourceStartsAtMinus96) {
    const double reference = earsLevel(0.0f, 0.0f, 2.0f, 0.0f);
    // At 0 dB, mixed as plain stereo, each ear carries the source's own level (uniform noise: amplitude / sqrt 3).
    ASSERT_NEAR(reference, 20.0 * std::log10(kQuiet / std::sqrt(3.0)), 0.5);
    struct Case {
        std::optional<float> gainDb;  // nothing: the gain is never set
        double expectedDb;
        double toleranceDb;
    };
    for (const Case& c : {Case{-6.0f, -6.0, 0.05}, Case{-20.0f, -20.0, 0.05}, Case{-40.0f, -40.0, 0.1},
                          Case{std::nullopt, -96.0, 0.1}}) {
        SCOPED_TRACE(c.gainDb ? std::to_string(*c.gainDb) + " dB" : std::string("gain never set"));
        EXPECT_NEAR(earsLevel(0.0f, 0.0f, 2.0f, c.gainDb) - reference, c.expectedDb, c.toleranceDb);
    }
}

TEST(HostConventions, MinusXIsLeftAndPlusZIsAheadOfAListenerWithTheIdentityRotation) {
    const auto ears = [](float x, float z, bool listenerTurned) {
        return renderSource(kRate, kFrame, kBlocks, noise(0.25f), [&](TavonumaProperty& l, TavonumaProperty& s) {
            // Half a turn about +y: the listener faces -z, and its left is +x.
            if (listenerTurned) l.setRotation(0.0f, 1.0f, 0.0f, 0.0f);
            s.setParam(source_key::GAIN, 0.0f);
            s.setPosition(x, 0.0f, z);
            s.setRotation(0.0f, 0.0f, 0.0f, 1.0f);
        });
    };
    struct Case {
        const char* name;
        float x;
        bool listenerTurned;
        bool leftLouder;
    };
    for (const Case& c : {Case{"source at -x", -2.0f, false, true}, Case{"source at +x", 2.0f, false, false},
                          Case{"source at -x, listener turned", -2.0f, true, false},
                          Case{"source at +x, listener turned", 2.0f, true, true}}) {
        SCOPED_TRACE(c.name);
        const Ears e = ears(c.x, 0.0f, c.listenerTurned);
        const double leftOverRight = levelDb(e.left, kSettled) - levelDb(e.right, kSettled);
        // The far ear is in the head's shadow: several dB, whichever side.
        EXPECT_GT(c.leftLouder ? leftOverRight : -leftOverRight, 6.0);
    }
    // Ahead, the outer ear lets more of the highs through than from behind.
    const Ears ahead = ears(0.0f, 2.0f, false);
    const Ears behind = ears(0.0f, -2.0f, false);
    EXPECT_GT(levelDb(ahead.left, kSettled, true) - levelDb(behind.left, kSettled, true), 1.5);
    // Turned half about, the listener has -z ahead of it.
    const Ears aheadOfTurned = ears(0.0f, -2.0f, true);
    const Ears behindTurned = ears(0.0f, 2.0f, true);
    EXPECT_GT(levelDb(aheadOfTurned.left, kSettled, true) - levelDb(behindTurned.left, kSettled, true), 1.5);
}

TEST(HostConventions, ASourceTwoMetresToTheLeftIsAbout14DbLouderInTheLeftEarForNoiseAnd5DbForA440HzTone) {
    // The head shadows the far ear the more the higher the frequency: broadband noise differs between the ears by
    // far more than a low tone does. The README's figures ("Coordinates and units"), for a source at (-2, 0, 0) with
    // its spatializer on: uniform noise, and the minimal host's 440 Hz tone at -6 dB.
    struct Case {
        const char* sound;
        std::function<float(size_t)> signal;
        float gainDb;
        double expectedDb;
    };
    const Case cases[] = {
        {"noise", noise(kQuiet), 0.0f, 14.2},
        {"440 Hz tone",
         [](size_t n) {
             return 0.5f *
                    static_cast<float>(std::sin(2.0 * 3.141592653589793 * 440.0 * static_cast<double>(n) / kRate));
         },
         -6.0f, 4.8},
    };
    for (const Case& c : cases) {
        const Ears e = renderSource(kRate, kFrame, kBlocks, c.signal, [&](TavonumaProperty&, TavonumaProperty& s) {
            s.setParam(source_key::GAIN, c.gainDb);
            s.setPosition(-2.0f, 0.0f, 0.0f);
        });
        const double leftOverRight = levelDb(e.left, kSettled) - levelDb(e.right, kSettled);
        std::printf("%s at (-2, 0, 0): left ear %+.1f dB over the right\n", c.sound, leftOverRight);
        EXPECT_NEAR(leftOverRight, c.expectedDb, 0.3) << c.sound;
    }
}

TEST(HostConventions, ABlockShorterThanTheFrameIsPaddedWithSilenceAndALongerOneCutThenHeardAfterTheAlignmentDelay) {
    // Mixed as plain stereo at 0 dB, each ear carries the source's samples themselves, 128 samples later at 48 kHz.
    constexpr size_t kDelay = 128;
    for (uint32_t frame : {256u, 1024u}) {
        for (uint32_t len : {frame / 2, frame, 2 * frame}) {
            SCOPED_TRACE(testing::Message() << len << " samples handed in for a " << frame << "-sample frame");
            std::unique_ptr<tavonuma::TavonumaEngine, EngineCloser> engine(tavonuma::createEngine(0, kRate, frame));
            ASSERT_TRUE(engine && engine->createListener() == 0);
            const int id = engine->createSource(1);
            TavonumaProperty& s = *engine->getSource(id);
            s.setParam(source_key::GAIN, 0.0f);
            s.disableFeature(source_feature::SPATIALIZER);
            std::vector<float> block(len), other(len, 0.5f), out(2 * size_t{frame});
            for (uint32_t i = 0; i < len; ++i) block[i] = 0.01f * static_cast<float>(1 + i % 50);
            // The same samples every block, each time after other ones handed in first for the same block: the
            // second call's replace them.
            for (int b = 0; b < 3; ++b) {
                engine->fillInputData(id, other.data(), len, 1);
                engine->fillInputData(id, block.data(), len, 1);
                engine->updateSourceCount(id);
                engine->getEngineOut(out.data(), static_cast<int>(frame));
            }
            // What the engine took of them: the frame's first `len` samples, silence after them, nothing past it.
            for (uint32_t i = 0; i < frame; ++i) {
                const size_t k = (i + frame - kDelay) % frame;
                const float taken = k < len ? block[k] : 0.0f;
                ASSERT_EQ(out[2 * i], taken) << "output sample " << i;
                ASSERT_EQ(out[2 * i + 1], taken) << "output sample " << i;
            }
        }
    }
}

TEST(HostConventions, AnImpulseComesOutDelayedByTheAlignmentDelayAtEveryRateFamily) {
    struct Case {
        uint32_t rate;
        uint32_t frame;
        size_t delay;
    };
    for (const Case& c : {Case{8000, 256, 32}, Case{11025, 256, 32}, Case{16000, 256, 64}, Case{24000, 256, 64},
                          Case{44100, 256, 128}, Case{48000, 1024, 128}, Case{96000, 512, 256},
                          Case{192000, 1024, 512}}) {
        for (bool spatialized : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << (spatialized ? "binaural" : "plain stereo"));
            // One click in the fifth block, a little into it.
            const size_t click = 4 * c.frame + 100;
            const Ears e = renderSource(c.rate, c.frame, 8, [&](size_t n) { return n == click ? 0.5f : 0.0f; },
                                        [&](TavonumaProperty&, TavonumaProperty& s) {
                                            s.setParam(source_key::GAIN, 0.0f);
                                            s.setPosition(0.0f, 0.0f, 2.0f);
                                            s.setRotation(0.0f, 0.0f, 0.0f, 1.0f);
                                            if (!spatialized) s.disableFeature(source_feature::SPATIALIZER);
                                        });
            size_t peak = 0;
            for (size_t i = 0; i < e.left.size(); ++i) {
                if (std::fabs(e.left[i]) > std::fabs(e.left[peak])) peak = i;
            }
            // Through the (diffuse-field equalised) binaural filters the click is band-limited to the measured 20 kHz
            // and spread over more samples the higher the rate: its largest sample falls with the rate above 48 kHz.
            const float least = spatialized && c.rate > 48000 ? 0.1f * 48000.0f / static_cast<float>(c.rate) : 0.1f;
            ASSERT_GT(std::fabs(e.left[peak]), least);
            // The binaural filters spread the click over a few samples around its place.
            EXPECT_NEAR(static_cast<double>(peak), static_cast<double>(click + c.delay), spatialized ? 2.0 : 0.0);
        }
    }
}

}  // namespace
}  // namespace host_api
