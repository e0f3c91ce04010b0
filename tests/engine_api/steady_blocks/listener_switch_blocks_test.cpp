// A listener switching its HRTF set or its headset model while the scene plays: the block that applies the switch
// allocates nothing, since everything a switch needs was prepared before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "Engine/tavonuma_engine_impl.h"
#include "allocation_counter.h"
#include "engine_api/host_block.h"
#include "output_watch.h"

namespace tavonuma {
namespace {

TEST(ListenerSwitchBlocks, HrtfSetAndHeadsetSwitchesAllocateNothingInTheBlock) {
    struct Case {
        const char* what;
        bool hrtf;     // key 2 flips between the two sets every block
        bool headset;  // key 1 walks through none, HASK, PELO, RUND and past them
    };
    for (const Case c : {Case{"hrtf set", true, false}, Case{"headset", false, true}, Case{"both", true, true}}) {
        for (uint32_t frameLen : {256u, 1024u}) {
            testing::HostBlock host(48000, frameLen);
            ASSERT_TRUE(host.ok());
            tolv::testing::OutputWatch heard;
            // The warm-up plays without switching, so that the very first switch is counted too.
            constexpr size_t kWarmUp = 8;
            const auto made = tolv::testing::heapCallsAfterWarmUp(
                kWarmUp, 200,
                [&](size_t k) {
                    const size_t s = k < kWarmUp ? 0 : k - kWarmUp + 1;
                    if (c.hrtf) host.listener().setParam(2, static_cast<float>(s % 2));
                    if (c.headset) host.listener().setParam(1, static_cast<float>(s % 5));
                    host.prepare(k);
                },
                [&] {
                    host.render();
                    heard.add(host.output());
                });
            EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << c.what << ", frame length " << frameLen;
            EXPECT_EQ(dynamic_cast<TavonumaEngineImpl&>(host.engine()).scrubbedSampleCount(), 0u) << c.what;
            EXPECT_GT(heard.energy, 0.0) << c.what;
        }
    }
}

}  // namespace
}  // namespace tavonuma
