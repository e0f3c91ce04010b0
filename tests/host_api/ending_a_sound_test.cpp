// How a host ends a sound: a source whose ticks stop is silent from the next block on without a ramp, a step in
// the output; its gain set to -96 dB for one last ticked block ramps it out across that block first. The figures
// are the README's (host rules, "To end a sound without a click").
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <vector>

#include "host_render.h"

namespace host_api {
namespace {

using namespace tavonuma;

constexpr uint32_t kRate = 48000;
constexpr double kPi = 3.141592653589793;

struct Steps {
    double tone;    // the largest step between two output samples while the tone plays steadily
    double ending;  // the largest around the ending
};

struct Position {
    const char* name;
    float x, y, z;
};

// A 440 Hz tone of amplitude 0.5 (the README's minimal host's) played at 0 dB from `at`, its gain set to
// `playingDb` twelve blocks before its last tick; `fadeBlocks` before its last tick (0: none) its gain is set to
// -96 dB. `phase` (radians) is the tone's phase where its last ticked block ends, so that its ticks stop at that
// point of its period whatever the frame length. The step is the largest difference between neighbouring samples
// of either ear: while the tone plays steadily at `playingDb`, and around the ending. 4,096 samples before the
// twelve blocks let every start-up ramp settle: a longer start gives the same samples.
Steps render(uint32_t frame, const Position& at, bool spatializer, float playingDb, size_t fadeBlocks, double phase) {
    std::unique_ptr<TavonumaEngine, EngineCloser> engine(createEngine(0, kRate, frame));
    if (!engine || engine->createListener() != 0) return {};
    const int id = engine->createSource(1);
    TavonumaProperty* source = engine->getSource(id);
    source->setParam(source_key::GAIN, 0.0f);
    source->setPosition(at.x, at.y, at.z);
    if (!spatializer) source->disableFeature(source_feature::SPATIALIZER);
    const size_t lastTick = std::max<size_t>(4096 / frame, 1) + 12;
    const size_t playingFrom = lastTick - 12;
    const double stop = static_cast<double>((lastTick + 1) * frame);
    std::vector<float> in(frame), out(2 * frame), all;
    size_t n = 0;
    for (size_t b = 0; b < lastTick + 4; ++b) {
        for (uint32_t i = 0; i < frame; ++i, ++n)
            in[i] = 0.5f *
                    static_cast<float>(std::sin(phase + 2.0 * kPi * 440.0 * (static_cast<double>(n) - stop) / kRate));
        if (b == playingFrom) source->setParam(source_key::GAIN, playingDb);
        if (fadeBlocks > 0 && b + fadeBlocks == lastTick + 1) source->setParam(source_key::GAIN, -96.0f);
        if (b <= lastTick) {
            engine->fillInputData(id, in.data(), frame, 1);
            engine->updateSourceCount(id);
        }
        engine->getEngineOut(out.data(), static_cast<int>(frame));
        all.insert(all.end(), out.begin(), out.end());
    }
    const auto largestStep = [&](size_t fromBlock, size_t toBlock) {
        double step = 0.0;
        for (size_t i = fromBlock * frame + 1; i < toBlock * frame; ++i)
            for (size_t ear = 0; ear < 2; ++ear)
                step = std::max(step, std::fabs(double{all[2 * i + ear]} - all[2 * (i - 1) + ear]));
        return step;
    };
    // The tone at its playing gain once the change to it has ramped in and left the alignment delay.
    return {largestStep(playingFrom + 2, lastTick - 2), largestStep(lastTick - 2, lastTick + 4)};
}

// Where the source plays from: around the listener at 2 m, close to the head and far away (no distance decay: a
// new source has it off).
constexpr Position kPositions[] = {
    {"left", -2.0f, 0.0f, 0.0f},
    {"right", 2.0f, 0.0f, 0.0f},
    {"ahead", 0.0f, 0.0f, 2.0f},
    {"behind", 0.0f, 0.0f, -2.0f},
    {"above", 0.0f, 2.0f, 0.0f},
    {"below", 0.0f, -2.0f, 0.0f},
    {"60 degrees left, 30 up", -1.5f, 1.0f, 0.866f},
    {"near: 0.36 m, left ahead", -0.3f, 0.0f, 0.2f},
    {"far: 20 m, left ahead", -14.14f, 0.0f, 14.14f},
};
constexpr Position kLeft = kPositions[0];

// The README's bound on the faded ending's largest step over the tone's own, wherever in its period the tone is
// stopped: the one-block ramp seen through the binaural filters overshoots a little, most at short frames.
double endingBound(uint32_t frame, bool spatializer) {
    if (!spatializer) return 1.001;
    return frame <= 256 ? 1.095 : 1.025;
}

TEST(EndingASound, GainToMinus96OneBlockBeforeTheTicksStopEndsItWithoutAStepWhereStoppingAtOnceLeavesOne) {
    // From 0 dB the per-source gain stage passes the tone untouched, and the fade is its entry ramp; from any other
    // gain the stage is already at work, and the fade is its running gain's ramp from the playing gain. Stopped at
    // the peak of its period.
    for (float playingDb : {0.0f, -6.0f, -20.0f}) {
        for (uint32_t frame : {256u, 1024u}) {
            for (bool spatializer : {true, false}) {
                SCOPED_TRACE(testing::Message() << "playing at " << playingDb << " dB, " << frame
                                                << "-sample frames, spatializer " << (spatializer ? "on" : "off"));
                const Steps abrupt = render(frame, kLeft, spatializer, playingDb, 0, kPi / 2);
                const Steps faded = render(frame, kLeft, spatializer, playingDb, 1, kPi / 2);
                // The tone is heard at its playing gain: its largest step scales with it.
                ASSERT_GT(abrupt.tone, 0.02 * std::pow(10.0, playingDb / 20.0));
                EXPECT_NEAR(faded.tone, abrupt.tone, 1e-6);
                // Stopping at once: a step several times the tone's own largest one.
                EXPECT_GT(abrupt.ending, 3.0 * abrupt.tone);
                // Faded out across one block: no step beyond the README's bound.
                EXPECT_LE(faded.ending, endingBound(frame, spatializer) * faded.tone);
            }
        }
    }
}

// Over a period of the tone in 64 steps (the worst of 1,024 steps lies at most 0.15 % above theirs), at every
// position.
constexpr int kPhases = 64;

struct Worst {
    double ratio = 0.0;   // the faded ending's largest step over the tone's own
    double tone = 0.0;    // the tone's own largest step
    double abrupt = 0.0;  // the largest step of an ending without the fade
};

Worst overThePeriod(uint32_t frame, const Position& at, bool spatializer) {
    Worst w;
    for (int k = 0; k < kPhases; ++k) {
        const double phase = 2.0 * kPi * k / kPhases;
        const Steps faded = render(frame, at, spatializer, -6.0f, 1, phase);
        if (!(faded.tone > 0.005)) return {};  // not heard: no figure
        w.ratio = std::max(w.ratio, faded.ending / faded.tone);
        w.tone = std::max(w.tone, faded.tone);
        // The step of an ending at once follows the tone's value where it stops: a quarter of the points (the
        // largest of them lies within 2 % of the largest of all) tell it.
        if (k % 4 == 0) w.abrupt = std::max(w.abrupt, render(frame, at, spatializer, -6.0f, 0, phase).ending);
    }
    return w;
}

TEST(EndingASound, FadedOutItStepsAtMost9Point5PercentBeyondTheTonesOwnWhereverItIsAndWhereverInItsPeriodItStops) {
    // The README's tone at -6 dB: the figures it gives for a sound ended at once and faded out.
    for (uint32_t frame : {256u, 1024u}) {
        double worst = 0.0, tone = 0.0, leastAbrupt = 1.0, mostAbrupt = 0.0;
        for (const Position& at : kPositions) {
            const Worst w = overThePeriod(frame, at, true);
            std::printf("%5u frames, spatialised, %-26s faded %+.2f %%, tone %.4f, stopped at once %.3f\n", frame,
                        at.name, 100.0 * (w.ratio - 1.0), w.tone, w.abrupt);
            ASSERT_GT(w.ratio, 0.0) << at.name;
            EXPECT_LE(w.ratio, endingBound(frame, true)) << frame << "-sample frames, " << at.name;
            worst = std::max(worst, w.ratio);
            tone = std::max(tone, w.tone);
            leastAbrupt = std::min(leastAbrupt, w.abrupt);
            mostAbrupt = std::max(mostAbrupt, w.abrupt);
            if (&at == &kPositions[0]) {
                // The README's example position: 6.7 % and 1.6 %, 0.17 stopped at once.
                EXPECT_LE(w.ratio, frame <= 256 ? 1.0675 : 1.0165) << frame << "-sample frames, left";
                EXPECT_NEAR(w.abrupt, 0.17, 0.005) << frame << "-sample frames, left";
            }
        }
        // Within a little of the bound: the ramp's overshoot is what the bound describes, not a margin.
        EXPECT_GT(worst, endingBound(frame, true) - 0.01) << frame << "-sample frames";
        EXPECT_LE(tone, 0.021) << frame << "-sample frames";
        // Stopped at once: 0.06 to 0.23, depending on where the source is.
        EXPECT_GE(leastAbrupt, 0.055) << frame << "-sample frames";
        EXPECT_LE(mostAbrupt, 0.235) << frame << "-sample frames";

        const Worst plain = overThePeriod(frame, kLeft, false);
        std::printf("%5u frames, spatializer off: faded %+.3f %%, tone %.4f, stopped at once %.3f\n", frame,
                    100.0 * (plain.ratio - 1.0), plain.tone, plain.abrupt);
        EXPECT_LE(plain.ratio, endingBound(frame, false)) << frame << "-sample frames, spatializer off";
        EXPECT_GE(plain.ratio, 1.0) << frame << "-sample frames, spatializer off";
        // 0.5 at -6 dB, stepping by 2 pi 440 / 48,000 of it at most; stopped at its peak, by all of it.
        EXPECT_NEAR(plain.tone, 0.25 * 2.0 * kPi * 440.0 / kRate, 1e-4) << frame << "-sample frames";
        EXPECT_NEAR(plain.abrupt, 0.25, 0.002) << frame << "-sample frames";
    }
}

}  // namespace
}  // namespace host_api
