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
#include <vector>

#include "allocation_counter.h"
#include "first_change_scene.h"
#include "page_faults.h"

namespace tavonuma {
namespace {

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

// The pages of anonymous memory the audio calls touch for the first time in the blocks after each change of
// `scene`, each row's blocks on an audio thread of their own whose stack is mapped; the changes are made on the
// calling thread. One count per row.
std::vector<long> firstTouchesAfterEveryChange(testing::FirstChangeScene& scene) {
    std::vector<long> touched(std::size(testing::kFirstChangeRows), 0);
    for (size_t r = 0; r < touched.size(); ++r) {
        testing::kFirstChangeRows[r].change(scene);
        tolv::testing::onPreparedThread([&] {
            tolv::testing::FirstTouches touches;
            for (size_t k = 0; k < kBlocksPerRow; ++k) {
                touched[r] += scene.block([&](auto&& call) { return touches.during(call); });
            }
        });
    }
    return touched;
}

// Nor does a block touch a page of the engine's memory for the first time after any change: what a change needs
// was made and written by the host's call. The table runs once on a warm-up engine, which stays alive so that the
// code and tables every row reaches are mapped, then on the engine counted. Faults on pages that the kernel had only
// moved away (a busy machine's compaction) do not count (see page_faults.h).
TEST(FirstChangeBlocks, EveryChangeAHostCanMakeLeavesTheAudioCallsTouchingNoNewPageTheFirstTimeItIsMade) {
    if (const char* why = tolv::testing::whyFirstTouchesAreNotCounted()) GTEST_SKIP() << why;
    for (uint32_t frameLen : {256u, 4096u}) {
        SCOPED_TRACE("frame length " + std::to_string(frameLen));
        testing::FirstChangeScene warmUp(0, frameLen);
        ASSERT_TRUE(warmUp.ok());
        firstTouchesAfterEveryChange(warmUp);

        tolv::testing::releaseFreeMemory();
        testing::FirstChangeScene scene(0, frameLen);
        ASSERT_TRUE(scene.ok());
        const std::vector<long> touched = firstTouchesAfterEveryChange(scene);
        for (size_t r = 0; r < touched.size(); ++r) EXPECT_EQ(touched[r], 0) << testing::kFirstChangeRows[r].what;
        EXPECT_GT(scene.heard.energy, 0.0);
    }
}

}  // namespace
}  // namespace tavonuma
