// What a host hears when its sources end and come back: a sound that ends leaves its room's tail and everything
// the chain still holds to ring out as if the source had played silence; nothing of it comes back later; and a
// source that misses a tick loses that block and nothing more, its handle valid throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "click_bound.h"

namespace zentaro::e2e {
namespace {

using namespace clicks;

constexpr size_t kBlocksPerSecond = kRate / kFrameLen;  // 187.5, rounded down

// The ways a host ends the last source's sound, and the reference: the source stays and plays silence.
enum class Ending { PLAYS_SILENCE, STOPS, SET_ASIDE, DESTROYED };

struct EndingCase {
    const char* name;
    Ending ending;
};

// Ends `source` before block `end` the way `how` says. A set-aside source stops getting ticks while a second,
// silent source outside every room keeps the blocks going; one that stops is the host's only source.
void endSource(Host& host, int source, Ending how) {
    switch (how) {
        case Ending::PLAYS_SILENCE:
            host.mute(source);
            break;
        case Ending::STOPS:
            host.stop(source);
            break;
        case Ending::SET_ASIDE:
            host.stop(source);
            host.addSource(std::vector<float>(kFrameLen, 0.0f), 0.0f, 0.0f, 50.0f);
            break;
        case Ending::DESTROYED:
            host.destroy(source);
            break;
    }
}

// The level per window of `window` frames, both ears together, from frame `from` on.
std::vector<double> envelope(const std::vector<float>& stereo, size_t from, size_t window) {
    std::vector<double> levels;
    for (size_t at = from; at + window <= stereo.size() / 2; at += window) {
        levels.push_back(rms(std::vector<float>(stereo.begin() + static_cast<std::ptrdiff_t>(2 * at),
                                                stereo.begin() + static_cast<std::ptrdiff_t>(2 * (at + window)))));
    }
    return levels;
}

// Seconds from frame `from` until the level per 10 ms has fallen 60 dB below its level there; -1 when it never
// does within the output.
double fallTime(const std::vector<float>& stereo, size_t from) {
    const size_t window = kRate / 100;
    const auto levels = envelope(stereo, from, window);
    if (levels.empty() || levels[0] <= 0.0) return -1.0;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (levels[i] < levels[0] * 1e-3) return static_cast<double>(i * window) / kRate;
    }
    return -1.0;
}

// The loudest sample of the last tenth of a second of `out`.
double lastTenthPeak(const std::vector<float>& out) {
    return maxAbs(std::vector<float>(out.end() - static_cast<std::ptrdiff_t>(2 * kRate / 10), out.end()));
}

// A source plays noise for a second and ends as `how` says (with the master gain far down meanwhile when
// `masterDown`); 3 s later a new source plays silence. The level the tail had reached (its last tenth of a second,
// as heard) and the loudest sample of the half second after the new source came.
std::pair<double, double> tailThenSilentSource(bool inRoom, Ending how, bool masterDown) {
    Host host(kRate, kFrameLen);
    if (!host.ok()) return {-1.0, -1.0};
    const int source = host.addSource(noise(kRate, 7, 0.3f), 0.0f, 0.0f, kDistance);
    if (inRoom) reverberantRoom(host, source);
    std::vector<float> out = host.render(kBlocksPerSecond);
    EXPECT_GT(maxAbs(out), 0.05);

    endSource(host, source, how);
    if (masterDown) host.listener().setParam(kListenerGain, -200.0f);
    for (size_t k = 0; k < 3 * kBlocksPerSecond; ++k) host.renderBlock(out);
    const double tail = lastTenthPeak(out);

    if (masterDown) host.listener().setParam(kListenerGain, 0.0f);
    const int late = host.addSource(std::vector<float>(kFrameLen, 0.0f), 0.0f, 0.0f, kDistance);
    if (inRoom) host.source(late).enableFeature(REVERB);
    std::vector<float> after;
    for (size_t k = 0; k < kBlocksPerSecond / 2; ++k) host.renderBlock(after);
    return {tail, maxAbs(after)};
}

TEST(SourceLifecycle, AfterTheLastSourceEndsANewSilentSourceBringsNothingBackAboveTheTail) {
    for (const bool inRoom : {false, true}) {
        for (const EndingCase c :
             {EndingCase{"stops", Ending::STOPS}, EndingCase{"is destroyed", Ending::DESTROYED}}) {
            const std::string name = std::string(inRoom ? "in a reverberant room, " : "in the open, ") + c.name;
            const auto [tail, after] = tailThenSilentSource(inRoom, c.ending, false);
            EXPECT_LE(after, std::max(tail, 1e-6)) << name << ": the tail had reached " << tail;
            // With the master gain far down while the tail rang, the host heard nothing of it; turned up again, it
            // hears no more than the tail had reached without the gain down.
            const auto [mutedTail, mutedAfter] = tailThenSilentSource(inRoom, c.ending, true);
            EXPECT_LT(mutedTail, 1e-6) << name;
            EXPECT_LE(mutedAfter, std::max(tail, 1e-6)) << name << ", master gain down meanwhile";
        }
    }
}

TEST(SourceLifecycle, WhenTheLastSourceEndsTheRoomsTailTakesAsLongToFallAsWithTheSourcePlayingSilence) {
    // The source's tone ends cleanly (faded by the host over its last block), so the tail is all the room's and
    // every step after it the engine's.
    constexpr size_t kEnd = 2 * kBlocksPerSecond;
    constexpr size_t kBlocks = kEnd + 6 * kBlocksPerSecond;
    const double g = broadbandOverToneGain();
    double reference = 0.0;
    for (const EndingCase c :
         {EndingCase{"plays silence", Ending::PLAYS_SILENCE}, EndingCase{"stops", Ending::STOPS},
          EndingCase{"is set aside", Ending::SET_ASIDE}, EndingCase{"is destroyed", Ending::DESTROYED}}) {
        Host host(kRate, kFrameLen);
        ASSERT_TRUE(host.ok());
        const int source = host.addSource(toneWithGap(kBlocks, kEnd), 0.0f, 0.0f, kDistance);
        reverberantRoom(host, source);
        const auto out = host.render(kBlocks, [&](size_t k) {
            if (k == kEnd) endSource(host, source, c.ending);
        });
        // 50 ms after the sound ended, when the dry path has long gone quiet.
        const double fall = fallTime(out, kEnd * kFrameLen + kRate / 20);
        if (c.ending == Ending::PLAYS_SILENCE) {
            reference = fall;
            ASSERT_GT(reference, 0.5) << "the room rings for less than the test can tell apart";
        } else {
            EXPECT_NEAR(fall, reference, 0.2 * reference) << "the last source " << c.name;
        }
        const double p = maxAbs(out);
        ASSERT_LT(p, 0.9) << c.name;
        for (Ear e : {LEFT, RIGHT}) EXPECT_LE(maxStep(ear(out, e)), bound(p, g)) << c.name << ", ear " << e;
    }
}

TEST(SourceLifecycle, ARoomsTailCutShortByTheListenerLeavingDoesNotComeBackWhenTheListenerReturns) {
    // The source plays noise in a reverberant room, then silence; the listener steps out while the room still
    // rings (its reverb fades out over one block) and back in a tenth of a second later. Nothing is playing then,
    // so the room must be silent: the tail it had when the listener left is not resumed.
    Host host(kRate, kFrameLen);
    ASSERT_TRUE(host.ok());
    const int source = host.addSource(noise(kRate, 5, 0.3f), 0.0f, 0.0f, kDistance);
    reverberantRoom(host, source);
    std::vector<float> out = host.render(kBlocksPerSecond);
    host.mute(source);
    host.listener().setPosition(20.0f, 0.0f, 0.0f);
    for (size_t k = 0; k < kBlocksPerSecond / 10; ++k) host.renderBlock(out);
    const double leftAt =
        maxAbs(std::vector<float>(out.end() - static_cast<std::ptrdiff_t>(40 * kFrameLen), out.end()));

    host.listener().setPosition(0.0f, 0.0f, 0.0f);
    std::vector<float> back;
    for (size_t k = 0; k < kBlocksPerSecond / 2; ++k) host.renderBlock(back);
    EXPECT_LT(maxAbs(back), 1e-6) << "the level when the listener left was " << leftAt;
}

TEST(SourceLifecycle, AMissedTickCostsExactlyTheMissedBlocksAndTheHandleStaysValid) {
    // The reference plays silence in the blocks the other host skips; everything else is the same signal. A
    // single missed block only silences the source; three in a row set it aside.
    constexpr size_t kBlocks = 60;
    constexpr size_t kMissFrom = 20;
    for (const size_t missed : {size_t{1}, size_t{3}}) {
        auto signal = noise(kBlocks * kFrameLen, 11, 0.3f);
        auto gapped = signal;
        std::fill(gapped.begin() + static_cast<std::ptrdiff_t>(kMissFrom * kFrameLen),
                  gapped.begin() + static_cast<std::ptrdiff_t>((kMissFrom + missed) * kFrameLen), 0.0f);

        Host reference(kRate, kFrameLen);
        Host skipping(kRate, kFrameLen);
        ASSERT_TRUE(reference.ok() && skipping.ok());
        reference.addSource(gapped, 0.0f, 0.0f, kDistance);
        const int source = skipping.addSource(signal, 0.0f, 0.0f, kDistance);
        const auto expected = reference.render(kBlocks);
        const auto got = skipping.render(kBlocks, [&](size_t k) {
            // A host that moves its source every block through the handle.
            TavonumaProperty* handle = skipping.engine().getSource(source);
            ASSERT_NE(handle, nullptr) << missed << " missed, block " << k;
            handle->setPosition(0.0f, 0.0f, kDistance);
            skipping.pause(source, k >= kMissFrom && k < kMissFrom + missed);
        });
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_GT(maxAbs(expected), 0.05);
        for (size_t k = 0; k < kBlocks; ++k) {
            for (size_t i = 2 * k * kFrameLen; i < 2 * (k + 1) * kFrameLen; ++i) {
                ASSERT_NEAR(got[i], expected[i], 1e-6) << missed << " missed, block " << k << ", sample " << i;
            }
        }
    }
}

TEST(SourceLifecycle, ATickGivenWhileTheEngineRestsCountsSoTheSamplesOfTheNextBlockSound) {
    // A stream with nothing yet: the host ticks its source once without samples while the engine rests, then fills
    // and ticks it in the next block. That block must sound exactly as it does for a host that gave no tick-only
    // block.
    constexpr size_t kStopped = 27 * kBlocksPerSecond / 10;  // 2.7 s
    struct Case {
        const char* name;
        size_t playedBlocks;   // filled and ticked before the source stops; 0: never
        bool audible;          // what it played was the signal; otherwise blocks of silence
        size_t stoppedBlocks;  // then neither filled nor ticked
    };
    const Case cases[] = {
        {"a source that played, then stopped for 2.7 s", kBlocksPerSecond, true, kStopped},
        // Its stream opened with one block of silence and then ran dry: the source's ticks have been counted once,
        // two blocks without a tick set it aside, and the engine has rested all along, having never sounded.
        {"a new source on a new engine, its stream opened with a silent block", 1, false, 2},
        // Never ticked before: its first tick starts it, whenever it is given.
        {"a new source on a new engine, never ticked before", 0, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> firstSounding[2];
        for (const bool tickOnly : {false, true}) {
            Host host(kRate, kFrameLen);
            ASSERT_TRUE(host.ok());
            auto signal = noise(kRate, 13, 0.3f);
            if (!c.audible) std::fill_n(signal.begin(), c.playedBlocks * kFrameLen, 0.0f);
            const int source = host.addSource(signal, 0.0f, 0.0f, kDistance);
            std::vector<float> out = host.render(c.playedBlocks);
            host.stop(source);
            for (size_t k = 0; k < c.stoppedBlocks; ++k) host.renderBlock(out);
            if (!c.audible) {
                ASSERT_EQ(maxAbs(out), 0.0f) << c.name << ": the engine never sounded";
            }
            // The host's signal runs on through this block either way; only the tick differs.
            if (tickOnly) host.engine().updateSourceCount(source);
            host.renderBlock(out);
            host.pause(source, false);
            host.renderBlock(firstSounding[tickOnly]);
        }
        EXPECT_GT(maxAbs(firstSounding[false]), 0.01) << c.name;
        EXPECT_EQ(firstSounding[true], firstSounding[false]) << c.name << ": the block after a tick-only block";
    }
}

}  // namespace
}  // namespace zentaro::e2e
