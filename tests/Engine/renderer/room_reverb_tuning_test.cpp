/*
 * Checks how a room's size, wall materials and reflection rates become a reverb feedback gain,
 * which estimate slot each wall fills, the boundaries of the RT60-to-feedback ladder, and which
 * stored presets fall back to preset 0. Every expected feedback value comes from that ladder, and
 * each must stay below 1.
 */
#include "Engine/renderer/room_reverb_tuning.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine_api/general/material.h"

namespace tavonuma {
namespace {

// Walls given this material take their reflection from the rate array, as the "host rates" cases
// show; any other material ignores it.
constexpr uint32_t U = USER_DEFINE;

// Copies the std::arrays into plain arrays for the setters. Rates default to all zero, and preset
// 5 is set on every room these tests build.
RoomMeta userRoom(std::array<float, 3> size, std::array<uint32_t, 6> material, std::array<float, 6> rate = {}) {
    RoomMeta room;
    const float s[3] = {size[0], size[1], size[2]};
    uint32_t m[6];
    float r[6];
    for (int w = 0; w < 6; ++w) m[w] = material[w], r[w] = rate[w];
    room.setSize(s);
    room.setMaterial(m);
    room.setReflectionRate(r);
    room.setRoomPreset(5);
    return room;
}

struct FeedbackCase {
    const char* name;
    std::array<float, 3> size;
    std::array<uint32_t, 6> material;  // left, right, back, front, floor, ceiling
    std::array<float, 6> rate;
    // Exact feedback gain; the values used are the ladder's 0.65, 0.75, 0.8, 0.9, 0.92 and 0.95.
    float expected;
};

TEST(RoomReverbTuning, HarderWallsAndLargerRoomsGiveMoreFeedbackAndItStaysBelowOne) {
    const std::vector<FeedbackCase> cases = {
        {"no material absorbs everything", {10, 3, 8}, {0, 0, 0, 0, 0, 0}, {}, 0.65f},
        {"marble walls ring", {10, 3, 8}, {3, 3, 3, 3, 3, 3}, {}, 0.92f},
        {"concrete hall", {20, 10, 20}, {1, 1, 1, 1, 1, 1}, {}, 0.75f},
        {"curtained hall", {20, 10, 20}, {8, 8, 8, 8, 8, 8}, {}, 0.8f},
        {"host rates reflect three quarters", {20, 10, 20}, {U, U, U, U, U, U}, {.75f, .75f, .75f, .75f, .75f, .75f},
         0.9f},
        {"host rates reflect nothing", {10, 3, 8}, {U, U, U, U, U, U}, {0, 0, 0, 0, 0, 0}, 0.65f},
        {"host rates reflect everything: no absorbing surface", {10, 3, 8}, {U, U, U, U, U, U},
         {1, 1, 1, 1, 1, 1}, 0.92f},
        {"host rates outside 0..1 are clamped", {10, 3, 8}, {U, U, U, U, U, U}, {-3, -3, -3, -3, -3, -3}, 0.65f},
        {"host rates above 1 absorb nothing", {10, 3, 8}, {U, U, U, U, U, U}, {7, 7, 7, 7, 7, 7}, 0.92f},
        {"materials above USER_DEFINE count as no material", {10, 3, 8}, {99, 53, 1000, 77, 4000000000u, 60}, {},
         0.65f},
        {"an empty room", {0, 0, 0}, {3, 3, 3, 3, 3, 3}, {}, 0.95f},
        // Only one pair of walls absorbs; each pair's area belongs to its own axis.
        {"floor and ceiling of a flat room", {20, 2, 20}, {U, U, U, U, 36, 36}, {1, 1, 1, 1, 0, 0}, 0.65f},
        {"back and front of a room thin along z", {20, 20, 2}, {U, U, 36, 36, U, U}, {1, 1, 0, 0, 1, 1}, 0.65f},
        {"left and right of a room thin along x", {2, 20, 20}, {36, 36, U, U, U, U}, {0, 0, 1, 1, 1, 1}, 0.65f},
        {"floor and ceiling of a tall narrow room", {2, 20, 2}, {U, U, U, U, 36, 36}, {1, 1, 1, 1, 0, 0}, 0.92f},
    };
    // Every case gets a fresh room, and both the exact value and the bound below 1 are checked.
    for (const auto& c : cases) {
        const float fb = userRoomFeedbackGain(userRoom(c.size, c.material, c.rate));
        EXPECT_FLOAT_EQ(fb, c.expected) << c.name;
        EXPECT_LT(fb, 1.0f) << c.name;
    }
}

TEST(RoomReverbTuning, EachWallLandsOnItsOwnAxis) {
    // left concrete, right marble, back wood, front glass, floor host-defined (reflects 0.75), ceiling unknown
    const RoomMeta room = userRoom({10, 2, 4}, {1, 3, 6, 5, U, 200}, {0, 0, 0, 0, 0.75f, 0});
    const auto info = roomAcoustics(room);
    // The estimate takes -x, +x, -y, +y, -z, +z.
    const std::array<float, 6> expected = {0.46875f, 0.015f, 0.25f, 1.0f, 0.04f, 0.0975f};
    for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(info.wallReflecRate[k], expected[k]) << k;
    EXPECT_FLOAT_EQ(info.roomDim.x, 10.0f);
    EXPECT_FLOAT_EQ(info.roomDim.y, 2.0f);
    EXPECT_FLOAT_EQ(info.roomDim.z, 4.0f);
}

TEST(RoomReverbTuning, FeedbackLadderBoundaries) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, float>> cases = {
        {0.0f, 0.65f}, {0.5f, 0.65f}, {0.51f, 0.75f}, {1.0f, 0.75f}, {1.5f, 0.8f},   {1.51f, 0.9f},
        {2.0f, 0.9f},  {2.01f, 0.92f}, {inf, 0.92f},  {std::nanf(""), 0.95f},
    };
    for (const auto& [rt60, fb] : cases) EXPECT_FLOAT_EQ(feedbackGainForRt60(rt60), fb) << rt60;
}

TEST(RoomReverbTuning, PresetsWithoutATablePlayAsGeneric) {
    // Stored 0, 3, 4 and 5 play as stored; 6 and a value far out of range both play as 0.
    const std::vector<std::pair<uint32_t, int32_t>> cases = {{0, 0}, {3, 3}, {4, 4}, {5, 5}, {6, 0}, {4000000000u, 0}};
    for (const auto& [stored, played] : cases) {
        RoomMeta room;
        room.setRoomPreset(stored);
        EXPECT_EQ(roomPreset(room), played) << stored;
    }
}

}  // namespace
}  // namespace tavonuma
