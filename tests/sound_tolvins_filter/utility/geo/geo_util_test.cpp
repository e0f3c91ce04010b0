/*
 * Checks the geometry helpers the filter relies on. It covers the conversion of a Cartesian vector
 * to azimuth, elevation and distance, the tolerant equality of Vector3, and its angle,
 * right-angle, parallel and direction tests. It also checks projection, normalisation, cross
 * product, componentwise scaling and rounding to three decimals, then quaternion rotation and
 * composition, expressing a pose in a reference frame, and the point-in-oriented-box test. Two
 * local helpers do the setup: one wraps the out-parameter conversion into a struct, and one builds
 * the rotation quaternions used by the later tests.
 */
#include "utility/geo/geo_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tolv::util::geo {
namespace {

constexpr float kMaxFloat = std::numeric_limits<float>::max();

struct Spherical {
    float theta, phi, distance;
};

Spherical spherical(Vector3 v) {
    // Seeded with -1 so that an output the conversion leaves unwritten fails the zero-vector
    // cases, whose expected values are 0.
    Spherical s{-1, -1, -1};
    transCartesianToSpherical(v, &s.theta, &s.phi, &s.distance);
    return s;
}

// The table pins the convention. +z is azimuth 0, and azimuth grows through -x (90), -z (180) and
// +x (270). The y axis gives elevation +90 or -90, with azimuth 270. For example {1,0,1} lies
// half-way between +x (270) and +z (360), so it gives 315 at distance sqrt(2).
TEST(TransCartesianToSpherical, AxesMapToTheSystemsAzimuthAndElevationConvention) {
    struct Case {
        Vector3 v;
        float theta, phi, distance;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0, 0, 1},
        {{-1, 0, 0}, 90, 0, 1},
        {{0, 0, -1}, 180, 0, 1},
        {{1, 0, 0}, 270, 0, 1},
        {{0, 1, 0}, 270, 90, 1},
        {{0, -2, 0}, 270, -90, 2},
        {{1, 0, 1}, 315, 0, std::sqrt(2.0f)},
        {{0, 0, 0}, 0, 0, 0},
        // A length that underflows has no direction: treated like the zero vector.
        {{0, 1e-25f, 0}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const Spherical s = spherical(c.v);
        EXPECT_NEAR(s.theta, c.theta, 1e-4f) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_NEAR(s.phi, c.phi, 1e-4f) << c.v.x << "," << c.v.y << "," << c.v.z;
        // Angles are allowed an absolute error of 1e-4 degrees; distance must agree to within a
        // few ULPs.
        EXPECT_FLOAT_EQ(s.distance, c.distance) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
}

// For x of 1e-7 to 3e-6 with z = 1, the azimuth sits at the 0/360 wrap. It must stay in [0, 360)
// and come within 0.01 degrees of the wrap on either side.
TEST(TransCartesianToSpherical, AzimuthStaysBelow360ForAlmostStraightAhead) {
    // atan gives a hair under 90 degrees here, and -tiny + 360 rounds to 360 in single precision.
    for (const float x : {1e-7f, 1e-6f, 3e-6f}) {
        const Spherical s = spherical({x, 0, 1});
        EXPECT_GE(s.theta, 0.0f) << x;
        EXPECT_LT(s.theta, 360.0f) << x;
        EXPECT_TRUE(s.theta < 0.01f || s.theta > 359.99f) << x << " -> " << s.theta;
    }
}

// A per-axis difference of 0.0005 still compares equal, 0.002 does not, != is the negation, and a
// NaN component never compares equal.
TEST(Vector3, EqualityToleratesLessThanOneThousandthPerAxis) {
    const Vector3 a{1, 2, 3};
    EXPECT_TRUE(a == (Vector3{1.0005f, 1.9995f, 3.0005f}));
    EXPECT_FALSE(a == (Vector3{1, 2.002f, 3}));
    EXPECT_TRUE(a != (Vector3{1, 2.002f, 3}));
    EXPECT_FALSE(a == (Vector3{std::nanf(""), 2, 3}));
}

// Exactly opposite pairs and pairs with a zero vector must give exactly 0, and perpendicular pairs
// exactly 90, while a 135-degree pair still reports 135.
TEST(Vector3, AngleIsZeroForParallelOppositeAndZeroVectorsAndExactlyNinetyForPerpendicular) {
    struct Case {
        Vector3 a, b;
        float degrees;
    };
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, 0}, {{1, 0, 0}, {0, 0, 0}, 0},   {{0, 0, 0}, {0, 0, 0}, 0},
        {{1, 0, 0}, {0, 1, 0}, 90}, {{2, 3, 0}, {-3, 2, 0}, 90}, {{1, 0, 0}, {3, 0, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a.angle(c.b), c.degrees);
    EXPECT_NEAR((Vector3{1, 0, 0}).angle({1, 1, 0}), 45.0f, 1e-4f);
    EXPECT_NEAR((Vector3{1, 0, 0}).angle({-1, 1, 0}), 135.0f, 1e-4f);
}

TEST(Vector3, RightAngleTestsAnswerAsTheAngleInDegreesDoesForEveryPair) {
    // Crafted pairs (exactly perpendicular, a hair off it either way, parallel, opposite, zero, huge, tiny, NaN)
    // and a sweep of pairs whose cosine runs through 0 in small steps around the bound the tests decide by.
    std::vector<std::pair<Vector3, Vector3>> pairs = {
        {{1, 0, 0}, {0, 1, 0}},         {{2, 3, 0}, {-3, 2, 0}},      {{1, 0, 0}, {1e-7f, 1, 0}},
        {{1, 0, 0}, {-1e-7f, 1, 0}},    {{1, 0, 0}, {-1, 0, 0}},      {{1, 0, 0}, {3, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}},         {{1, 0, 0}, {0, 0, 0}},       {{1e30f, 0, 0}, {0, 1e30f, 0}},
        {{1e-30f, 0, 0}, {1e-30f, 1e-30f, 0}}, {{std::nanf(""), 0, 0}, {0, 1, 0}}, {{kMaxFloat, 1, 0}, {1, 1, 0}},
    };
    // c runs from -0.003 to 0.003 in 6001 steps. For both pairs the dot product changes sign at c
    // = 0. For the second pair the dot product is 0.3*(7c+2) - 0.6 = 2.1c.
    for (int k = -3000; k <= 3000; ++k) {
        const float c = static_cast<float>(k) * 1e-6f;
        pairs.push_back({{1, 0, 0}, {c, 1, 0}});
        pairs.push_back({{0.3f, -2, 5}, {c * 7.0f + 2.0f, 0.3f, 0}});
    }
    for (const auto& [a, b] : pairs) {
        // Only b.x is streamed besides a, because it carries the swept value.
        EXPECT_EQ(a.angleBelowRight(b), a.angle(b) < 90.0f) << a.x << " " << a.y << " " << a.z << " / " << b.x;
        EXPECT_EQ(a.angleIsRight(b), a.angle(b) == 90.0f) << a.x << " " << a.y << " " << a.z << " / " << b.x;
    }
}

// Unlike ==, there is no tolerance here: a 0.001 change in z makes (1,2,3) non-parallel. Two zero
// vectors count as parallel, a zero and a non-zero vector do not.
TEST(Vector3, IsParallelIsAnExactLineTest) {
    struct Case {
        Vector3 a, b;
        bool parallel;
    };
    const Case cases[] = {
        {{1, 2, 3}, {-2, -4, -6}, true}, {{1, 0, 0}, {0, 1, 0}, false},      {{0, 0, 0}, {1, 0, 0}, false},
        {{0, 0, 0}, {0, 0, 0}, true},    {{0, 2, 4}, {0, -1, -2}, true},     {{0, 2, 4}, {0, 1, 3}, false},
        {{3, 0, 0}, {-5, 0, 0}, true},   {{1, 2, 3}, {1, 2, 3.001f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a.isParallel(c.b), c.parallel) << c.a.x << c.a.y << c.a.z << " / " << c.b.x << c.b.y << c.b.z;
}

// Perpendicular vectors give 0, otherwise the sign of the dot product.
TEST(Vector3, CheckSameDirectionGivesTheSignOfTheDotProduct) {
    EXPECT_EQ((Vector3{1, 0, 0}).checkSameDirection({0, 1, 0}), 0);
    EXPECT_EQ((Vector3{1, 1, 0}).checkSameDirection({1, 0, 0}), 1);
    EXPECT_EQ((Vector3{1, 1, 0}).checkSameDirection({-1, 0, 0}), -1);
}

TEST(Vector3, ProjNormCrossAndScaleFollowTheirDefinitions) {
    // Dot product 8 over |b|^2 = 4 scales (0,2,0) by 2, giving (0,4,0).
    const Vector3 p = (Vector3{3, 4, 5}).proj({0, 2, 0});
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_FLOAT_EQ(p.y, 4.0f);
    EXPECT_EQ(p.z, 0.0f);
    // (3,0,4) has length 5, so its normalised form has length 1.
    EXPECT_FLOAT_EQ((Vector3{3, 0, 4}).norm().mag(), 1.0f);
    EXPECT_TRUE((Vector3{1, 0, 0}).cross({0, 1, 0}) == (Vector3{0, 0, 1}));
    EXPECT_TRUE((Vector3{1, 2, 3}).scale({2, 3, 4}) == (Vector3{2, 6, 12}));
}

TEST(Vector3, RoundThreeRoundsHalvesAwayFromZeroAndKeepsHugeComponents) {
    Vector3 v{0.12345f, -1.0006f, 2.0f};
    v.roundThree();
    // 0.12345 rounds to 0.123, and -1.0006 rounds to -1.001.
    EXPECT_FLOAT_EQ(v.x, 0.123f);
    EXPECT_FLOAT_EQ(v.y, -1.001f);
    EXPECT_EQ(v.z, 2.0f);

    Vector3 halves{0.0625f, -0.0625f, 1.5f};  // 62.5 and -62.5 thousandths, exact in binary
    halves.roundThree();
    EXPECT_FLOAT_EQ(halves.x, 0.063f);
    EXPECT_FLOAT_EQ(halves.y, -0.063f);

    // Multiplying kMaxFloat by 1000 would overflow float, so these must come back finite: the
    // largest value unchanged.
    Vector3 huge{kMaxFloat, -kMaxFloat, 1e30f};
    huge.roundThree();
    EXPECT_EQ(huge.x, kMaxFloat);
    EXPECT_EQ(huge.y, -kMaxFloat);
    EXPECT_TRUE(std::isfinite(huge.z));
}

// Unit quaternion of a rotation by `degrees` about the unit axis.
Quaternion rotation(Vector3 axis, float degrees) {
    // Half angle in radians. A 90-degree turn gives h = 45 degrees, so every component of the
    // result is sin or cos of 45 degrees.
    const float h = degrees * 0.5f * kDegToRad;
    return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}

TEST(Quaternion, RotatesVectorsAndComposesByTheHamiltonProduct) {
    // A right-handed quarter turn about y takes +z to +x and +x to -z.
    const Quaternion yaw = rotation({0, 1, 0}, 90);
    EXPECT_TRUE((yaw * Vector3{0, 0, 1}) == (Vector3{1, 0, 0}));
    EXPECT_TRUE((yaw * Vector3{1, 0, 0}) == (Vector3{0, 0, -1}));

    // Axis (1,2,2)/3 has length sqrt(1+4+4)/3 = 1, so the quaternion has unit length and q times
    // its inverse is near (0,0,0,1).
    const Quaternion q = rotation(Vector3{1, 2, 2} / 3.0f, 37);
    const Quaternion id = q * q.inverse();
    EXPECT_NEAR(id.x, 0, 1e-6f);
    EXPECT_NEAR(id.y, 0, 1e-6f);
    EXPECT_NEAR(id.z, 0, 1e-6f);
    EXPECT_NEAR(id.w, 1, 1e-6f);

    Quaternion twice = yaw;
    // Composing in place: two quarter turns make a half turn, so +z goes to -z.
    twice *= yaw;
    EXPECT_TRUE((twice * Vector3{0, 0, 1}) == (Vector3{0, 0, -1}));
}

TEST(GetLocalTransform, ExpressesAPoseInTheReferenceFrame) {
    Vector3 localPos;
    Quaternion localRot;
    const Quaternion srcRot = rotation({0, 0, 1}, 20);
    // With the reference at the origin with identity rotation, the local pose must equal the
    // source pose exactly.
    getLocalTransform({0, 0, 0}, {0, 0, 0, 1}, {1, 2, 3}, srcRot, &localPos, &localRot);
    EXPECT_TRUE(localPos == (Vector3{1, 2, 3}));
    EXPECT_EQ(localRot.z, srcRot.z);
    EXPECT_EQ(localRot.w, srcRot.w);

    // A source placed straight ahead of a turned, displaced listener is straight ahead in the listener's frame.
    const Vector3 earPos{2, 1, -3};
    const Quaternion earRot = rotation({0, 1, 0}, 90);
    // earRot maps (0,0,5) to (5,0,0), so src is (7,1,-3). Both poses share earRot, so the local
    // rotation is the identity (w near 1).
    const Vector3 src = earPos + earRot * Vector3{0, 0, 5};
    getLocalTransform(earPos, earRot, src, earRot, &localPos, &localRot);
    EXPECT_TRUE(localPos == (Vector3{0, 0, 5}));
    EXPECT_NEAR(localRot.w, 1.0f, 1e-6f);
    const Spherical s = spherical(localPos);
    EXPECT_TRUE(s.theta < 0.01f || s.theta > 359.99f) << s.theta;
    EXPECT_NEAR(s.distance, 5.0f, 1e-5f);
}

// Point (11.5,0,0) lies 1.5 along world x, which is the box's local z with half extent 1, so it is
// outside. y = 1 lies on a face and counts as inside.
TEST(IsObjectInsideBox, CountsFacesAsInsideAndAnythingBeyondAsOutside) {
    const Quaternion yaw = rotation({0, 1, 0}, 90);  // local x now points along world -z
    const Vector3 centre{10, 0, 0};
    const Vector3 dim{4, 2, 2};  // half extents 2 (local x), 1, 1
    struct Case {
        Vector3 point;
        bool inside;
    };
    const Case cases[] = {
        {{10, 0, 0}, true},     {{10, 0, -1.99f}, true}, {{10, 0, -2.01f}, false},
        {{11.5f, 0, 0}, false}, {{10, 1, 0}, true},      {{10, 1.001f, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isObjectInsideBox(centre, yaw, dim, c.point), c.inside)
            << c.point.x << "," << c.point.y << "," << c.point.z;
    // Exactly on a face, with an identity rotation so that the face is exactly representable.
    EXPECT_TRUE(isObjectInsideBox({0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}, {1, 0.5f, -1}));
    // Just 0.0001 past the x = 1 face.
    EXPECT_FALSE(isObjectInsideBox({0, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}, {1.0001f, 0.5f, -1}));
}

}  // namespace
}  // namespace tolv::util::geo
