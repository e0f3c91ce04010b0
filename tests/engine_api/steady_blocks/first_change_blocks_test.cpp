// Every change a host can make through the public interface, each made for the first time in an engine that is
// already running: every key and feature of the listener, a source, a room and an occluder, whole records with the
// cover-ratio tables, the watermark switched on, off and to another text, and every kind of object created and
// destroyed. Whatever the change, the audio calls (fillInputData, updateSourceCount, getEngineOut) make no heap call
// in the blocks that follow it; what a change needs was made before, or by the call that made it. The host's own
// calls (creating, destroying, setting) are not counted.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "allocation_counter.h"
#include "first_change_scene.h"

namespace tavonuma {
namespace {

// A new engine's own first blocks make the listener's side of the chain and are not counted.
constexpr size_t kEngineWarmUp = 2;
// The blocks counted after each change: a change that takes a block to show (a source set aside, a fade) shows.
constexpr size_t kBlocksPerRow = 3;

TEST(FirstChangeBlocks, EveryChangeAHostCanMakeLeavesTheAudioCallsWithoutHeapCallsTheFirstTimeItIsMade) {
    // The logging engine stamps its lines with the local time. Without TZ the C library looks the zone up again for
    // every line: the case in which the audio calls are hardest to keep free of heap calls.
    unsetenv("TZ");
    for (int type : {0, 1}) {
        // 768 is no power of two; 4096 is longer than the lines and frames a new object starts with.
        for (uint32_t frameLen : {256u, 768u, 4096u}) {
            SCOPED_TRACE("engine type " + std::to_string(type) + ", frame length " + std::to_string(frameLen));
            testing::FirstChangeScene scene(type, frameLen);
            ASSERT_TRUE(scene.ok());
            for (size_t k = 0; k < kEngineWarmUp; ++k) scene.block();
            for (const testing::FirstChangeRow& row : testing::kFirstChangeRows) {
                row.change(scene);
                tolv::testing::HeapCalls made;
                for (size_t k = 0; k < kBlocksPerRow; ++k) made += scene.block();
                EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << row.what;
            }
            EXPECT_GT(scene.heard.energy, 0.0);
        }
    }
}

}  // namespace
}  // namespace tavonuma
