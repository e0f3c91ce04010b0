// A host whose cover-ratio tables name other occluders in every block (ids of objects that come and go in its own
// world): the engine reads the current tables as they stand and keeps nothing of the ids they named before, so its
// blocks allocate nothing and its memory stays where it was, however many ids the tables have named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/tavonuma_engine_impl.h"
#include "allocation_counter.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/host_block.h"
#include "output_watch.h"

namespace tavonuma {
namespace {

constexpr size_t kEntries = 16;

TEST(CoverTableBlocks, TablesNamingNewOccludersEveryBlockAllocateNothingAndKeepMemoryFlat) {
    testing::HostBlock host(48000, 256);
    ASSERT_TRUE(host.ok());
    const int occluder = host.engine().createOccluder();
    TavonumaProperty& wall = *host.engine().getOccluder(occluder);
    wall.setParam(0, static_cast<float>(CONCRETE));
    wall.setParam(8, 9.0f);  // coverage from each source's table

    std::vector<int32_t> ids(kEntries);
    std::vector<float> ratios(kEntries, 0.5f);
    SourceProp record;
    record.occlusionEnable = 1;
    record.gain = -6.0f;
    record.srcPos[0] = 1.0f;
    record.srcPos[1] = 0.0f;
    record.srcPos[2] = 3.0f;
    record.coverRatioSize = kEntries;
    record.coverRatioId = ids.data();
    record.coverRatio = ratios.data();
    host.source().setParam(-1, &record);

    // Block k's table names the occluder, each block at another place, and 15 ids never named before.
    std::vector<int32_t> next(kEntries);
    std::vector<float> nextRatios(kEntries);
    const auto prepare = [&](size_t k) {
        for (size_t i = 0; i < kEntries; ++i) {
            next[i] = static_cast<int32_t>(1000 + k * kEntries + i);
            nextRatios[i] = static_cast<float>(i) / kEntries;
        }
        next[k % kEntries] = occluder;
        nextRatios[k % kEntries] = 0.5f;
        host.source().setParam(8, next.data());
        host.source().setParam(9, nextRatios.data());
        host.prepare(k);
    };
    tolv::testing::OutputWatch heard;
    const auto render = [&] {
        host.render();
        heard.add(host.output());
    };

    // Inside getEngineOut: nothing after the warm-up.
    EXPECT_EQ(tolv::testing::heapCallsAfterWarmUp(20, 5000, prepare, render), tolv::testing::kNoHeapCalls);
    // The host's whole block, its own calls included: nothing either, so no memory can have grown on either side.
    EXPECT_EQ(tolv::testing::heapCallsDuring([&] {
                  for (size_t k = 5020; k < 10020; ++k) {
                      prepare(k);
                      render();
                  }
              }),
              tolv::testing::kNoHeapCalls);
    EXPECT_EQ(dynamic_cast<TavonumaEngineImpl&>(host.engine()).scrubbedSampleCount(), 0u);
    EXPECT_GT(heard.energy, 0.0);  // the source really sounded
}

}  // namespace
}  // namespace tavonuma
