/*
 * Checks the image-source model ISM: its Sabine reverberation time, its image counts and
 * strengths, and the delay and decay that process() writes for each image. The room is a box
 * centred on the origin, with walls at plus and minus half of each dimension. Sound travels at 343
 * m/s, and decay is the wall coefficient divided by the distance. Images 1000 m away or at
 * non-finite positions are silent and delayed as if 600 m away. Between calls, distances move 2%
 * toward their new value until reset().
 */
#include "utility/rvb/ism.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tolv::util::rvb {
namespace {

RoomInfo room(geo::Vector3 dim, float w) { return RoomInfo{dim, {w, w, w, w, w, w}}; }

TEST(IsmRt60, FollowsSabinesFormulaForAShoeboxRoom) {
    // Sabine's formula is 0.1611 x volume / absorbing area. Here the volume is 240, the surfaces
    // are 2 x (24 + 80 + 30) = 268 and the area is 0.5 x 268 = 134, which gives 0.28854 s.
    EXPECT_FLOAT_EQ(ISM::getRT60(room({10, 3, 8}, 0.5f)), 0.2885373f);
    EXPECT_EQ(ISM::getRT60(room({-10, 3, -8}, 0.5f)), ISM::getRT60(room({10, 3, 8}, 0.5f)));
    // Walls weighted by the area they cover: only the two y walls (10 x 8 each) absorb here.
    RoomInfo floorOnly{{10, 3, 8}, {0, 0, 0.5f, 0.5f, 0, 0}};
    EXPECT_FLOAT_EQ(ISM::getRT60(floorOnly), 240.0f * 0.1611f / 80.0f);
}

TEST(IsmRt60, RoomWithoutAbsorbingSurfaceIsInfiniteOrUndefinedExplicitly) {
    // With volume but no absorption the time is infinite; with zero volume it is NaN whether or
    // not the walls absorb.
    EXPECT_EQ(ISM::getRT60(room({10, 3, 8}, 0.0f)), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(ISM::getRT60(room({0, 0, 0}, 0.0f))));
    EXPECT_TRUE(std::isnan(ISM::getRT60(room({0, 0, 0}, 0.5f))));
}

TEST(IsmCounts, DelayOrderCountsTheImagesUpToAnOrder) {
    // Order n adds a shell of 4n^2 + 2 images (6, 18, 38, 66), which sum to 6, 24, 62 and 128.
    const uint32_t expected[] = {0, 6, 24, 62, 128};
    for (uint32_t order = 0; order < 5; ++order) EXPECT_EQ(ISM::getDelayOrder(order), expected[order]) << order;
}

TEST(IsmCounts, StrengthMultipliesTheCoefficientsOfTheWallsCrossed) {
    const float a = 0.5f, b = 0.25f;
    struct Case {
        int index;
        float strength;
    };
    // The coefficients alternate over |index| reflections: negative indices start with a, positive
    // ones with b. So -3 gives a b a, 3 gives b a b, and 0 is the direct path with strength 1.
    const Case cases[] = {{-1, a}, {1, b}, {2, a * b}, {-2, a * b}, {0, 1}, {-3, a * a * b}, {3, a * b * b}};
    for (const auto& c : cases) EXPECT_EQ(ISM::getStrength(c.index, a, b), c.strength) << c.index;
}

class IsmProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ism.setReflectionOrder(1);
        // First-order images along x are 343 m away; those along y and z 1000 m.
        ism.setRoomInfo(RoomInfo{{343, 1000, 1000}, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}});
    }
    ISM ism;
};

TEST_F(IsmProcess, DelaysFollowTheSpeedOfSoundAndFarImagesAreSilent) {
    ism.process();
    const auto& r = ism.getIsmResult();
    ASSERT_EQ(r.size(), 6u);
    // Visiting order: (-1,0,0), (0,-1,0), (0,0,-1), (0,0,1), (0,1,0), (1,0,0).
    EXPECT_EQ(r[0].delay, 44100u);
    EXPECT_FLOAT_EQ(r[0].decay, 0.9f / 343.0f);
    EXPECT_EQ(r[5].delay, 44100u);
    // The +x image takes the second coefficient, 0.8, which follows the wall order of getIsmInfo.
    EXPECT_FLOAT_EQ(r[5].decay, 0.8f / 343.0f);
    for (size_t n = 1; n < 5; ++n) {
        EXPECT_EQ(r[n].decay, 0.0f) << n;
        // The delay is capped at that of 600 m: 600 / 343 x 44100 truncates to 77140.
        EXPECT_EQ(r[n].delay, static_cast<uint32_t>(600.0f / 343.0f * 44100.0f)) << n;
    }
}

TEST_F(IsmProcess, AnImageAtTheReceiverCountsAsOneHundredMetresAway) {
    // The -x image of a source at the origin lies at x = -343, exactly on the receiver.
    ism.setReceiverPos({-343, 0, 0});
    ism.process();
    EXPECT_EQ(ism.getIsmResult()[0].delay, static_cast<uint32_t>(100.0f / 343.0f * 44100.0f));
    EXPECT_FLOAT_EQ(ism.getIsmResult()[0].decay, 0.9f * 0.01f);
}

TEST_F(IsmProcess, LaterCallsMoveTwoPercentOfTheWayAndResetForgets) {
    ism.process();
    ism.setSourcePos({-100, 0, 0});  // the (-1,0,0) image moves from 343 m to 243 m
    ism.process();
    // The second process() moves only 2% of the way: 343 - 100 x 0.02 = 341 m, giving a delay of
    // 43842.
    const float r = 343.0f + (243.0f - 343.0f) * 0.02f;
    EXPECT_EQ(ism.getIsmResult()[0].delay, static_cast<uint32_t>(r / 343.0f * 44100.0f));
    EXPECT_FLOAT_EQ(ism.getIsmResult()[0].decay, 0.9f / r);

    ism.reset();
    EXPECT_EQ(ism.getIsmResult()[0].delay, 0u);
    ism.setRoomInfo(RoomInfo{{343, 1000, 1000}, {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f}});
    ism.setSourcePos({-100, 0, 0});
    ism.process();
    // The first process() after reset() takes the new distance directly, with no smoothing.
    EXPECT_EQ(ism.getIsmResult()[0].delay, static_cast<uint32_t>(243.0f / 343.0f * 44100.0f));
}

TEST_F(IsmProcess, SampleRateScalesTheDelays) {
    ism.setSampleRate(48000);
    ism.process();
    EXPECT_EQ(ism.getIsmResult()[0].delay, 48000u);
}

TEST_F(IsmProcess, FirstOrderInfoHoldsMirrorPositionsAndTheWallCoefficient) {
    ism.setSourcePos({10, 20, 30});
    ism.processIsmInfo();
    const auto& info = ism.getIsmInfo();
    ASSERT_EQ(info.size(), 6u);
    // The x walls sit at -171.5 and +171.5, so x = 10 mirrors to -353 and 333. The y and z walls
    // sit at plus and minus 500.
    const geo::Vector3 expected[6] = {{-10 - 343, 20, 30},  {-10 + 343, 20, 30},  {10, -20 - 1000, 30},
                                      {10, -20 + 1000, 30}, {10, 20, -30 - 1000}, {10, 20, -30 + 1000}};
    const float coeff[6] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_TRUE(info[k].ismPos == expected[k]) << k;
        EXPECT_EQ(info[k].reflectCoeff, coeff[k]) << k;
    }
}

TEST(IsmOrder, ResultArraysFollowTheReflectionOrder) {
    ISM ism;
    // A fresh ISM already holds 24 results, the count for order 2, before any process().
    EXPECT_EQ(ism.getIsmResult().size(), 24u);
    ism.setRoomInfo(room({10, 3, 8}, 0.5f));
    ism.setSourcePos({1, 0.5f, -2});
    ism.setReceiverPos({-2, 0, 1});
    for (const uint32_t order : {3u, 1u, 4u}) {
        ism.setReflectionOrder(order);
        ism.process();
        ASSERT_EQ(ism.getIsmResult().size(), ISM::getDelayOrder(order)) << order;
        for (const auto& r : ism.getIsmResult()) {
            EXPECT_GT(r.delay, 0u) << order;
            EXPECT_GT(r.decay, 0.0f) << order;
        }
    }
    ism.setReflectionOrder(1000000);
    // The order is clamped to kMaxReflectionOrder, and the result array resizes at
    // setReflectionOrder without a process().
    EXPECT_EQ(ism.getIsmResult().size(), ISM::getDelayOrder(ISM::kMaxReflectionOrder));
}

TEST(IsmOrder, NonFinitePositionsGiveSilentImagesAtTheLongestDelay) {
    ISM ism;
    ism.setRoomInfo(room({10, 3, 8}, 0.5f));
    ism.setSourcePos({std::numeric_limits<float>::max(), std::nanf(""), 0});
    ism.process();
    for (const auto& r : ism.getIsmResult()) {
        EXPECT_EQ(r.decay, 0.0f);
        EXPECT_EQ(r.delay, static_cast<uint32_t>(600.0f / 343.0f * 44100.0f));
    }
}

}  // namespace
}  // namespace tolv::util::rvb
