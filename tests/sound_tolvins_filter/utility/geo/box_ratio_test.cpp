/*
 * Checks box occluders from two directions. The first is the BoxTypeGroup tables and helpers:
 * vertex pairs, face index groups, segment–face crossing and the behind, between and across
 * classification. The second is the coverage that BoxTypeRatio reports for a fixed line of sight
 * from a listener at the origin to a source 10 m along z with a 30° cone. infoOf builds the
 * BoxInfo these helpers read: the vertices from getBoxVertex and the t values along the line for
 * the centre and each vertex. The expected coverage for a small centred box is its face area
 * divided by the cone's disc at the midpoint.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "utility/geo/box_type_ratio.h"

namespace tolv::util::geo {
namespace {

constexpr Vector3 kL{0, 0, 0};
constexpr Vector3 kS{0, 0, 10};
constexpr Quaternion kIdentity{0, 0, 0, 1};
// The disc radius halfway along the 10 m line is 5·tan 30° ≈ 2.887 m.
const float kMidDisc = 5.0f * std::tan(30.0f * kDegToRad);

// Builds the quaternion (x, y, z, w) for a turn about a unit axis. For example, 90° about y gives
// about (0, 0.7071, 0, 0.7071). The axis must already have length 1.
Quaternion rotation(Vector3 axis, float degrees) {
    const float h = degrees * 0.5f * kDegToRad;
    return {axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h), std::cos(h)};
}

BoxInfo infoOf(const BoxTransformData& d) {
    BoxInfo info{};
    BoxTypeGroup::getBoxVertex(d, info.vertexPos);
    info.centerPos = d.occPos;
    info.centerTVal = CoverRatio::calTVal(d.lisPos, d.srcPos, d.occPos);
    for (size_t i = 0; i < 8; ++i) info.vertexTVal[i] = CoverRatio::calTVal(d.lisPos, d.srcPos, info.vertexPos[i]);
    return info;
}

// The argument order passed on is source, listener, centre, rotation, size and cone.
float box(Vector3 centre, Vector3 size, Quaternion rot = kIdentity, float cone = 30, Vector3 L = kL, Vector3 S = kS) {
    return BoxTypeRatio({S, L, centre, rot, size, cone}).getCoverage();
}

TEST(BoxTables, CornerPairsAreSpaceDiagonalsAndFaceGroupsMatchTheirFaces) {
    // The axis (1,2,2)/3 has length 1, and the odd rotation and sizes keep any face or vertex from
    // lining up with an axis by chance.
    const BoxTransformData d{kS, kL, {1, 2, 3}, rotation(Vector3{1, 2, 2} / 3.0f, 40), {2, 4, 6}, 30};
    std::array<Vector3, 8> v;
    BoxTypeGroup::getBoxVertex(d, v);
    // Vertices 2k and 2k+1 are opposite corners, so their midpoint is the centre exactly.
    for (int k = 0; k < 4; ++k) EXPECT_TRUE((v[2 * k] + v[2 * k + 1]) / 2.0f == d.occPos) << k;
    for (size_t face = 0; face < 6; ++face) {
        // planeVertexNum holds four vertex indices per face, in the order P0, P1, P2, P3.
        const Vector3& p0 = v[planeVertexNum[4 * face]];
        const Vector3& p1 = v[planeVertexNum[4 * face + 1]];
        const Vector3& p2 = v[planeVertexNum[4 * face + 2]];
        const Vector3& p3 = v[planeVertexNum[4 * face + 3]];
        // P0 and P3 opposite, P1 and P2 next to P0: the face is the parallelogram P0 P1 P3 P2.
        EXPECT_TRUE(p0 + (p1 - p0) + (p2 - p0) == p3) << face;
        // Even faces' normals from the group point outward; odd faces are their opposites.
        const Vector3 n = (p1 - p0).cross(p2 - p0) * (face % 2 == 0 ? 1.0f : -1.0f);
        const Vector3 faceCentre = (p0 + p3) / 2.0f;
        // A point 0.01 m outward from the face centre must be outside the box, and one 0.01 m
        // inward must be inside.
        EXPECT_FALSE(isObjectInsideBox(d.occPos, d.occRot, d.occSize, faceCentre + n.norm() * 0.01f)) << face;
        EXPECT_TRUE(isObjectInsideBox(d.occPos, d.occRot, d.occSize, faceCentre - n.norm() * 0.01f)) << face;
    }
}

TEST(BoxGroup, SegmentCrossesAFaceOnlyThroughItsInterior) {
    // Face +z of the 2 x 2 x 2 box at the origin.
    const BoxTransformData d{kS, kL, {0, 0, 0}, kIdentity, {2, 2, 2}, 30};
    const BoxInfo info = infoOf(d);
    // These four vertices form the face z = +1 in the P0, P1, P2, P3 order that
    // linePlaneCrossPoint expects.
    const std::array<Vector3, 4> plusZ{info.vertexPos[0], info.vertexPos[7], info.vertexPos[2], info.vertexPos[5]};
    struct Case {
        const char* what;
        Vector3 a, b;
        bool crosses;
    };
    // A segment that only touches an edge (x = 1) and one that ends at z = 1.5 before reaching the
    // face both count as not crossing.
    const Case cases[] = {
        {"through the centre", {0, 0, 5}, {0, 0, 0}, true},
        {"through an off-centre point", {0.5f, -0.7f, 5}, {0.5f, -0.7f, -5}, true},
        {"parallel to the face", {-3, 0, 1}, {3, 0, 1}, false},
        {"exactly on an edge", {1, 0, 5}, {1, 0, -5}, false},
        {"beside the face", {1.5f, 0, 5}, {1.5f, 0, -5}, false},
        {"stopping short of the face", {0, 0, 5}, {0, 0, 1.5f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(BoxTypeGroup::linePlaneCrossPoint(c.a, c.b, plusZ), c.crosses) << c.what;
    // The line along x at y = 0.3, z = 0.2 passes through the box's interior, while the one at y =
    // 3 passes beside it.
    EXPECT_TRUE(BoxTypeGroup::checkLineCrossFunc({-5, 0.3f, 0.2f}, {5, 0.3f, 0.2f}, info));
    EXPECT_FALSE(BoxTypeGroup::checkLineCrossFunc({-5, 3, 0}, {5, 3, 0}, info));
}

TEST(BoxGroup, StatusClassifiesBoxesBehindBeyondAndAcrossTheLine) {
    struct Case {
        Vector3 centre, size;
        int status;
    };
    // Status 0 marks boxes wholly behind the listener or beyond the source. Status 1 marks boxes
    // between them, including the one straddling the listener at z = −0.2. Status 2 marks the long
    // box beside the line that reaches from behind the listener to past the source.
    const Case cases[] = {
        {{0, 0, -3}, {1, 1, 1}, 0}, {{0, 0, 13}, {1, 1, 1}, 0},    {{0, 0, 5}, {1, 1, 1}, 1},
        {{3, 0, 5}, {1, 1, 30}, 2}, {{0, 0, -0.2f}, {1, 1, 1}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoxTypeGroup::boxStatusClassify(infoOf({kS, kL, c.centre, kIdentity, c.size, 30})), c.status)
            << c.centre.z;
}

TEST(BoxProjectionCoverage, PositionsThatDecideAloneGiveZeroOrOne) {
    EXPECT_EQ(box({0, 0, 0.5f}, {2, 2, 2}), 1.0f);  // listener inside
    EXPECT_EQ(box({0, 0, 10}, {1, 1, 1}), 1.0f);    // source inside
    EXPECT_EQ(box({0, 0, -3}, {1, 1, 1}), 0.0f);    // wholly behind the listener
    EXPECT_EQ(box({0, 0, 14}, {1, 1, 1}), 0.0f);    // wholly beyond the source
    EXPECT_EQ(box({8, 0, 5}, {1, 1, 1}), 0.0f);     // far beside the line
    // The ends are 0.0004 m apart. Even though the box encloses both of them, the result is 0 and
    // not the 1 that an enclosed listener gives.
    EXPECT_EQ(box({1, 1, 1}, {4, 4, 4}, kIdentity, 30, {1, 1, 1}, {1.0004f, 1, 1}), 0.0f);  // coincident ends
}

TEST(BoxProjectionCoverage, SmallCentredBoxCoversItsProjectedAreaOverTheDisc) {
    for (const float side : {0.2f, 0.4f, 1.0f}) {
        // For a side of 1, the expected coverage is 1 / (π·2.887²) ≈ 0.0382.
        const float expected = side * side / (kPi * kMidDisc * kMidDisc);
        EXPECT_NEAR(box({0, 0, 5}, {side, side, side}), expected, 2e-4f) << side;
    }
}

TEST(BoxProjectionCoverage, WallWiderThanTheDiscCoversFully) {
    // Walls wider than the 2.887 m disc must give exactly 1, including one that is offset and
    // tilted 10° about y.
    EXPECT_EQ(box({0, 0, 5}, {20, 20, 0.2f}), 1.0f);
    EXPECT_EQ(box({0.5f, -1, 3}, {30, 30, 1}, rotation({0, 1, 0}, 10)), 1.0f);
}

TEST(BoxProjectionCoverage, BoxBesideTheLineCoversAtMostHalf) {
    for (const float x : {0.6f, 1.0f, 2.0f, 3.0f}) {
        const float c = box({x, 0, 5}, {1, 4, 1});
        EXPECT_GE(c, 0.0f) << x;
        EXPECT_LE(c, 0.5f) << x;
    }
    // The box nearer the line must cover strictly more.
    EXPECT_GT(box({0.6f, 0, 5}, {1, 4, 1}), box({2.0f, 0, 5}, {1, 4, 1}));
}

}  // namespace
}  // namespace tolv::util::geo
