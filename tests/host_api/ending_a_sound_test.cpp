// How a host ends a sound: a source whose ticks stop is silent from the next block on without a ramp, a step in
// the output; its gain set to -96 dB for one last ticked block ramps it out across that block first.
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "host_render.h"

namespace host_api {
namespace {

using namespace tavonuma;

constexpr uint32_t kRate = 48000;

struct Steps {
    double tone;    // the largest step between two output samples while the tone plays steadily
    double ending;  // the largest around the ending
};

// A 440 Hz tone played at 0 dB, its gain set to `playingDb` twelve blocks before its last tick, ticked for about a
// second; `fadeBlocks` before its last tick (0: none) its gain is set to -96 dB. The tone starts at `phase`
// (radians), so that its ticks stop at another point of its period. The step is the largest difference between
// neighbouring samples of either ear: while the tone plays steadily at `playingDb`, and around the ending.
Steps render(uint32_t frame, bool spatializer, float playingDb, size_t fadeBlocks, double phase = 0.0) {
    std::unique_ptr<TavonumaEngine, EngineCloser> engine(createEngine(0, kRate, frame));
    if (!engine || engine->createListener() != 0) return {};
    const int id = engine->createSource(1);
    TavonumaProperty* source = engine->getSource(id);
    source->setParam(source_key::GAIN, 0.0f);
    source->setPosition(-1.0f, 0.0f, 1.5f);
    if (!spatializer) source->disableFeature(source_feature::SPATIALIZER);
    const size_t lastTick = kRate / frame + 8;
    const size_t playingFrom = lastTick - 12;
    std::vector<float> in(frame), out(2 * frame), all;
    size_t n = 0;
    for (size_t b = 0; b < lastTick + 4; ++b) {
        for (uint32_t i = 0; i < frame; ++i, ++n)
            in[i] = 0.5f * static_cast<float>(
                               std::sin(phase + 2.0 * 3.141592653589793 * 440.0 * static_cast<double>(n) / kRate));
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

TEST(EndingASound, GainToMinus96OneBlockBeforeTheTicksStopEndsItWithoutAStepWhereStoppingAtOnceLeavesOne) {
    // From 0 dB the per-source gain stage passes the tone untouched, and the fade is its entry ramp; from any other
    // gain the stage is already at work, and the fade is its running gain's ramp from the playing gain.
    for (float playingDb : {0.0f, -6.0f, -20.0f}) {
        for (uint32_t frame : {256u, 1024u}) {
            for (bool spatializer : {true, false}) {
                SCOPED_TRACE(testing::Message() << "playing at " << playingDb << " dB, " << frame
                                                << "-sample frames, spatializer " << (spatializer ? "on" : "off"));
                const Steps abrupt = render(frame, spatializer, playingDb, 0);
                const Steps faded = render(frame, spatializer, playingDb, 1);
                // The tone is heard at its playing gain: its largest step scales with it.
                ASSERT_GT(abrupt.tone, 0.02 * std::pow(10.0, playingDb / 20.0));
                EXPECT_NEAR(faded.tone, abrupt.tone, 1e-6);
                // Stopping at once: a step several times the tone's own largest one.
                EXPECT_GT(abrupt.ending, 3.0 * abrupt.tone);
                // Faded out across one block: no step more than 2 % beyond the tone's own.
                EXPECT_LT(faded.ending, 1.02 * faded.tone);
            }
        }
    }
}

TEST(EndingASound, FadedOutItStepsAtMostSixPercentBeyondTheTonesOwnWhereverItsPeriodTheTicksStop) {
    // The one-block ramp seen through the binaural filters overshoots a little, most at short frames: the faded
    // ending's largest step depends on where in its period the tone is stopped.
    struct Case {
        uint32_t frame;
        bool spatializer;
        double bound;  // the faded ending's largest step over the tone's own, at any phase
    };
    for (const Case& c :
         {Case{256, true, 1.06}, Case{1024, true, 1.015}, Case{256, false, 1.0}, Case{1024, false, 1.0}}) {
        double worst = 0.0;
        for (int k = 0; k < 24; ++k) {
            const double phase = 2.0 * 3.141592653589793 * k / 24.0;
            const Steps faded = render(c.frame, c.spatializer, -6.0f, 1, phase);
            ASSERT_GT(faded.tone, 0.01) << k;
            worst = std::max(worst, faded.ending / faded.tone);
        }
        EXPECT_LE(worst, c.bound + 1e-6) << c.frame << "-sample frames, spatializer " << c.spatializer;
        // Within a little of the bound: the ramp's overshoot is what the bound describes, not a margin.
        EXPECT_GT(worst, c.bound - 0.03) << c.frame << "-sample frames, spatializer " << c.spatializer;
    }
}

}  // namespace
}  // namespace host_api
