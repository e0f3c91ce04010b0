// The box prepared once per block and the ray coverage measured against it give exactly, bit for bit, what the
// plain calculators give for the same positions, box and cone: over a table of placements that stress the edge
// cases of the crossing tests and over a seeded sweep of random ones.
#include "utility/geo/prepared_ray_ratio.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "utility/geo/box_shape.h"
#include "utility/geo/ray_type_ratio.h"

namespace tolv::util::geo {
namespace {

// Used for the not-a-number cone angle and box size cases.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr Quaternion kIdentity{0, 0, 0, 1};
// 45 degrees about y, and about an oblique axis.
constexpr Quaternion kYaw45{0.0f, 0.38268343f, 0.0f, 0.92387953f};
// Unit length: 0.04 + 0.16 + 0.09 + 0.8426149^2 (about 0.71) sums to 1.
constexpr Quaternion kOblique{0.2f, 0.4f, -0.3f, 0.8426149f};

// Compares bit patterns, so a +0 against -0 mismatch fails, and NaN results with identical bits
// pass, which == on floats would not allow.
uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Renders a scene in full so that the failing sweep entry can be reproduced from the message.
std::string describe(const BoxTransformData& d) {
    auto v = [](const Vector3& p) {
        return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
    };
    return "S " + v(d.srcPos) + " L " + v(d.lisPos) + " box " + v(d.occPos) + " size " + v(d.occSize) + " rot (" +
           std::to_string(d.occRot.x) + ", " + std::to_string(d.occRot.y) + ", " + std::to_string(d.occRot.z) + ", " +
           std::to_string(d.occRot.w) + ") cone " + std::to_string(d.coneAngle);
}

// The strategy is a template argument to the plain calculator but a runtime argument to the
// prepared one, so both paths of each strategy are exercised.
template <BoxType T>
void expectSameCoverage(const BoxTransformData& d, const BoxShape& box, const std::string& what) {
    RayTypeRatio<T> plain(d);
    PreparedRayRatio prepared(T, box, d.srcPos, d.lisPos, d.coneAngle);
    const float expected = plain.getCoverage();
    const float actual = prepared.getCoverage();
    EXPECT_EQ(bits(actual), bits(expected)) << what << " strategy " << T << ": " << actual << " vs " << expected;
    // Without a cone only a full pre-check decides the result, and only that is told.
    if (d.coneAngle > 0.0f)
        EXPECT_EQ(prepared.getPreCheckStatus(), plain.getPreCheckStatus()) << what << " strategy " << T;
    else
        EXPECT_EQ(prepared.getPreCheckStatus() == FULL, plain.getPreCheckStatus() == FULL)
            << what << " strategy " << T;
}

// Every ray strategy, prepared and plain; returns the plain NORMAL coverage.
float expectSameCoverages(const BoxTransformData& d, const std::string& what) {
    // One prepared box serves all three strategies, so reusing it across calls must not change any
    // result.
    const BoxShape box(d.occPos, d.occRot, d.occSize);
    expectSameCoverage<VERY_SIMPLE>(d, box, what);
    expectSameCoverage<SIMPLE>(d, box, what);
    expectSameCoverage<NORMAL>(d, box, what);
    // The sweep uses this value to count partial and full coverage.
    return RayTypeRatio<NORMAL>(d).getCoverage();
}

// Besides ordinary placements, the table covers degenerate input: coincident ends, zero and
// non-unit quaternions, negative, NaN or infinite sizes, and cone angles of 0, below 0, NaN and
// 90.
TEST(PreparedRayCoverage, EqualsThePlainCalculatorBitForBitOnEdgeCases) {
    struct Case {
        const char* what;
        Vector3 src, lis, centre;
        Quaternion rot;
        Vector3 size;
        float cone;
    };
    const Case cases[] = {
        {"wall across the middle", {0, 0, 10}, {0, 0, 0}, {0, 0, 5}, kIdentity, {2, 2, 0.2f}, 15},
        {"wall off to one side", {0, 0, 10}, {0, 0, 0}, {1.4f, 0, 5}, kIdentity, {2, 2, 0.2f}, 15},
        {"line of sight in the plane of a face", {0, 1, 10}, {0, 1, 0}, {0, 0, 5}, kIdentity, {2, 2, 2}, 10},
        {"line of sight along an edge", {1, 1, 10}, {1, 1, 0}, {0, 0, 5}, kIdentity, {2, 2, 2}, 10},
        {"edge-on thin wall", {0, 0, 10}, {0, 0, 0}, {0, 0, 5}, kIdentity, {0.001f, 3, 3}, 10},
        {"wall of no thickness", {0, 0, 10}, {0, 0, 0}, {0, 0, 5}, kIdentity, {3, 3, 0}, 10},
        {"box of no size", {0, 0, 10}, {0, 0, 0}, {0, 0, 5}, kIdentity, {0, 0, 0}, 10},
        {"listener inside", {0, 0, 10}, {0, 0, 0}, {0, 0, 0.5f}, kIdentity, {2, 2, 2}, 10},
        {"source inside", {0, 0, 10}, {0, 0, 0}, {0, 0, 9.8f}, kYaw45, {1, 1, 1}, 10},
        {"both inside", {0, 0, 1}, {0, 0, -1}, {0, 0, 0}, kIdentity, {4, 4, 4}, 10},
        {"source touching a face", {0, 0, 4}, {0, 0, -4}, {0, 0, 5}, kIdentity, {2, 2, 2}, 10},
        {"source on a corner", {1, 1, 4}, {0, 0, -4}, {0, 0, 5}, kIdentity, {2, 2, 2}, 10},
        {"ray grazing a corner", {1, 1, 10}, {-1, -1, 0}, {0, 0, 5}, kIdentity, {2, 2, 2}, 5},
        {"behind the listener", {0, 0, 10}, {0, 0, 0}, {0, 0, -3}, kIdentity, {1, 1, 1}, 20},
        {"beyond the source", {0, 0, 10}, {0, 0, 0}, {0, 0, 14}, kIdentity, {1, 1, 1}, 20},
        {"far away", {0, 0, 10}, {0, 0, 0}, {500, 300, 5}, kOblique, {1, 2, 3}, 20},
        {"far source behind a near wall", {3, 1, 4000}, {0, 0, 0}, {0, 0, 3}, kYaw45, {2, 2, 0.3f}, 5},
        {"large coordinates", {10003, 0, 10010}, {10000, 0, 10000}, {10001, 0, 10005}, kYaw45, {3, 3, 0.5f}, 10},
        {"source on the listener", {1, 2, 3}, {1, 2, 3}, {1, 2, 6}, kIdentity, {1, 1, 1}, 10},
        {"source a hair from the listener", {1, 2, 3.0001f}, {1, 2, 3}, {1, 2, 6}, kIdentity, {1, 1, 1}, 10},
        {"line of sight along the diagonal", {5, 5, 5}, {0, 0, 0}, {2.5f, 2.5f, 2.5f}, kOblique, {1, 1, 1}, 10},
        {"rotated wall, oblique line", {-2, 7, 3}, {0, 0, 0}, {-1, 3.5f, 1.5f}, kOblique, {2, 0.2f, 2}, 30},
        {"quaternion not of unit length", {0, 0, 10}, {0, 0, 0}, {0.5f, 0, 5}, {0.3f, 0.3f, 0, 0.5f}, {2, 2, 1}, 15},
        {"zero quaternion", {0, 0, 10}, {0, 0, 0}, {0, 0, 5}, {0, 0, 0, 0}, {2, 2, 1}, 15},
        {"negative size", {0, 0, 10}, {0, 0, 0}, {0, 0, 5}, kIdentity, {-2, 2, -1}, 15},
        {"cone angle 0", {0, 0, 10}, {0, 0, 0}, {0.5f, 0, 5}, kIdentity, {2, 2, 1}, 0},
        {"negative cone angle", {0, 0, 10}, {0, 0, 0}, {0.5f, 0, 5}, kIdentity, {2, 2, 1}, -5},
        {"cone angle not a number", {0, 0, 10}, {0, 0, 0}, {0.5f, 0, 5}, kIdentity, {2, 2, 1}, kNaN},
        {"cone angle of 90", {0, 0, 10}, {0, 0, 0}, {3, 0, 5}, kIdentity, {2, 2, 1}, 90},
        {"size not a number", {0, 0, 10}, {0, 0, 0}, {0, 0, 5}, kIdentity, {kNaN, 2, 1}, 15},
        {"size infinite", {0, 0, 10}, {0, 0, 0}, {0, 0, 5}, kIdentity, {INFINITY, 2, 1}, 15},
    };
    // Field order of BoxTransformData: source, listener, box centre, rotation, size, cone angle.
    for (const auto& c : cases) expectSameCoverages({c.src, c.lis, c.centre, c.rot, c.size, c.cone}, c.what);
}

// A random rotation, of unit length or (one in four) not.
Quaternion randomRotation(std::mt19937& rng) {
    // Normal components divided by their length give a direction spread evenly over all rotations;
    // a quarter are then shrunk to length 0.7.
    std::normal_distribution<float> n(0.0f, 1.0f);
    Quaternion q{n(rng), n(rng), n(rng), n(rng)};
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    std::uniform_int_distribution<int> pick(0, 3);
    const float scale = pick(rng) == 0 ? 0.7f : 1.0f;
    return {scale * q.x / len, scale * q.y / len, scale * q.z / len, scale * q.w / len};
}

TEST(PreparedRayCoverage, EqualsThePlainCalculatorBitForBitOverARandomSweep) {
    // The fixed seed makes the sweep repeatable, so a reported index always names the same scene.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> pos(-6.0f, 6.0f), size(0.0f, 4.0f), cone(0.0f, 40.0f), unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 5);
    int partial = 0, covered = 0;
    for (int i = 0; i < 6000; ++i) {
        const Vector3 centre{pos(rng), pos(rng), pos(rng)};
        const Quaternion rot = randomRotation(rng);
        const Vector3 dims{size(rng), size(rng), size(rng)};
        Vector3 L{pos(rng), pos(rng), pos(rng)};
        Vector3 S{pos(rng), pos(rng), pos(rng)};
        // Values 0 to 2 each steer a sixth of the scenes towards an awkward placement; the other
        // half stay fully random.
        switch (pick(rng)) {
            case 0:  // the source on a face or an edge of the box
                // Half of dims.x and dims.z puts the source where the local +x and +z faces meet,
                // at a random place along y.
                S = centre + (rot * Vector3{dims.x * 0.5f, dims.y * (unit(rng) - 0.5f), dims.z * 0.5f});
                break;
            case 1:  // the line of sight through the centre
                // S lies on the ray from L through the centre, past the centre by 0.5 to 1.5 times
                // the distance L to centre.
                S = centre + (centre - L) * (0.5f + unit(rng));
                break;
            case 2:  // grid positions, which line rays up with faces and edges
                // Integer x and y, with L at z 0 and S at z 8, so many rays run parallel to axes.
                L = {std::round(L.x), std::round(L.y), 0.0f};
                S = {std::round(S.x), std::round(S.y), 8.0f};
                break;
            default:
                break;
        }
        // Every tenth scene has no cone, exercising the branch where only a FULL pre-check is
        // compared.
        const float c = i % 10 == 0 ? 0.0f : cone(rng);
        const float normal = expectSameCoverages({S, L, centre, rot, dims, c}, "sweep " + std::to_string(i));
        if (normal > 0.0f && normal < 1.0f) ++partial;
        if (normal == 1.0f) ++covered;
        // Stops at the first failing scene rather than repeating failures, and appends its full
        // description.
        if (HasFailure()) {
            ADD_FAILURE() << describe({S, L, centre, rot, dims, c});
            break;
        }
    }
    // The sweep does reach the full ray counts, and whole coverage.
    EXPECT_GT(partial, 300);
    // Both floors make sure the sweep reaches the partial and the full outcomes rather than
    // passing on trivial scenes.
    EXPECT_GT(covered, 100);
}

TEST(PreparedBox, AnswersTheInsideAndCrossingTestsOfThePlainFunctions) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> pos(-3.0f, 3.0f), size(0.0f, 3.0f);
    int inside = 0, crossing = 0;
    for (int i = 0; i < 2000; ++i) {
        // Source and listener stay at the origin; only the box fields feed the corner, crossing
        // and inside checks.
        const BoxTransformData d{{0, 0, 0},
                                 {0, 0, 0},
                                 {pos(rng), pos(rng), pos(rng)},
                                 randomRotation(rng),
                                 {size(rng), size(rng), size(rng)},
                                 0.0f};
        const BoxShape box(d.occPos, d.occRot, d.occSize);
        BoxInfo info{};
        BoxTypeGroup::getBoxVertex(d, info.vertexPos);
        // 12 bytes are the three 4-byte floats of a corner, compared bitwise so that the prepared
        // corners are the very same values.
        for (size_t k = 0; k < 8; ++k) ASSERT_EQ(std::memcmp(&box.corners()[k], &info.vertexPos[k], 12), 0) << i;
        // Ends at random, on corners and on face centres.
        const Vector3 a{pos(rng), pos(rng), pos(rng)};
        // The ends are a random point, a corner cycling through all eight with i, the midpoint of
        // corners 0 and 2, and a mirrored through the box centre, so that last segment passes the
        // centre.
        const std::array<Vector3, 4> ends{Vector3{pos(rng), pos(rng), pos(rng)}, info.vertexPos[i % 8],
                                          (info.vertexPos[0] + info.vertexPos[2]) / 2.0f, a + (d.occPos - a) * 2.0f};
        // The start is prepared once per a and reused for all four ends, as the prepared path
        // would reuse it.
        const BoxShape::SegmentStart start = box.segmentStart(a);
        for (const Vector3& b : ends) {
            const bool expected = BoxTypeGroup::checkLineCrossFunc(a, b, info);
            EXPECT_EQ(box.segmentCrosses(start, b), expected) << i;
            crossing += expected ? 1 : 0;
            const bool in = isObjectInsideBox(d.occPos, d.occRot, d.occSize, b);
            EXPECT_EQ(box.contains(b), in) << i;
            inside += in ? 1 : 0;
        }
        if (HasFailure()) break;
    }
    // The minimum counts show that both outcomes of each test were exercised.
    EXPECT_GT(crossing, 1000);
    EXPECT_GT(inside, 500);
}

}  // namespace
}  // namespace tolv::util::geo
