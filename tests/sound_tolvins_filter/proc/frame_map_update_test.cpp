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

TEST(FrameMapUpdate, AMapRewrittenInPlaceAllocatesOnlyForNewIdsAndKeepsTheNodesOfTheOthers) {
    const struct {
        const char* what;
        std::vector<int> before, after;
        long newIds;
    } cases[] = {
        {"the same ids", {1, 2, 5}, {1, 2, 5}, 0},
        {"an id gone", {1, 2, 5}, {1, 5}, 0},
        {"the first and last gone", {1, 2, 5}, {2}, 0},
        {"an id added between", {1, 5}, {1, 3, 5}, 1},
        {"ids added before and after", {3}, {1, 3, 9}, 2},
        {"all new", {1, 2}, {3, 4}, 2},
        {"nothing left", {1, 2}, {}, 0},
        {"from nothing", {}, {7, 8}, 2},
    };
    for (const auto& c : cases) {
        FrameMap published = mapOf(c.before);
        const FrameMap source = mapOf(c.after);
        std::vector<const void*> kept;
        for (int id : c.after) {
            const auto it = published.find(id);
            kept.push_back(it == published.end() ? nullptr : &*it);
        }
        const long made = testing::allocationsDuring([&] { assignInPlace(published, source); });
        EXPECT_EQ(made, c.newIds) << c.what;
        EXPECT_EQ(published, source) << c.what;
        for (size_t k = 0; k < c.after.size(); ++k) {
            if (kept[k] != nullptr) {
                EXPECT_EQ(&*published.find(c.after[k]), kept[k]) << c.what;
            }
        }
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
