/*
 * Checks the sphere and cylinder coverage calculators on a 10 m line of sight along z with a
 * 30-degree cone, against closed forms for a circular cross-section. Two helpers build the input
 * with the listener at the origin and the source at (0,0,10) by default. kAxisAlongZ lets an
 * end-on cylinder be compared with a sphere of the same radius.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "utility/geo/cylinder_type_ratio.h"
#include "utility/geo/sphere_type_ratio.h"

namespace tolv::util::geo {
namespace {

constexpr Vector3 kL{0, 0, 0};
constexpr Vector3 kS{0, 0, 10};
constexpr Quaternion kIdentity{0, 0, 0, 1};
// Turns the cylinder's axis (local y) onto z, the line of sight of these scenes.
const Quaternion kAxisAlongZ{std::sin(0.25f * kPi), 0, 0, std::cos(0.25f * kPi)};

// Radius of the solid's disc half-way along the 10 m line of sight, cone angle 30 degrees.
const float kMidDisc = 5.0f * std::tan(30.0f * kDegToRad);

float sphere(Vector3 centre, float radius, float cone = 30, Vector3 L = kL, Vector3 S = kS) {
    return SphereTypeRatio({S, L, centre, radius, cone}).getCoverage();
}

float cylinder(Vector3 centre, Quaternion rot, float radius, float halfLength, float cone = 30, Vector3 L = kL,
               Vector3 S = kS) {
    return CylinderTypeRatio({S, L, centre, rot, {0, 0, 0}, radius, halfLength, cone}).getCoverage();
}

TEST(SphereCoverage, FollowsTheClosedFormsOfACircularCrossSection) {
    struct Case {
        const char* what;
        Vector3 centre;
        float radius;
        float expected;
    };
    // A centred sphere of radius 1 is expected to cover (1/h)^2, about 0.12.
    const float h = kMidDisc;
    const Case cases[] = {
        {"centred, inside the disc", {0, 0, 5}, 1.0f, (1 / h) * (1 / h)},
        {"centred, wider than the disc", {0, 0, 5}, 3.0f, 1.0f},
        {"overlapping the rim", {3, 0, 5}, 1.0f, std::pow((h + 1 - 3) / (2 * h), 2.0f)},
        {"outside the disc", {5, 0, 5}, 1.0f, 0.0f},
        {"next to the source", {0, 0, 9.98f}, 0.01f, 0.0f},
        {"next to the listener", {0, 0, 0.02f}, 0.01f, 0.0f},
        {"behind the listener", {0, 0, -3}, 1.0f, 0.0f},
        {"radius zero", {0, 0, 5}, 0.0f, 0.0f},
        {"containing the listener", {0, 0, 0.5f}, 1.0f, 1.0f},
        {"containing the source", {0.3f, 0, 9.5f}, 1.0f, 1.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(sphere(c.centre, c.radius), c.expected, 1e-5f) << c.what;
}

TEST(SphereCoverage, ShrinksAsTheConeWidensAndIsSymmetricAlongTheLine) {
    // A wider cone widens the disc, so the same sphere covers less of it. Positions 3 and 7 sit
    // symmetrically about the midpoint 5.
    EXPECT_GT(sphere({0, 0, 5}, 1, 20), sphere({0, 0, 5}, 1, 40));
    EXPECT_FLOAT_EQ(sphere({0, 0, 3}, 0.5f), sphere({0, 0, 7}, 0.5f));
}

TEST(SphereCoverage, CoincidentListenerAndSourceCoverNothing) {
    // The ends are 0.0005 apart, under the 0.001 per-axis tolerance of Vector3 equality.
    EXPECT_EQ(sphere({0, 0, 0}, 1, 30, {1, 1, 1}, {1.0005f, 1, 1}), 0.0f);
}

TEST(CylinderCoverage, SeenEndOnItCoversLikeASphereOfItsRadius) {
    for (const float r : {0.5f, 1.0f, 2.0f, 4.0f}) {
        // End-on, the cylinder's cross-section is a disc of its radius, so it must match the
        // sphere to within 1e-6.
        EXPECT_NEAR(cylinder({0, 0, 5}, kAxisAlongZ, r, 0.5f), sphere({0, 0, 5}, r), 1e-6f) << r;
        EXPECT_NEAR(cylinder({1, 0, 4}, kAxisAlongZ, r, 1.0f), sphere({1, 0, 4}, r), 1e-6f) << r;
    }
}

TEST(CylinderCoverage, EndsBehindTheListenerOrBeyondTheSourceCoverNothing) {
    // Along z, these cylinders span -6 to -4, behind the listener, and 15 to 17, past the source.
    // The last call has coincident ends.
    EXPECT_EQ(cylinder({0, 0, -5}, kAxisAlongZ, 1, 1), 0.0f);
    EXPECT_EQ(cylinder({0, 0, 16}, kAxisAlongZ, 1, 1), 0.0f);
    EXPECT_EQ(cylinder({0, 0, 5}, kAxisAlongZ, 1, 1, 30, {1, 1, 1}, {1, 1, 1}), 0.0f);
}

TEST(CylinderCoverage, ContainingTheListenerOrTheSourceCoversFully) {
    // With axis along y, the listener lies 1 from the axis, inside radius 2. The second cylinder
    // spans z 6 to 12 with the source on its axis.
    EXPECT_EQ(cylinder({0, 0, 1}, kIdentity, 2, 3), 1.0f);
    EXPECT_EQ(cylinder({0, 0, 9}, kAxisAlongZ, 0.5f, 3), 1.0f);
}

TEST(CylinderCoverage, APostAcrossTheLineCoversPartOfTheDiscAndAThickOneAllOfIt) {
    // Axis along y, across the line of sight, far longer than the disc.
    const float thin = cylinder({0, 0, 5}, kIdentity, 0.5f, 20);
    // Radius 0.5 against a mid disc of about 2.887 covers part of it; radius 3 exceeds the disc.
    EXPECT_GT(thin, 0.0f);
    EXPECT_LT(thin, 1.0f);
    const float thicker = cylinder({0, 0, 5}, kIdentity, 1.5f, 20);
    EXPECT_GT(thicker, thin);
    EXPECT_EQ(cylinder({0, 0, 5}, kIdentity, 3.0f, 20), 1.0f);
    // Moving the post sideways out of the disc uncovers the line.
    EXPECT_EQ(cylinder({6, 0, 5}, kIdentity, 0.5f, 20), 0.0f);
}

}  // namespace
}  // namespace tolv::util::geo
