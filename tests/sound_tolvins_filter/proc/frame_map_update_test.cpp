#include "proc/frame_map_update.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "allocation_counter.h"

namespace tolv::proc {
namespace {

using basic::Frame;

// A map of the given ids, each with a frame of its own.
FrameMap mapOf(const std::vector<int>& ids) {
    FrameMap map;
    for (int id : ids) map.emplace(id, Frame::create(1, 48000, 4));
    return map;
}

TEST(FrameMapUpdate, AMapRewrittenInPlaceAllocatesOnlyWhenItMustHoldMoreIdsThanItEverHeld) {
    const struct {
        const char* what;
        std::vector<int> before, after;
        bool outgrows;  // more ids after than the map has room for from before
    } cases[] = {
        {"the same ids", {1, 2, 5}, {1, 2, 5}, false},
        {"an id gone", {1, 2, 5}, {1, 5}, false},
        {"the first and last gone", {1, 2, 5}, {2}, false},
        {"as many ids, all new", {1, 2}, {3, 4}, false},
        {"an id gone and another added", {1, 2, 5}, {1, 3, 5}, false},
        {"an id added between", {1, 5}, {1, 3, 5}, true},
        {"ids added before and after", {3}, {1, 3, 9}, true},
        {"nothing left", {1, 2}, {}, false},
        {"from nothing", {}, {7, 8}, true},
    };
    for (const auto& c : cases) {
        FrameMap published = mapOf(c.before);
        // The frames the rewrite drops stay held here, as their owners (the stages' paths) hold them in the
        // engine: the rewrite itself must free nothing.
        const FrameMap before = published;
        const FrameMap source = mapOf(c.after);
        const auto made = testing::heapCallsDuring([&] { assignInPlace(published, source); });
        if (!c.outgrows) {
            EXPECT_EQ(made, testing::kNoHeapCalls) << c.what;
        }
        EXPECT_EQ(published, source) << c.what;
        // Once grown, the same rewrite again allocates nothing.
        EXPECT_EQ(testing::heapCallsDuring([&] { assignInPlace(published, source); }), testing::kNoHeapCalls) << c.what;
    }
}

TEST(FrameMapUpdate, IdsNotPutLeaveTheMapWhenTheUpdateEnds) {
    FrameMap published = mapOf({1, 2, 3, 4});
    const auto frame = Frame::create(1, 48000, 4);
    {
        FrameMapUpdate update(published);
        update.put(2, frame);
        update.put(4, frame);
    }
    EXPECT_EQ(published, (FrameMap{{2, frame}, {4, frame}}));
    FrameMapUpdate(published).finish();
    EXPECT_TRUE(published.empty());
}

}  // namespace
}  // namespace tolv::proc
