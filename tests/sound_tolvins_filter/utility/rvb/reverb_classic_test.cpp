/*
 * Tests ReverbClassic, whose inner nodes are reached by name: eight comb filters rvb_lpcb_0..7
 * with feedback, damping and delay, four allpasses rvb_apf_0..3, and the output gain rvb_gain.
 * Presets and setParam keys set those values, and the tuning helper reads them back into a Tuning
 * snapshot, so most tests compare numbers rather than audio. Delays are tuned at 48 kHz. A sample
 * rate change rescales delays, feedback and damping from the tuned values, so that times and decay
 * rates per second stay the same. The audio tests drive the reverb through testing::Rig, either
 * with run() on one block or with stream() in blocks of 1024.
 */
#include "effects/reverb_classic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "basic/fade_signal_path.h"
#include "block_source.h"
#include "utility/rvb/reverb_param_presets.h"

namespace tolv::effects {
namespace {

using util::rvb::ReverbPreset;
using Rig = testing::Rig<ReverbClassic>;

// Holds everything the tests compare: eight comb entries and four allpass entries per vector, plus
// the output gain.
struct Tuning {
    std::vector<float> combFeedback, combDamp, allpassFeedback;
    std::vector<uint32_t> combDelay, allpassDelay;
    float gain;
};

float readFloat(const basic::FilterNode& node, const char* key) {
    // The value starts as NaN, so a failed read leaves nothing an expectation can match. getParam
    // must also report 4 bytes written.
    float v = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(node.getParam(key, &v), 4u) << node.name() << " " << key;
    return v;
}

Tuning tuning(const ReverbClassic& r) {
    Tuning t;
    for (int j = 0; j < 8; ++j) {
        auto comb = r.findFilter("rvb_lpcb_" + std::to_string(j));
        t.combFeedback.push_back(readFloat(*comb, "fbgain"));
        t.combDamp.push_back(readFloat(*comb, "dmpgain"));
        uint32_t d = 0;
        // The delay read's byte count is not checked. If the read fails, d stays 0, which the
        // delay comparisons would then catch.
        comb->getParam("delay", &d);
        t.combDelay.push_back(d);
    }
    for (int i = 0; i < 4; ++i) {
        auto ap = r.findFilter("rvb_apf_" + std::to_string(i));
        t.allpassFeedback.push_back(readFloat(*ap, "fbgain"));
        uint32_t d = 0;
        ap->getParam("delay", &d);
        t.allpassDelay.push_back(d);
    }
    t.gain = readFloat(*r.findFilter("rvb_gain"), "gain");
    return t;
}

std::vector<float> all(float v, size_t n) { return std::vector<float>(n, v); }

// Both helpers pass a 4-byte value and return the byte count that setParam reports, which is 0
// when it refuses.
size_t setInt(ReverbClassic& r, const std::string& key, int32_t v) { return r.setParam(key, &v, 4); }
size_t setFloat(ReverbClassic& r, const std::string& key, float v) { return r.setParam(key, &v, 4); }

// These are delays in samples at 48 kHz. The shortest comb delay, 1116, decides when the first
// output can appear.
const std::vector<uint32_t> kCombDelays{1557, 1617, 1491, 1422, 1277, 1356, 1188, 1116};
const std::vector<uint32_t> kAllpassDelays{225, 341, 441, 556};

TEST(ReverbClassic, GenericPresetTunesEveryInnerNode) {
    ReverbClassic r("rvb");
    ASSERT_TRUE(r.setPreset(ReverbPreset::GENERIC));
    const Tuning t = tuning(r);
    EXPECT_EQ(t.combFeedback, all(0.7f, 8));
    EXPECT_EQ(t.combDamp, all(0.4f, 8));
    EXPECT_EQ(t.allpassFeedback, all(0.5f, 4));
    EXPECT_FLOAT_EQ(t.gain, 0.016875f);  // 0.75 x 0.15 x 0.15
    EXPECT_EQ(t.combDelay, kCombDelays);
    EXPECT_EQ(t.allpassDelay, kAllpassDelays);
}

TEST(ReverbClassic, UserPresetUsesTheStoredFeedbackFromTheNextPresetOn) {
    ReverbClassic r("rvb");
    // USER_DEFINE applies stored values: feedback 0.8, damping 0.2, allpass 0.7 and gain 0.15.
    EXPECT_EQ(setInt(r, "preset", ReverbPreset::USER_DEFINE), 4u);
    Tuning t = tuning(r);
    EXPECT_EQ(t.combFeedback, all(0.8f, 8));
    EXPECT_EQ(t.combDamp, all(0.2f, 8));
    EXPECT_EQ(t.allpassFeedback, all(0.7f, 4));
    EXPECT_EQ(t.gain, 0.15f);

    EXPECT_EQ(setFloat(r, "fbgain", 0.9f), 4u);
    EXPECT_EQ(tuning(r).combFeedback, all(0.8f, 8));  // stored only
    setInt(r, "preset", ReverbPreset::USER_DEFINE);
    // Selecting USER_DEFINE again applies the stored 0.9.
    EXPECT_EQ(tuning(r).combFeedback, all(0.9f, 8));
}

TEST(ReverbClassic, KeysMatchExactlyAndLateGainScalesTheOutput) {
    ReverbClassic r("rvb");
    struct Case {
        const char* key;
        float value;
        float gainAfter;
    };
    // The gain node holds 0.15 x lategain, so 1 gives 0.15, 0 gives 0 and 2 gives 0.3. A key that
    // differs by a letter, a trailing space or letter case is still accepted with 4, but the gain
    // stays at 0.3.
    const Case cases[] = {{"lategain", 1.0f, 0.15f}, {"lategain", 0.0f, 0.0f}, {"lategain", 2.0f, 0.3f},
                          {"lategai", 1.0f, 0.3f},   {"lategain ", 1.0f, 0.3f}, {"LateGain", 1.0f, 0.3f},
                          {"gain", 1.0f, 0.3f}};
    for (const auto& c : cases) {
        EXPECT_EQ(setFloat(r, c.key, c.value), 4u) << c.key;
        EXPECT_FLOAT_EQ(tuning(r).gain, c.gainAfter) << c.key;
    }
    // For an unknown key, setParam reports the size it was given, here 7.
    EXPECT_EQ(r.setParam("unknown", &r, 7), 7u);
    float out = 1;
    // lategain cannot be read back; getParam returns 0 bytes.
    EXPECT_EQ(r.getParam("lategain", &out), 0u);
}

TEST(ReverbClassic, AnUnknownPresetOrAGainThatIsNotANumberIsRefusedAndChangesNothing) {
    ReverbClassic r("rvb");
    setInt(r, "preset", ReverbPreset::CHURCH);
    setFloat(r, "lategain", 0.5f);
    const Tuning before = tuning(r);
    // Values outside the preset list, including negative and very large ones, are refused by both
    // setParam and setPreset.
    for (int32_t preset : {6, 7, -1, 1 << 30}) {
        EXPECT_EQ(setInt(r, "preset", preset), 0u) << preset;
        EXPECT_FALSE(r.setPreset(preset)) << preset;
    }
    // A NaN late gain and an infinite feedback are both refused with 0.
    EXPECT_EQ(setFloat(r, "lategain", std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(setFloat(r, "fbgain", std::numeric_limits<float>::infinity()), 0u);
    const Tuning after = tuning(r);
    EXPECT_EQ(after.combFeedback, before.combFeedback);
    EXPECT_EQ(after.combDelay, before.combDelay);
    EXPECT_EQ(after.gain, before.gain);
    setInt(r, "preset", ReverbPreset::USER_DEFINE);
    EXPECT_EQ(tuning(r).combFeedback, all(0.8f, 8));  // the refused feedback was not stored
}

TEST(ReverbClassic, AtTheTunedRateAndBeforeAnyRateEveryValueIsTheTunedOne) {
    // Rate 0 means setSampleRate was never called. Both cases must give the table values unscaled.
    for (uint32_t rate : {0u, ReverbClassic::TUNED_RATE}) {
        ReverbClassic r("rvb");
        if (rate != 0) r.setSampleRate(rate);
        r.setPreset(ReverbPreset::CHURCH);
        const Tuning t = tuning(r);
        EXPECT_EQ(t.combDelay, kCombDelays) << rate;
        EXPECT_EQ(t.allpassDelay, kAllpassDelays) << rate;
        EXPECT_EQ(t.combFeedback, all(0.9f, 8)) << rate;
        EXPECT_EQ(t.combDamp, all(0.1f, 8)) << rate;
    }
}

TEST(ReverbClassic, AtAnyRateTheDelaysLastAsLongAndEachCombDecaysAsFastPerSecond) {
    for (uint32_t rate : {8000u, 11025u, 16000u, 22050u, 24000u, 32000u, 44100u, 88200u, 96000u, 192000u}) {
        for (auto preset : {ReverbPreset::GENERIC, ReverbPreset::AUDITORIUM, ReverbPreset::USER_DEFINE}) {
            ReverbClassic r("rvb");
            r.setSampleRate(rate);
            r.setPreset(preset);
            const Tuning t = tuning(r);
            const float tunedFeedback = preset == ReverbPreset::GENERIC      ? 0.7f
                                        : preset == ReverbPreset::AUDITORIUM ? 0.95f
                                                                             : 0.8f;
            for (size_t j = 0; j < 8; ++j) {
                // At 44100 Hz, comb 0 becomes 1557 x 44100 / 48000 = 1430.49, which rounds to
                // 1430; hence the tolerance of half a sample.
                const double tunedSeconds = kCombDelays[j] / 48000.0, seconds = double(t.combDelay[j]) / rate;
                EXPECT_NEAR(seconds, tunedSeconds, 0.5 / rate + 1e-12)
                    << rate << " comb " << j;  // the nearest sample
                // Decay in dB per second: 20 log10(g) / (seconds per pass).
                const double tunedDecay = 20.0 * std::log10(tunedFeedback) / tunedSeconds;
                EXPECT_NEAR(20.0 * std::log10(t.combFeedback[j]) / seconds, tunedDecay, 1e-4 * std::fabs(tunedDecay))
                    << rate << " comb " << j;
            }
            for (size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(double(t.allpassDelay[i]) / rate, kAllpassDelays[i] / 48000.0, 0.5 / rate + 1e-12)
                    << rate;
        }
    }
}

TEST(ReverbClassic, TheDampingKeepsItsCornerFrequencyAtEveryRate) {
    // The one-pole low-pass y = (1 - d) x + d y' has its pole at d = exp(-2 pi fc / fs).
    for (uint32_t rate : {8000u, 44100u, 96000u}) {
        ReverbClassic r("rvb");
        r.setSampleRate(rate);
        r.setPreset(ReverbPreset::GENERIC);
        // -ln 0.4 x 48000 = 43982 = 2 pi fc, so fc is about 7 kHz. At 8 kHz the damping must then
        // be exp(-43982 / 8000), about 0.0041.
        const double tunedCorner = -std::log(0.4) * 48000.0;
        for (float d : tuning(r).combDamp) EXPECT_NEAR(-std::log(double(d)) * rate, tunedCorner, 1e-4 * tunedCorner);
    }
}

TEST(ReverbClassic, RateChangesBackAndForthDoNotDriftAndKeepTheOutputFinite) {
    auto r = std::make_shared<ReverbClassic>("rvb");
    Rig rig(r);
    r->setPreset(ReverbPreset::GENERIC);
    r->setSampleRate(96000);
    // At 96 kHz every delay doubles: 1557 becomes 3114 and 556 becomes 1112.
    EXPECT_EQ(tuning(*r).combDelay[0], 3114u);
    EXPECT_EQ(tuning(*r).allpassDelay[3], 1112u);
    rig.stream(all(0.1f, 3000), 1024);  // positions beyond the tuned delays
    // The last rate in the list is 48 kHz. The exact tuned values must come back, so each change
    // has to compute from the tuned values and not from those of the previous rate.
    for (uint32_t rate : {44100u, 8000u, 192000u, 11025u, 48000u}) {
        r->setSampleRate(rate);
        // Each rate change resizes the lines mid-stream, and every output sample must stay finite.
        for (float v : rig.stream(all(0.1f, 2048), 1024)) ASSERT_TRUE(std::isfinite(v)) << rate;
    }
    const Tuning t = tuning(*r);
    EXPECT_EQ(t.combDelay, kCombDelays);
    EXPECT_EQ(t.allpassDelay, kAllpassDelays);
    EXPECT_EQ(t.combFeedback, all(0.7f, 8));
    EXPECT_EQ(t.combDamp, all(0.4f, 8));
}

TEST(ReverbClassic, NothingComesOutBeforeTheShortestCombDelay) {
    auto r = std::make_shared<ReverbClassic>("rvb");
    Rig rig(r);
    r->setPreset(ReverbPreset::LIVING_ROOM);
    std::vector<float> x(2048, 0.0f);
    x[0] = 1.0f;
    const auto y = rig.run(x);
    // No delay is added beyond the combs: sample 1116, the shortest comb delay, is the first
    // nonzero one.
    for (size_t i = 0; i < 1116; ++i) ASSERT_EQ(y[i], 0.0f) << i;
    EXPECT_NE(y[1116], 0.0f);
}

// Energy of the impulse response per quarter second, in dB, over `seconds` at 48 kHz.
std::vector<double> decayProfile(int preset, double seconds) {
    auto r = std::make_shared<ReverbClassic>("rvb");
    Rig rig(r);
    r->setPreset(preset);
    std::vector<float> x(size_t(48000 * seconds), 0.0f);
    x[0] = 1.0f;
    const auto y = rig.stream(x, 1024);
    std::vector<double> windows;
    // 12000 samples is a quarter second at 48 kHz; a partial window at the end is dropped.
    for (size_t from = 0; from + 12000 <= y.size(); from += 12000) {
        // Starting at 1e-30 means an all-zero window gives exactly 10 log10 1e-30 = -300 dB rather
        // than minus infinity.
        double e = 1e-30;
        for (size_t i = from; i < from + 12000; ++i) {
            EXPECT_TRUE(std::isfinite(y[i]));
            e += double(y[i]) * y[i];
        }
        windows.push_back(10 * std::log10(e));
    }
    return windows;
}

TEST(ReverbClassic, EveryPresetsImpulseResponseDecays) {
    struct Case {
        int preset;
        double minDropDbPerSecond;  // at least this much per second over the first two seconds
    };
    const Case cases[] = {{ReverbPreset::GENERIC, 80},    {ReverbPreset::BATHROOM, 75},
                          {ReverbPreset::LIVING_ROOM, 80}, {ReverbPreset::CHURCH, 25},
                          {ReverbPreset::AUDITORIUM, 12},  {ReverbPreset::USER_DEFINE, 50}};
    // Drop rates are kept in the order of cases, so rates[0] is GENERIC, rates[3] CHURCH and
    // rates[4] AUDITORIUM.
    std::vector<double> rates;
    for (const auto& c : cases) {
        const auto w = decayProfile(c.preset, 6.0);
        // Each window quieter than the one before, until the tail has died away to exact silence.
        const double silence = -300.0;
        // Window 0 holds the onset and is compared with nothing. From window 2 on, each window is
        // checked against the one before it.
        for (size_t k = 2; k < w.size(); ++k) {
            if (w[k - 1] > silence) EXPECT_LT(w[k], w[k - 1]) << "preset " << c.preset << " window " << k;
            else EXPECT_EQ(w[k], silence) << "preset " << c.preset << " window " << k;
        }
        // Windows 1 and 9 lie eight quarter seconds, that is two seconds, apart.
        const double perSecond = (w[1] - w[9]) / 2.0;
        EXPECT_GT(perSecond, c.minDropDbPerSecond) << "preset " << c.preset;
        rates.push_back(perSecond);
    }
    // The halls ring longest.
    EXPECT_LT(rates[4], rates[3]);
    EXPECT_LT(rates[3], rates[0]);
}

TEST(ReverbClassic, ABypassedReverbPassesItsInputAndKeepsFeedingItsLines) {
    auto r = std::make_shared<ReverbClassic>("rvb");
    Rig rig(r);
    r->setPreset(ReverbPreset::GENERIC);
    r->setBypassed(true);
    std::vector<float> x(1024);
    for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01f * float(i));
    // While bypassed, the output equals the input sample for sample.
    EXPECT_EQ(rig.run(x), x);
    r->setBypassed(false);
    // What entered during the bypass rings on once processing resumes.
    const auto y = rig.run(all(0.0f, 1024));
    double e = 0;
    for (float v : y) e += double(v) * v;
    EXPECT_GT(e, 1e-6);
}

TEST(ReverbClassic, AReverbWithoutAnInputProducesNothing) {
    auto r = std::make_shared<ReverbClassic>("rvb");
    r->setPreset(ReverbPreset::GENERIC);
    // Without an input node, process() returns nullptr whether bypassed or not.
    EXPECT_EQ(r->process(), nullptr);
    r->setBypassed(true);
    EXPECT_EQ(r->process(), nullptr);
}

TEST(ReverbClassic, TheCrossFadingPathSwitchesItOnAndOffWithOneFadedBlock) {
    using Path = basic::FadeSignalPath<ReverbClassic>;
    auto path = std::make_shared<Path>("filter");
    // The same reverb, never faded; named as the wrapped one so that its mixer sums in the same order.
    auto bare = std::make_shared<ReverbClassic>("filter_filter");
    testing::Rig<Path> faded(path);
    // Both rigs get the same blocks, so the reference holds the state the wrapped reverb would
    // have if it were never faded.
    Rig reference(bare);
    const int32_t generic = ReverbPreset::GENERIC;
    EXPECT_EQ(path->setParam("preset", &generic, 4), 4u);
    bare->setPreset(generic);

    const size_t L = 2048;
    std::vector<float> x(L);
    size_t t = 0;
    auto nextBlock = [&] {
        for (auto& v : x) v = 0.5f * std::sin(0.05f * float(t++));
        return x;
    };
    // Weight w(i) of the faded block: the path's output against the unfaded reverb's.
    auto expectFaded = [&](const std::vector<float>& out, const std::vector<float>& ref, bool fadeIn) {
        for (size_t i = 0; i < L; ++i) {
            // The ramp is linear, from 0 at the first sample to 1 at the last; for example, i =
            // 1023 gives 1023 / 2047, about 0.4998.
            const float ramp = float(i) / float(L - 1);
            const float w = fadeIn ? ramp : 1.0f - ramp;
            ASSERT_NEAR(out[i], ref[i] * w, 1e-5f) << (fadeIn ? "fade in" : "fade out") << " at " << i;
        }
    };

    // Off from the start: no transition, the input passes and the reverb's lines fill.
    path->setBypassed(true);
    // The reference is bypassed too, so both reverbs fill their lines from the same input.
    bare->setBypassed(true);
    auto in = nextBlock();
    EXPECT_EQ(faded.run(in), in);
    reference.run(in);

    // Switched on: one block fades in, then the reverb runs unfaded.
    int32_t direction = 0;
    // Direction 0 selects a fade in and 1 a fade out. It is set here before the bypass flag
    // changes.
    path->setParam("in_out", &direction, 4);
    path->setBypassed(false);
    bare->setBypassed(false);
    in = nextBlock();
    expectFaded(faded.run(in), reference.run(in), true);
    in = nextBlock();
    // After the one faded block, the path matches the unfaded reverb exactly.
    EXPECT_EQ(faded.run(in), reference.run(in));

    // Switched off: one block fades out, then the input passes.
    direction = 1;
    path->setParam("in_out", &direction, 4);
    path->setBypassed(true);
    in = nextBlock();
    const auto ref = reference.run(in);
    double energy = 0;
    for (float v : ref) energy += double(v) * v;
    ASSERT_GT(energy, 0.1);  // there is a tail to fade
    expectFaded(faded.run(in), ref, false);
    in = nextBlock();
    // After the fade-out block, the input passes unchanged.
    EXPECT_EQ(faded.run(in), in);
}

}  // namespace
}  // namespace tolv::effects
