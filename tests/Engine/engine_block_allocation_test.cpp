// A whole engine block, as a host's audio callback runs it through the public interface, allocates nothing once
// the scene is set up: the hand-over of the parameters, every stage of the chain and the output copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Engine/busy_scene.h"
#include "Engine/tavonuma_engine_impl.h"
#include "allocation_counter.h"
#include "output_watch.h"

namespace tavonuma {
namespace {

TEST(EngineBlockAllocation, ABusyMovingSceneRendersSteadyBlocksWithoutAllocating) {
    for (uint32_t frameLen : {256u, 1024u}) {
        testing::BusyScene scene(48000, frameLen);
        ASSERT_TRUE(scene.ok()) << frameLen;
        tolv::testing::OutputWatch heard;
        // Setters and input are the host's preparation of a block; only getEngineOut is counted.
        const auto made = tolv::testing::heapCallsAfterWarmUp(
            50, 200, [&](size_t k) { scene.prepare(k); },
            [&] {
                scene.render();
                heard.add(scene.output());
            });
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << "frame length " << frameLen;
        // The chain gave no sample the output copy had to zero, and the scene really sounded: a silent or failed
        // block would prove nothing.
        EXPECT_EQ(dynamic_cast<TavonumaEngineImpl&>(scene.engine()).scrubbedSampleCount(), 0u) << frameLen;
        EXPECT_GT(heard.energy, 0.0) << frameLen;
    }
}

}  // namespace
}  // namespace tavonuma
