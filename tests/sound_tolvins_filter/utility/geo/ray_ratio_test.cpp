#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "utility/geo/ray_type_ratio.h"

namespace tolv::util::geo {
namespace {

constexpr Vector3 kL{0, 0, 0};
constexpr Vector3 kS{0, 0, 10};
constexpr Quaternion kIdentity{0, 0, 0, 1};

struct Coverages {
    float verySimple, simple, normal;
};

Coverages rays(Vector3 centre, Vector3 size, float cone = 30, Vector3 L = kL, Vector3 S = kS) {
    const BoxTransformData d{S, L, centre, kIdentity, size, cone};
    return {RayTypeRatio<VERY_SIMPLE>(d).getCoverage(), RayTypeRatio<SIMPLE>(d).getCoverage(),
            RayTypeRatio<NORMAL>(d).getCoverage()};
}

TEST(RayCoverage, CountsRaysInSixthsAndEleventhsOfTheFan) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-3.0f, 3.0f), along(0.5f, 9.5f), size(0.1f, 4.0f);
    int partial = 0;
    for (int i = 0; i < 300; ++i) {
        const Coverages c = rays({pos(rng), pos(rng), along(rng)}, {size(rng), size(rng), size(rng)});
        EXPECT_TRUE(c.verySimple == 0.0f || c.verySimple == 1.0f) << i;
        EXPECT_NEAR(c.simple * 6.0f, std::round(c.simple * 6.0f), 1e-5f) << i;
        EXPECT_NEAR(c.normal * 11.0f, std::round(c.normal * 11.0f), 1e-5f) << i;
        if (c.normal > 0.0f && c.normal < 1.0f) ++partial;
    }
    EXPECT_GT(partial, 30);  // the scenes do exercise partial fans
}

TEST(RayCoverage, AHalfPlaneWallCutsTheFanInTheExpectedCounts) {
    // A thin wall half-way along the line, covering x > 0.1: the central ray passes. The rings start in the
    // direction of (1, 1, 0), so the outer rays point at 45, 117, 189, 261 and 333 degrees about z (two of them
    // reach x > 0.2 at the far end, i.e. x > 0.1 at the wall) and the inner rays of half the radius at 225, 297, 9,
    // 81 and 153 degrees (three of them); either end sees the same.
    const Coverages c = rays({10.1f, 0, 5}, {20, 20, 0.1f});
    EXPECT_EQ(c.verySimple, 0.0f);
    EXPECT_FLOAT_EQ(c.simple, 2.0f / 6.0f);
    EXPECT_FLOAT_EQ(c.normal, 5.0f / 11.0f);
    // Moved across the line, the wall blocks the central ray and the other three outer rays instead.
    const Coverages d = rays({-9.9f, 0, 5}, {20, 20, 0.1f});
    EXPECT_EQ(d.verySimple, 1.0f);
    EXPECT_FLOAT_EQ(d.simple, 4.0f / 6.0f);
}

TEST(RayCoverage, PositionsThatDecideAloneGiveZeroOrOneForEveryInstance) {
    struct Case {
        const char* what;
        Vector3 centre, size;
        float expected;
    };
    const Case cases[] = {
        {"listener inside", {0, 0, 0.5f}, {2, 2, 2}, 1.0f},
        {"source inside", {0, 0, 9.8f}, {1, 1, 1}, 1.0f},
        {"behind the listener", {0, 0, -3}, {1, 1, 1}, 0.0f},
        {"beyond the source", {0, 0, 14}, {1, 1, 1}, 0.0f},
        {"wall wider than the disc at both ends", {0, 0, 5}, {30, 30, 0.5f}, 1.0f},
    };
    for (const auto& c : cases) {
        const Coverages r = rays(c.centre, c.size);
        EXPECT_EQ(r.verySimple, c.expected) << c.what;
        EXPECT_EQ(r.simple, c.expected) << c.what;
        EXPECT_EQ(r.normal, c.expected) << c.what;
    }
}

TEST(RayCoverage, FirstRingPointsLieOnTheRimAcrossTheLineEvenAlongTheDiagonal) {
    for (const Vector3 S : {Vector3{0, 0, 10}, Vector3{1, 1, 1}, Vector3{5, 5, 5.001f}, Vector3{-2, 7, 3}}) {
        Vector3 atTarget, atStart;
        RayTypeGroup::findFirstPointForRayCal(kL, S, 30, atTarget, atStart);
        const Vector3 p = atTarget - S;
        EXPECT_NEAR(p.mag(), S.mag() * std::tan(30 * kDegToRad), 1e-4f * S.mag()) << S.x << "," << S.y << "," << S.z;
        EXPECT_NEAR(p.dot(S), 0.0f, 1e-3f * p.mag() * S.mag()) << S.x;
        EXPECT_TRUE(atStart - kL == p);
    }
}

TEST(RayCoverage, InnerRingRaysFallMidwayBetweenOuterRingRays) {
    Vector3 atTarget, atStart;
    RayTypeGroup::findFirstPointForRayCal(kL, kS, 30, atTarget, atStart);
    const Vector3 p = atTarget - kS;
    std::array<Vector3, emissionRayNum> outer, inner;
    CoverRatio::calRayCrossPoint(kS, kS - kL, 72, kS + p, outer);
    CoverRatio::calRayCrossPoint(kS, kS - kL, 72, kS - p / 2.0f, inner);
    for (const auto& q : inner) {
        float nearest = 360;
        for (const auto& o : outer) {
            const Vector3 a = q - kS, b = o - kS;
            nearest = std::min(nearest, std::acos(a.dot(b) / (a.mag() * b.mag())) / kDegToRad);
        }
        EXPECT_NEAR(nearest, 36.0f, 0.01f);
        EXPECT_NEAR((q - kS).mag(), p.mag() / 2.0f, 1e-4f);
    }
}

}  // namespace
}  // namespace tolv::util::geo
