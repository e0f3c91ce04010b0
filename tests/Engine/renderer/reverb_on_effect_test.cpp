#include "Engine/renderer/reverb_on_effect.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "stage_rig.h"

namespace tavonuma {
namespace {

using testing::constantFrame;
using testing::Pools;
using tolv::proc::FrameMap;

struct RoomSpec {
    int id;
    std::array<float, 3> pos;
    std::array<float, 3> size;
    bool enabled;
    bool markedBefore;  // LISTENER_ROOM bit as the hand-over left it
};

struct RoomChoiceCase {
    const char* name;
    std::vector<RoomSpec> rooms;
    int expectedRoom;
    std::vector<bool> expectedMarks;  // LISTENER_ROOM bit per room, in the order of `rooms`
};

TEST(ReverbOnEffect, ChoosesTheSmallestEnabledRoomAroundTheListener) {
    const std::vector<RoomChoiceCase> cases = {
        {"a smaller room chosen later also keeps the larger one marked",
         {{0, {0, 0, 0}, {10, 10, 10}, true, false}, {1, {0, 0, 0}, {4, 4, 4}, true, false}},
         1,
         {true, true}},
        {"a larger room after the chosen one is unmarked",
         {{0, {0, 0, 0}, {4, 4, 4}, true, false}, {1, {0, 0, 0}, {10, 10, 10}, true, true}},
         0,
         {true, false}},
        {"equal volumes: the lower id wins",
         {{0, {1, 0, 0}, {4, 4, 4}, true, false}, {1, {-1, 0, 0}, {4, 4, 4}, true, false}},
         0,
         {true, false}},
        {"a disabled room is passed over and keeps its mark",
         {{0, {0, 0, 0}, {10, 10, 10}, true, false}, {1, {0, 0, 0}, {4, 4, 4}, false, true}},
         0,
         {true, true}},
        {"an enabled room that does not hold the listener is unmarked",
         {{0, {50, 0, 0}, {4, 4, 4}, true, true}, {1, {0, 0, 0}, {4, 4, 4}, true, false}},
         1,
         {false, true}},
    };
    for (const auto& c : cases) {
        Pools pools;
        pools.placeListener({0, 0, 0});
        for (const auto& r : c.rooms) {
            pools.room(r.id, r.pos, r.size, r.enabled).setState(LISTENER_ROOM, r.markedBefore);
        }
        ReverbOnEffect stage;
        stage.process({}, pools.get());
        EXPECT_EQ(stage.getRoomId(), c.expectedRoom) << c.name;
        for (size_t i = 0; i < c.rooms.size(); ++i) {
            EXPECT_EQ(pools.rooms->get(c.rooms[i].id)->getCurrentState(LISTENER_ROOM), c.expectedMarks[i])
                << c.name << ", room " << c.rooms[i].id;
        }
    }
}

TEST(ReverbOnEffect, SendsOnlySourcesInsideTheListenersRoomWithTheirReverbOn) {
    Pools pools;
    pools.placeListener({0, 0, 0});
    pools.room(0, {0, 0, 0}, {10, 10, 10});
    pools.source(1, {1, 0, 0}, true, true);     // inside, reverb on: sent
    pools.source(2, {2, 0, 0}, true, false);    // inside, reverb off: marked, not sent
    pools.source(3, {40, 0, 0}, true, true);    // outside
    const FrameMap frames = {{1, constantFrame(1, 8, 0.1f)},
                             {2, constantFrame(1, 8, 0.2f)},
                             {3, constantFrame(1, 8, 0.3f)},
                             {4, constantFrame(1, 8, 0.4f)}};  // no meta
    ReverbOnEffect stage;
    stage.process(frames, pools.get());
    ASSERT_EQ(stage.getOutput().size(), 1u);
    EXPECT_NE(stage.getOutput().at(1), frames.at(1));  // a new send ramps in
    stage.process(frames, pools.get());

    const FrameMap sends = stage.getOutput();
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends.at(1), frames.at(1));  // then the same frame object, not a copy
    EXPECT_TRUE(pools.listener().getCurrentState(LISTENER_IN_ROOM));
    EXPECT_TRUE(pools.sources->get(1)->getCurrentState(SOURCE_INSIDE_ROOM));
    EXPECT_TRUE(pools.sources->get(2)->getCurrentState(SOURCE_INSIDE_ROOM));
    EXPECT_FALSE(pools.sources->get(3)->getCurrentState(SOURCE_INSIDE_ROOM));
    EXPECT_FALSE(pools.sources->has(4));
}

TEST(ReverbOnEffect, ASourceWithoutAFrameIsMarkedOutsideOnceARoomIsChosenAgain) {
    // A source that stops sounding (set aside) must not keep the late reverb going as if it were still inside;
    // a block that chooses no room marks nobody, and the next one that does unmarks it all the same. A source
    // that never sounded is never marked.
    Pools pools;
    pools.placeListener({0, 0, 0});
    pools.room(0, {0, 0, 0}, {10, 10, 10});
    for (int id : {1, 2, 3}) pools.source(id, {1, 0, 0}, true, true);
    const auto inside = [&](int id) { return pools.sources->get(id)->getCurrentState(SOURCE_INSIDE_ROOM); };
    ReverbOnEffect stage;
    stage.process({{1, constantFrame(1, 8, 0.1f)}, {2, constantFrame(1, 8, 0.2f)}}, pools.get());
    EXPECT_TRUE(inside(1));
    EXPECT_TRUE(inside(2));
    pools.rooms->removeMeta(0);
    stage.process({}, pools.get());
    EXPECT_TRUE(inside(1));  // no room chosen: nothing changes
    pools.room(0, {0, 0, 0}, {10, 10, 10});
    stage.process({{2, constantFrame(1, 8, 0.2f)}}, pools.get());
    EXPECT_FALSE(inside(1));
    EXPECT_TRUE(inside(2));
    EXPECT_FALSE(inside(3));
    stage.process({}, pools.get());
    EXPECT_FALSE(inside(2));
}

// The sources the stage remembers as marked inside are walked every block: they must be the ones it marked in its
// last block, not every source it ever marked, or a block's cost grows with every source that ever sounded in the
// room.
TEST(ReverbOnEffect, RemembersAsMarkedInsideOnlyTheSourcesItMarkedInItsLastBlock) {
    struct Fate {
        const char* what;
        bool sounds;  // the source still has a frame in the next block
        void (*befall)(Pools&, ReverbOnEffect&, int id);
    };
    const Fate fates[] = {
        {"moved out of the room, still sounding", true,
         [](Pools& pools, ReverbOnEffect&, int id) {
             const float outside[3] = {40, 0, 0};
             pools.sources->get(id)->setSourcePos(outside);
         }},
        {"set aside (no frame)", false, [](Pools&, ReverbOnEffect&, int) {}},
        {"destroyed", false,
         [](Pools& pools, ReverbOnEffect& stage, int id) {
             stage.release(id);
             pools.sources->removeMeta(id);
         }},
    };
    constexpr int kStaying = 9;  // sounds inside all along
    for (const Fate& fate : fates) {
        SCOPED_TRACE(fate.what);
        Pools pools;
        pools.placeListener({0, 0, 0});
        pools.room(0, {0, 0, 0}, {10, 10, 10});
        ReverbOnEffect stage;
        FrameMap frames;
        for (int id : {1, 2, 3, kStaying}) {
            pools.source(id, {1, 0, 0}, true, id % 2 == 1);
            stage.reserve(id);
            frames[id] = constantFrame(1, 8, 0.1f);
        }
        stage.process(frames, pools.get());
        ASSERT_EQ(stage.markedInside().size(), 4u);
        for (int id : {1, 2, 3}) {
            fate.befall(pools, stage, id);
            if (!fate.sounds) frames.erase(id);
        }
        stage.process(frames, pools.get());
        EXPECT_EQ(stage.markedInside().size(), 1u);
        EXPECT_EQ(stage.markedInside().count(kStaying), 1u);
        for (int id : {1, 2, 3}) {
            if (pools.sources->has(id)) {
                EXPECT_FALSE(pools.sources->get(id)->getCurrentState(SOURCE_INSIDE_ROOM));
            }
        }
    }
}

TEST(ReverbOnEffect, ListenerOutsideEveryRoomKeepsTheLastRoomAndSendsNothing) {
    Pools pools;
    pools.placeListener({20, 0, 0});
    pools.room(0, {0, 0, 0}, {10, 10, 10});
    pools.room(1, {20, 0, 0}, {10, 10, 10});
    pools.source(5, {21, 0, 0}, true, true);
    const FrameMap frames = {{5, constantFrame(1, 8, 0.5f)}};
    ReverbOnEffect stage;
    stage.process(frames, pools.get());
    ASSERT_EQ(stage.getRoomId(), 1);
    ASSERT_EQ(stage.getOutput().size(), 1u);

    pools.placeListener({100, 0, 0});
    stage.process(frames, pools.get());
    EXPECT_EQ(stage.getRoomId(), 1);
    EXPECT_FALSE(pools.rooms->get(0)->getCurrentState(LISTENER_ROOM));
    EXPECT_FALSE(pools.rooms->get(1)->getCurrentState(LISTENER_ROOM));
    EXPECT_EQ(stage.getOutput().size(), 1u);  // the send ramps out
    stage.process(frames, pools.get());
    EXPECT_TRUE(stage.getOutput().empty());
    EXPECT_TRUE(pools.sources->get(5)->getCurrentState(SOURCE_INSIDE_ROOM));  // still tested against room 1
}

TEST(ReverbOnEffect, SendsNothingWithoutListenerRoomsOrTheChosenRoom) {
    const FrameMap frames = {{0, constantFrame(1, 8, 0.5f)}};
    {
        Pools pools;  // no listener
        pools.room(0, {0, 0, 0}, {10, 10, 10});
        pools.source(0, {0, 0, 0}, true, true);
        ReverbOnEffect stage;
        stage.process(frames, pools.get());
        EXPECT_TRUE(stage.getOutput().empty());
    }
    {
        Pools pools;  // no room
        pools.placeListener({0, 0, 0});
        pools.source(0, {0, 0, 0}, true, true);
        ReverbOnEffect stage;
        stage.process(frames, pools.get());
        EXPECT_TRUE(stage.getOutput().empty());
    }
    {
        Pools pools;  // the chosen room was destroyed
        pools.placeListener({0, 0, 0});
        pools.room(3, {0, 0, 0}, {10, 10, 10});
        pools.room(4, {50, 0, 0}, {10, 10, 10});
        pools.source(0, {0, 0, 0}, true, true);
        ReverbOnEffect stage;
        stage.process(frames, pools.get());
        ASSERT_EQ(stage.getOutput().size(), 1u);
        pools.rooms->removeMeta(3);
        stage.process(frames, pools.get());
        EXPECT_TRUE(stage.getOutput().empty());
    }
}

}  // namespace
}  // namespace tavonuma
