// The audio calls touch no page of the engine's memory for the first time: what a block writes or reads was made and
// touched by the host's call that made it (createEngine, createSource, createRoom, ...), so that the audio thread
// never waits for the kernel to map a page. Counted as the pages of anonymous memory (heap, the engine's mappings,
// the stack) that the audio calls touch for the first time, on an audio thread of its own whose stack is already
// mapped, after the same scene has run once on a warm-up engine that stays alive (its code and tables are then
// mapped). Faults on pages that the kernel had only moved away (a busy machine's compaction) do not count (see
// page_faults.h).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "block_stack.h"
#include "crowd_scene.h"
#include "page_faults.h"
#include "stack_depth.h"

namespace tavonuma {
namespace {

using testing::CrowdScene;

// What the host does before a run of blocks (nothing when null), then those blocks, every source playing in them
// or none.
struct Step {
    void (*host)(CrowdScene&);
    size_t blocks;
    bool sounding;
};

struct Case {
    const char* what;
    uint32_t frameLen;
    int sources;
    bool roomFromTheStart;
    std::vector<Step> steps;
};

// Runs `steps` on `scene`: the host's part on the calling thread, each run of blocks on a new audio thread whose
// stack is mapped. Returns the pages the audio calls touched for the first time.
long firstTouchesInAudioCalls(CrowdScene& scene, const std::vector<Step>& steps) {
    long touched = 0;
    for (const Step& step : steps) {
        if (step.host) step.host(scene);
        tolv::testing::onPreparedThread([&] {
            tolv::testing::FirstTouches touches;
            for (size_t k = 0; k < step.blocks; ++k) {
                touched += scene.block(step.sounding, [&](auto&& call) { return touches.during(call); });
            }
        });
    }
    return touched;
}

TEST(FirstTouchBlocks, TheAudioCallsTouchNoPageOfTheEngineForTheFirstTime) {
    if (const char* why = tolv::testing::whyFirstTouchesAreNotCounted()) GTEST_SKIP() << why;
    const std::vector<Step> silentThenSounding = {{nullptr, 3, false}, {nullptr, 3, true}};
    const std::vector<Step> soundingAtOnce = {{nullptr, 3, true}};
    const std::vector<Step> roomAroundSenders = {{nullptr, 2, true}, {[](CrowdScene& s) { s.buildRoom(); }, 3, true}};
    const Case cases[] = {
        {"silent start, then every source sounds", 256, 64, true, silentThenSounding},
        {"silent start, then every source sounds", 4096, 64, true, silentThenSounding},
        {"silent start, then every source sounds", 16384, 64, true, silentThenSounding},
        {"every source sounds from the first block", 4096, 64, true, soundingAtOnce},
        {"a room created around sources that send to it", 4096, 64, false, roomAroundSenders},
        // The engine's tables of sources, which the blocks fill, span many pages.
        {"silent start, then every source sounds", 256, 500, true, silentThenSounding},
        // A pool of a few thousand sources made ahead and set aside, then drawn at once: the lists of ids the
        // blocks fill (the sources given samples, those sent to the room and marked inside it) span pages too.
        {"a pool of thousands set aside, then every source drawn at once", 256, 3000, true, silentThenSounding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", frame length " + std::to_string(c.frameLen) + ", " +
                     std::to_string(c.sources) + " sources");
        CrowdScene warmUp(0, c.frameLen, c.sources, c.roomFromTheStart);
        ASSERT_TRUE(warmUp.ok());
        firstTouchesInAudioCalls(warmUp, c.steps);

        tolv::testing::releaseFreeMemory();
        CrowdScene scene(0, c.frameLen, c.sources, c.roomFromTheStart);
        ASSERT_TRUE(scene.ok());
        EXPECT_EQ(firstTouchesInAudioCalls(scene, c.steps), 0);
        EXPECT_GT(scene.heard.energy, 0.0);
    }
}

TEST(FirstTouchBlocks,
     AnAudioThreadWhoseStackWasWritten8KiBBelowItsAudioCallsMapsNoStackInABurstWhereverItsStackStarts) {
    // A block's depth depends on what it does, so a warm-up block does not map all the stack a later block needs: a
    // burst of pooled sources first sounding, with every feature, goes deeper than a small scene's blocks. What a
    // host writes instead is the README's bound on every audio call (block_stack.h), from the depth at which it calls
    // the engine: then a burst whose encoded frames together lie far beyond the caches maps no page of the stack,
    // wherever the pages' edges fall under the calls. The stack is written from just above the counting wrapper,
    // whose frame and the call's own take a few hundred bytes of the bound; the wrapper's own snapshots of the page
    // table go less than 1 KiB deep.
    if (const char* why = tolv::testing::whyFirstTouchesAreNotCounted()) GTEST_SKIP() << why;
    constexpr uint32_t kFrame = 1024;
    constexpr int kBurst = 160;
    const auto burstBlocks = [](CrowdScene& scene, auto measure) {
        long counted = 0;
        for (int k = 0; k < 2; ++k) counted += scene.block(false, measure);  // the pool waits, set aside
        for (int k = 0; k < 3; ++k) counted += scene.block(true, measure);   // then first sounds
        return counted;
    };
    // The same burst once on an engine of its own, on another thread: code and tables mapped, and every library
    // function the blocks call bound.
    CrowdScene warmUp(0, kFrame, kBurst);
    ASSERT_TRUE(warmUp.ok());
    std::thread([&] {
        burstBlocks(warmUp, [](auto&& call) {
            call();
            return 0L;
        });
    }).join();

    // Eight starting positions, 520 bytes apart: across a whole page.
    constexpr size_t kBelowTheCounter = 16 * 1024;
    for (size_t shift = 0; shift < 4096; shift += 520) {
        SCOPED_TRACE("stack started " + std::to_string(shift) + " bytes further down");
        CrowdScene burst(0, kFrame, kBurst);
        ASSERT_TRUE(burst.ok());
        long touched = -1;
        std::thread audio([&] {
            // Made at the top of the thread, so that the stack its making writes (a few KiB: the thread's first
            // heap calls) lies above the calls counted.
            tolv::testing::FirstTouches touches;
            tolv::testing::withStackShiftedBy(kBelowTheCounter + shift, [&] {
                touched = burstBlocks(burst, [&](auto&& call) {
                    tolv::testing::writeStack(testing::kPlainEngineStackBytes);
                    return touches.during(call);
                });
            });
        });
        audio.join();
        EXPECT_EQ(touched, 0);
        EXPECT_GT(burst.heard.energy, 0.0);
    }
}

}  // namespace
}  // namespace tavonuma
