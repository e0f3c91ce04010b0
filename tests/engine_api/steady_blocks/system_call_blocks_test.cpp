// The plain engine's audio calls (fillInputData, updateSourceCount, getEngineOut) make no system call, from its
// first block on, whatever the host does around them: no lock wakes a waiter, no memory comes from the kernel, no
// thread sleeps. Each scene runs on the thread of a SystemCallWatch, host calls included; only the audio calls are
// counted, for system calls and for heap calls alike. Every scene runs at 256 and 4,096 frames:
//   - a stream that starts silent, then the first sound of 64 sources with every feature in use;
//   - sources created and destroyed every block;
//   - every first-time change of the first-change table (first_change_scene.h);
//   - a source sweeping into directions no source took before, so that every block fills new direction cells;
//   - two setter threads writing properties without pause while the blocks render.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_call_faults.h"
#include "crowd_scene.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api/tavonuma_keys.h"
#include "engine_metas.h"
#include "first_change_scene.h"
#include "output_watch.h"
#include "race_rounds.h"
#include "race_watch.h"
#include "round_marks.h"
#include "scene_parts.h"
#include "system_call_watch.h"

namespace tavonuma {
namespace {

using tolv::testing::AudioCallFaults;
using tolv::testing::countAudioCallFaults;
using tolv::testing::EngineMetas;
using tolv::testing::kNoAudioCallFaults;

constexpr uint32_t kFrameLens[] = {256, 4096};

std::string at(uint32_t frameLen) { return "frame length " + std::to_string(frameLen); }

// Every scene runs on the thread of a watch; a build or a system in which the watch cannot see the audio calls'
// system calls alone skips, saying why.
class SystemCallBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = tolv::testing::sanitizerRuntimeCalls(); !why.empty()) GTEST_SKIP() << why;
        watch_ = std::make_unique<tolv::testing::SystemCallWatch>();
        if (!watch_->failure().empty()) GTEST_SKIP() << watch_->failure();
    }
    tolv::testing::SystemCallWatch& watch() { return *watch_; }

private:
    std::unique_ptr<tolv::testing::SystemCallWatch> watch_;
};

TEST_F(SystemCallBlocks, AStreamThatStartsSilentThenSounds64SourcesMakesNoSystemCallAndNoHeapCallFromItsFirstBlock) {
    for (uint32_t frameLen : kFrameLens) {
        watch().run([&] {
            testing::CrowdScene scene(0, frameLen, 64);
            ASSERT_TRUE(scene.ok()) << at(frameLen);
            AudioCallFaults silent, firstSound, after;
            for (size_t k = 0; k < 5; ++k) silent += scene.block(false, countAudioCallFaults);
            firstSound += scene.block(true, countAudioCallFaults);
            for (size_t k = 0; k < 4; ++k) after += scene.block(true, countAudioCallFaults);
            EXPECT_EQ(silent, kNoAudioCallFaults) << at(frameLen) << ", silent blocks: " << silent;
            EXPECT_EQ(firstSound, kNoAudioCallFaults) << at(frameLen) << ", first sounding block: " << firstSound;
            EXPECT_EQ(after, kNoAudioCallFaults) << at(frameLen) << ", the blocks after it: " << after;
            EXPECT_GT(scene.heard.energy, 0.0) << at(frameLen);
        });
    }
}

TEST_F(SystemCallBlocks, SourcesCreatedAndDestroyedEveryBlockLeaveTheAudioCallsWithoutSystemCalls) {
    for (uint32_t frameLen : kFrameLens) {
        watch().run([&] {
            testing::FirstChangeScene scene(0, frameLen);
            ASSERT_TRUE(scene.ok()) << at(frameLen);
            AudioCallFaults made;
            for (size_t k = 0; k < 40; ++k) {
                // The oldest source goes and a new one comes, somewhere else each time.
                scene.destroySource(0);
                const double a = 0.9 * static_cast<double>(k);
                scene.addSource(static_cast<float>(2.0 * std::sin(a)), static_cast<float>(2.0 * std::cos(a)));
                made += scene.block(countAudioCallFaults);
            }
            EXPECT_EQ(made, kNoAudioCallFaults) << at(frameLen) << ": " << made;
            EXPECT_GT(scene.heard.energy, 0.0) << at(frameLen);
        });
    }
}

TEST_F(SystemCallBlocks, EveryFirstTimeChangeLeavesTheAudioCallsWithoutSystemCalls) {
    for (uint32_t frameLen : kFrameLens) {
        watch().run([&] {
            testing::FirstChangeScene scene(0, frameLen);
            ASSERT_TRUE(scene.ok()) << at(frameLen);
            for (const testing::FirstChangeRow& row : testing::kFirstChangeRows) {
                row.change(scene);
                AudioCallFaults made;
                // The blocks after each change: one that takes a block to show (a source set aside, a fade) shows.
                for (size_t k = 0; k < 3; ++k) made += scene.block(countAudioCallFaults);
                EXPECT_EQ(made, kNoAudioCallFaults) << at(frameLen) << ", " << row.what << ": " << made;
            }
            EXPECT_GT(scene.heard.energy, 0.0) << at(frameLen);
        });
    }
}

// A listener and one source that moves, every block, into a direction cell that no source of the process took
// before: each block fills a new cell.
TEST_F(SystemCallBlocks, ASourceSweepingIntoNewDirectionsEveryBlockMakesNoSystemCall) {
    for (size_t run = 0; run < std::size(kFrameLens); ++run) {
        const uint32_t frameLen = kFrameLens[run];
        watch().run([&] {
            TavonumaEngine* engine = createEngine(0, 48000, frameLen);
            ASSERT_NE(engine, nullptr);
            engine->createListener();
            const std::vector<int> ids = {engine->createSource(1)};
            TavonumaProperty& source = *engine->getSource(ids[0]);
            source.setParam(source_key::GAIN, -6.0f);
            const std::vector<float> signal = testing::sceneSignal(1, frameLen);
            std::vector<float> out(2 * size_t{frameLen});
            tolv::testing::OutputWatch heard;
            AudioCallFaults made;
            for (size_t k = 0; k < 100; ++k) {
                // Azimuth steps of 3.1 degrees, elevation steps of a quarter degree, in an elevation band of each
                // run's own (from 25 degrees up, or from 35 down), far from where the other scenes place sources.
                const double azimuth = 3.1 * static_cast<double>(k) * 3.141592653589793 / 180.0;
                const double elevation =
                    (run == 0 ? 25.0 + 0.25 * static_cast<double>(k) : -35.0 - 0.25 * static_cast<double>(k)) *
                    3.141592653589793 / 180.0;
                source.setPosition(static_cast<float>(2.0 * std::cos(elevation) * std::sin(azimuth)),
                                   static_cast<float>(2.0 * std::sin(elevation)),
                                   static_cast<float>(2.0 * std::cos(elevation) * std::cos(azimuth)));
                made += testing::measuredBlock(
                    *engine, ids, [&](int) { return signal.data() + (k * 97) % (signal.size() - frameLen); },
                    frameLen, out, countAudioCallFaults);
                heard.add(out);
            }
            EXPECT_EQ(made, kNoAudioCallFaults) << at(frameLen) << ": " << made;
            EXPECT_GT(heard.energy, 0.0) << at(frameLen);
            destroyEngine(&engine);
        });
    }
}

// Two host threads write properties as fast as they can, the listener's and the sources' (single keys and whole
// records), while the audio thread renders: it takes each object's record as last published, and no setter's
// lock is ever the audio thread's to take or to release. Each frame length races on its own, until each setter's
// writes were heard anew in kBlocks of its blocks (a gain that names the round that wrote it, in the metas).
TEST_F(SystemCallBlocks, TwoSetterThreadsWritingWithoutPauseLeaveTheAudioCallsWithoutSystemCalls) {
    constexpr uint64_t kBlocks = 150;
    using tolv::testing::RoundMark;
    constexpr RoundMark kListenerGain{-9.0f, 1.0f / 128.0f};
    constexpr RoundMark kSecondGain{-16.0f, 1.0f / 128.0f};
    std::string skipped;
    for (uint32_t frameLen : kFrameLens) {
        const tolv::testing::RaceDeadline deadline(tolv::testing::kRaceCeiling / std::size(kFrameLens));
        const auto scene = std::make_unique<testing::FirstChangeScene>(0, frameLen);
        ASSERT_TRUE(scene->ok()) << at(frameLen);
        const auto& engine = dynamic_cast<const TavonumaEngineImpl&>(scene->engine());
        // The handles are taken before the setters start: getting objects must not overlap the blocks.
        TavonumaProperty& listener = scene->listener();
        TavonumaProperty& first = scene->source(0);
        TavonumaProperty& second = scene->source(1);
        const int secondId = second.getId();
        tolv::testing::RacingThreads setters;
        setters.start([&](uint64_t n) {
            listener.setParam(listener_key::GAIN, kListenerGain.of(n));
            const float half = 0.01f * static_cast<float>(n % 50);
            listener.setRotation(0.0f, std::sin(half), 0.0f, std::cos(half));
            first.setParam(source_key::GAIN, -6.0f - static_cast<float>(n % 5));
        });
        SourceProp record;
        record.minDistance = 1.0f;
        record.maxDistance = 60.0f;
        setters.start([&, record](uint64_t n) mutable {
            record.gain = kSecondGain.of(n);
            record.srcPos[0] = -3.0f + 0.001f * static_cast<float>(n % 100);
            second.setParam(source_key::RECORD, &record);
            first.setPosition(0.0f, 0.0f, 3.0f + 0.001f * static_cast<float>(n % 100));
        });
        AudioCallFaults made;
        tolv::testing::HeardRounds listenerGains, secondGains;
        uint64_t blocks = 0;
        std::optional<tolv::testing::Shortfall> shortfall;
        watch().run([&] {
            // Made on the thread that runs the blocks, which it watches, before the setters are waited for.
            tolv::testing::RaceWatch race(setters);
            setters.waitUntilAllRan(deadline);
            const bool enough = race.race(
                deadline,
                [&] {
                    return listenerGains.missed() + secondGains.missed() > 0 ||
                           (blocks >= kBlocks && listenerGains.newer() >= kBlocks && secondGains.newer() >= kBlocks);
                },
                [&] {
                    const std::vector<uint64_t> before = setters.rounds();
                    made += scene->block(countAudioCallFaults);
                    const std::vector<uint64_t> after = setters.rounds();
                    listenerGains.block(static_cast<int64_t>(before[0]) - 1, static_cast<int64_t>(after[0]),
                                        {kListenerGain.roundOf(EngineMetas::listener(engine).getListenerGain())});
                    secondGains.block(static_cast<int64_t>(before[1]) - 1, static_cast<int64_t>(after[1]),
                                      {kSecondGain.roundOf(EngineMetas::source(engine, secondId).getSourceGain())});
                    ++blocks;
                });
            if (!enough) {
                shortfall = race.shortfall(
                    {listenerGains.newer() < kBlocks, secondGains.newer() < kBlocks}, blocks < kBlocks,
                    at(frameLen) + ": after " + std::to_string(blocks) + " blocks the setters' writes were heard " +
                        "anew in " + std::to_string(listenerGains.newer()) + " and " +
                        std::to_string(secondGains.newer()) + " of them, not " + std::to_string(kBlocks));
            }
        });
        setters.stop();
        EXPECT_EQ(made, kNoAudioCallFaults) << at(frameLen) << ": " << made;
        if (blocks > 0) {
            EXPECT_GT(scene->heard.energy, 0.0) << at(frameLen);
        }
        EXPECT_EQ(listenerGains.missed(), 0u)
            << at(frameLen) << ", the listener's gain: " << listenerGains.firstMissed();
        EXPECT_EQ(secondGains.missed(), 0u) << at(frameLen) << ", a source's gain: " << secondGains.firstMissed();
        if (shortfall) {
            EXPECT_TRUE(shortfall->excused) << shortfall->why;
            if (shortfall->excused) skipped += (skipped.empty() ? "" : "; ") + shortfall->why;
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

}  // namespace
}  // namespace tavonuma
