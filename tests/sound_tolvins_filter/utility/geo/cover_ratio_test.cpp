#include "utility/geo/cover_ratio.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tolv::util::geo {
namespace {

using CR = CoverRatio;

TEST(CoverRatioGeometry, TValueIsTheFootOfAPointAlongTheLineOfSight) {
    const Vector3 L{1, 0, 0}, S{1, 0, 10};
    EXPECT_EQ(CR::calTVal(L, S, {5, 3, 2.5f}), 0.25f);
    EXPECT_EQ(CR::calTVal(L, S, {1, 0, -5}), -0.5f);
    EXPECT_EQ(CR::calTValByVec(L, S - L, {0, 0, 15}), 1.5f);
    std::array<Vector3, 2> pts{Vector3{0, 0, 0}, Vector3{0, 0, 10}};
    std::array<float, 2> t{};
    CR::calTValArray(L, S, pts, t);
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[1], 1.0f);
}

TEST(CoverRatioGeometry, PointDistanceIsMeasuredFromTheLine) {
    EXPECT_NEAR(CR::calPointDist({0, 0, 0}, {0, 0, 10}, {3, 4, 7}), 5.0f, 1e-4f);
    EXPECT_NEAR(CR::calPointDistByVec({0, 0, 0}, {0, 0, -1}, {0, 2, 30}), 2.0f, 1e-4f);
    EXPECT_EQ(CR::calPointDist({0, 0, 0}, {0, 0, 10}, {0, 0, 3}), 0.0f);
}

TEST(CoverRatioGeometry, ParallelogramAreaComesFromTheDiagonals) {
    // A 2 x 2 square has diagonals of length 2*sqrt(2) at right angles: area 4.
    EXPECT_NEAR(CR::calParallelogramArea({2, 2, 0}, {2, -2, 0}), 4.0f, 1e-5f);
    // An obtuse pair counts its acute angle: diagonals (2, 0) and (-1, 1) at 135 degrees.
    EXPECT_NEAR(CR::calParallelogramArea({2, 0, 0}, {-1, 1, 0}), 0.5f * 2.0f * std::sqrt(2.0f) * std::sqrt(0.5f),
                1e-5f);
}

TEST(CoverRatioGeometry, ExtremeValueSearchesReturnTheFirstIndexOnTies) {
    const std::array<float, 5> v{1, 4, -2, 4, -2};
    EXPECT_EQ(CR::findMaxValNum(v), 1);
    EXPECT_EQ(CR::findMinValNum(v), 2);
    EXPECT_EQ(CR::findMaxVal(v), 4.0f);
    EXPECT_EQ(CR::findMinVal(v), -2.0f);
    EXPECT_EQ(CR::findMaxValNum(std::span<const float>(v.data(), 1)), 0);
}

TEST(CoverRatioGeometry, CoverLengthSubtractsTheFarPointOnlyWhenBothLieBeforeTheConeCentre) {
    const Vector3 K{0, 0, 0};
    EXPECT_FLOAT_EQ(CR::calCoverLen(K, 2, {0.5f, 0, 0}, {1.5f, 0, 0}, 0.6f, 0.2f), 1.0f);
    EXPECT_FLOAT_EQ(CR::calCoverLen(K, 2, {0.5f, 0, 0}, {-5, 0, 0}, 1.2f, 0.2f), 2.5f);
}

TEST(CoverRatioGeometry, RayRingPointsLieOnOneCircleAtEqualSteps) {
    const Vector3 centre{1, 2, 3};
    const Vector3 axis{0, 0, 4};
    const Vector3 start{3, 2, 3};  // radius 2, in the plane across the axis
    std::array<Vector3, 5> ring;
    CR::calRayCrossPoint(centre, axis, 72, start, ring);
    EXPECT_TRUE(ring[0] == start);
    for (size_t i = 0; i < ring.size(); ++i) {
        const Vector3 off = ring[i] - centre;
        EXPECT_NEAR(off.mag(), 2.0f, 1e-4f) << i;
        EXPECT_NEAR(off.dot(axis), 0.0f, 1e-4f) << i;
        EXPECT_NEAR(off.angle(ring[(i + 1) % ring.size()] - centre), 72.0f, 0.01f) << i;
    }
    // Counter-clockwise about the axis.
    EXPECT_GT((ring[0] - centre).cross(ring[1] - centre).dot(axis), 0.0f);
}

TEST(CoverRatioGeometry, RayRingOfRadiusZeroIsItsStartPoint) {
    std::array<Vector3, 5> ring;
    CR::calRayCrossPoint({1, 1, 1}, {0, 0, 1}, 72, {1, 1, 1}, ring);
    for (const auto& p : ring) {
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 1.0f);
        EXPECT_EQ(p.z, 1.0f);
    }
}

TEST(CoverRatioGeometry, CoverRatioByRadiusReadsTheConeAngleInDegrees) {
    // Centre on the line at t = 0.5 of a 10 m line: disc radius 5 * tan(30 deg) = 2.8868.
    float t = 0.5f;
    const float h = 5.0f * std::tan(30.0f * kDegToRad);
    EXPECT_NEAR(CR::calCoverRatioByRadius({0, 0, 0}, {0, 0, 10}, {0, 0, 5}, t, 1.0f, 30), (1 / h) * (1 / h), 1e-5f);
    // Past the middle, t is folded in the caller's variable.
    t = 0.8f;
    CR::calCoverRatioByRadius({0, 0, 0}, {0, 0, 10}, {0, 0, 8}, t, 1.0f, 30);
    EXPECT_FLOAT_EQ(t, 0.2f);
    // Partial overlap: centre 3 m off the line, radius 1 against a disc of radius 2.8868.
    t = 0.5f;
    EXPECT_NEAR(CR::calCoverRatioByRadius({0, 0, 0}, {0, 0, 10}, {3, 0, 5}, t, 1.0f, 30),
                std::pow((h + 1 - 3) / (2 * h), 2.0f), 1e-5f);
    // Out of reach.
    t = 0.5f;
    EXPECT_EQ(CR::calCoverRatioByRadius({0, 0, 0}, {0, 0, 10}, {5, 0, 5}, t, 1.0f, 30), 0.0f);
}

TEST(CoverRatioGeometry, RangeCheckTellsWhetherAnOccluderCanReachIntoTheSolid) {
    const Vector3 L{0, 0, 0}, S{0, 0, 10};
    struct Case {
        Vector3 centre;
        float maxRange;
        bool reaches;
    };
    const Case cases[] = {
        {{0, 0, 5}, 0.1f, true},                              // on the line
        {{4, 0, 5}, 0.5f, false},                             // 0.96 m outside the 2.89 m disc
        {{4, 0, 5}, 1.0f, true},                              // reaches 0.04 m into it
        {{0, 0, -3}, 2.0f, false},                            // behind the listener
        {{0, 0, -1}, 2.0f, true},  {{0, 0, 10}, 0.5f, true},  // at the source
        {{0, 0, 13}, 2.0f, false},                            // beyond the source
        {{1, 0, 11}, 2.0f, true},
    };
    for (const auto& c : cases) {
        const float t = CR::calTVal(L, S, c.centre);
        EXPECT_EQ(CR::occVertexRangeCheck(S, L, 30, c.centre, t, c.maxRange), c.reaches)
            << c.centre.x << "," << c.centre.z;
    }
    EXPECT_FALSE(CR::occVertexRangeCheck(S, L, 30, {0, 0, 5}, std::nanf(""), 100.0f));
}

TEST(CoverRatioGeometry, EpsilonShiftMovesAPointOffTheLineAndKeepsItsT) {
    const Vector3 L{0, 0, 0};
    struct Case {
        Vector3 S;
    };
    // Along an axis, exactly diagonal, and so close to the diagonal that the diagonal offset vanishes.
    for (const Vector3 S :
         {Vector3{0, 0, 10}, Vector3{10, 10, 10}, Vector3{10, 10, 10.01f}, Vector3{-7, 7.001f, 7}}) {
        const Vector3 dir = S - L;
        const Vector3 point = dir * 0.5f;
        const Vector3 shifted = CR::epsilonShiftCalFunc(S, L, dir, point, 0.5f);
        EXPECT_NEAR(CR::calTVal(L, S, shifted), 0.5f, 1e-4f) << S.z;
        EXPECT_GT(CR::calPointDist(L, S, shifted), 0.003f) << S.x << "," << S.y << "," << S.z;
        EXPECT_LT((shifted - point).mag(), 0.02f) << S.z;
    }
}

}  // namespace
}  // namespace tolv::util::geo
