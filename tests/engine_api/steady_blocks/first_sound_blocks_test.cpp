// A new engine's audio calls make no heap call from its very first block on: createEngine builds the listener's side
// of the chain ready for the engine's blocks, and the create calls of the objects prepare theirs. Whether the host's
// stream starts with the scene sounding at once, or runs silent for a while (no source has samples: the engine
// rests without running the chain) before a crowd of sources with every feature in use sounds for the first time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "allocation_counter.h"
#include "crowd_scene.h"
#include "saved_time_zone.h"

namespace tavonuma {
namespace {

struct Start {
    const char* what;
    size_t silentBlocks;  // blocks in which no source plays, before every source plays
};

// The blocks in which every source plays: the first sounding block and the first turns of every frame that takes
// turns downstream.
constexpr size_t kSoundingBlocks = 3;

struct Engine {
    int type;
    uint32_t rate;
    uint32_t frameLen;
    int sources = 64;
};

TEST(FirstSoundBlocks,
     ANewEngineMakesNoHeapCallInItsAudioCallsFromItsFirstBlockOnWhetherTheStreamStartsSilentOrSounding) {
    const Start starts[] = {{"sounding from the first block", 0}, {"silent for 3 blocks, then sounding", 3}};
    // Both engine types at the shortest, a long and the longest frame; rates whose binaural decoder works on
    // blocks of another length than at 48 kHz; and a crowd whose encoded frames together lie far beyond the caches,
    // so that their first blocks are written past them.
    const Engine engines[] = {{0, 48000, 256},  {0, 48000, 4096}, {0, 48000, 16384},
                              {1, 48000, 256},  {1, 48000, 4096}, {1, 48000, 16384},
                              {0, 44100, 4096}, {0, 96000, 4096}, {0, 48000, 1024, 160}};
    // The logging engine stamps its lines with the local time; without TZ it names the zone for the C library
    // itself, so that no line looks the zone up again.
    const testing::SavedTimeZone restore;
    unsetenv("TZ");
    tzset();
    for (const Engine& e : engines) {
        for (const Start& start : starts) {
            SCOPED_TRACE("engine type " + std::to_string(e.type) + ", " + std::to_string(e.rate) +
                         " Hz, frame length " + std::to_string(e.frameLen) + ", " + std::to_string(e.sources) +
                         " sources, " + start.what);
            testing::CrowdScene scene(e.type, e.frameLen, e.sources, true, e.rate);
            ASSERT_TRUE(scene.ok());
            tolv::testing::HeapCalls silent, sounding;
            for (size_t k = 0; k < start.silentBlocks; ++k) silent += scene.block(false, testing::countHeapCalls);
            EXPECT_EQ(scene.heard.energy, 0.0);
            for (size_t k = 0; k < kSoundingBlocks; ++k) sounding += scene.block(true, testing::countHeapCalls);
            EXPECT_EQ(silent, tolv::testing::kNoHeapCalls);
            EXPECT_EQ(sounding, tolv::testing::kNoHeapCalls);
            EXPECT_GT(scene.heard.energy, 0.0);
        }
    }
}

}  // namespace
}  // namespace tavonuma
