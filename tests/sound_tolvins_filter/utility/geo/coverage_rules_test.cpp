// Rules every coverage calculator keeps, whatever the shape: the plain line test when there is no cone, and a
// result that is always a usable number.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "utility/geo/box_type_ratio.h"
#include "utility/geo/cylinder_type_ratio.h"
#include "utility/geo/ray_type_ratio.h"
#include "utility/geo/sphere_type_ratio.h"

namespace tolv::util::geo {
namespace {

// The identity rotation (x, y, z, w).
constexpr Quaternion kIdentity{0, 0, 0, 1};
// A quarter turn about x, used for the cases that describe the occluder as lying along the line or
// behind the listener.
const Quaternion kAxisAlongZ{std::sin(0.25f * kPi), 0, 0, std::cos(0.25f * kPi)};

// One occluder of every shape built from the same description, so that a scene can be measured by each calculator.
struct Scene {
    Vector3 src, lis, occ;
    Quaternion rot;
    Vector3 size;
    // Each calculator reads only some of these fields. The sphere uses radius. The cylinder uses
    // rot, size, radius and height. The box and ray calculators use rot and size.
    float radius, height, cone;
};

struct Calculator {
    const char* name;
    // Only calculators with this flag set may answer exactly −1 for an undecided scene.
    bool mayBeUndecided;
    std::function<float(const Scene&)> coverage;
};

const Calculator kCalculators[] = {
    {"sphere", false,
     [](const Scene& s) {
         return SphereTypeRatio({s.src, s.lis, s.occ, s.radius, s.cone}).getCoverage();
     }},
    {"cylinder", true,
     [](const Scene& s) {
         return CylinderTypeRatio({s.src, s.lis, s.occ, s.rot, s.size, s.radius, s.height, s.cone}).getCoverage();
     }},
    {"box projection", true,
     [](const Scene& s) {
         return BoxTypeRatio({s.src, s.lis, s.occ, s.rot, s.size, s.cone}).getCoverage();
     }},
    {"rays 1", false,
     [](const Scene& s) {
         // The ray calculators are told apart only by their template argument, and the names in
         // the list give the labels used in failure messages.
         return RayTypeRatio<VERY_SIMPLE>({s.src, s.lis, s.occ, s.rot, s.size, s.cone}).getCoverage();
     }},
    {"rays 6", false,
     [](const Scene& s) {
         return RayTypeRatio<SIMPLE>({s.src, s.lis, s.occ, s.rot, s.size, s.cone}).getCoverage();
     }},
    {"rays 11", false,
     [](const Scene& s) {
         return RayTypeRatio<NORMAL>({s.src, s.lis, s.occ, s.rot, s.size, s.cone}).getCoverage();
     }},
};

// Every calculator must give exactly 0 or 1, with no partial share, whenever there is no usable
// cone.
TEST(CoverageWithoutCone, IsAPlainLineTestForEveryShape) {
    // Listener at the origin, source 10 m along z; every occluder is about 1 m across.
    struct Case {
        const char* what;
        Vector3 occ;
        Quaternion rot;
        float expected;
    };
    const Case cases[] = {
        {"across the middle of the line", {0, 0, 5}, kIdentity, 1.0f},
        {"across the line near the source", {0.2f, 0, 8.5f}, kIdentity, 1.0f},
        {"along the line", {0, 0, 5}, kAxisAlongZ, 1.0f},
        {"beside the line", {2, 0, 5}, kIdentity, 0.0f},
        {"behind the listener", {0, 0, -3}, kAxisAlongZ, 0.0f},
    };
    // A zero, negative or NaN cone all count as no cone.
    for (const float cone : {0.0f, -10.0f, std::nanf("")}) {
        for (const auto& c : cases) {
            // A unit cube, or a radius and height of 0.5, makes every shape about 1 m across.
            const Scene scene{{0, 0, 10}, {0, 0, 0}, c.occ, c.rot, {1, 1, 1}, 0.5f, 0.5f, cone};
            for (const auto& calc : kCalculators)
                EXPECT_EQ(calc.coverage(scene), c.expected) << calc.name << ", " << c.what << ", cone " << cone;
        }
    }
}

TEST(CoverageWithoutCone, DegenerateOccludersAndCoincidentEndsCoverNothing) {
    // All extents are zero, so the occluder has no size.
    const Scene noSize{{0, 0, 10}, {0, 0, 0}, {0, 0, 5}, kIdentity, {0, 0, 0}, 0, 0, 0};
    // The source equals the listener, so there is no line to block.
    const Scene sameEnds{{1, 1, 1}, {1, 1, 1}, {7, 7, 7}, kIdentity, {1, 1, 1}, 0.5f, 0.5f, 0};
    for (const auto& calc : kCalculators) {
        EXPECT_EQ(calc.coverage(noSize), 0.0f) << calc.name;
        EXPECT_EQ(calc.coverage(sameEnds), 0.0f) << calc.name;
    }
}

// Random scenes mixing ordinary geometry with everything a host or the engine's defaults can produce.
class SceneGenerator {
public:
    // A fixed seed makes every scene, and any failure it causes, reproducible.
    explicit SceneGenerator(uint32_t seed) : rng_(seed) {}

    Scene next() {
        Scene s{};
        s.lis = point();
        // One scene in eight puts the source on the listener.
        s.src = pick(8) == 0 ? s.lis : point();
        // The occluder sits on the listener, on the source, or on the line extended to t in [−0.5,
        // 1.5] with one chance in six each. Otherwise, with one chance in two, it is placed
        // freely.
        switch (pick(6)) {
            case 0:
                s.occ = s.lis;
                break;
            case 1:
                s.occ = s.src;
                break;
            case 2:
                s.occ = s.lis + (s.src - s.lis) * uniform(-0.5f, 1.5f);
                break;  // on the line
            default:
                s.occ = point();
                break;
        }
        s.rot = rotation();
        s.size = {extent(), extent(), extent()};
        s.radius = extent();
        s.height = extent();
        s.cone = cone();
        return s;
    }

private:
    // Returns a uniform integer in [0, n−1].
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng_); }

    // Four of ten draws are ordinary points. The rest are the float maximum, coordinates up to
    // 1e30, points within 1e−3 of the origin, near-diagonal points, grid points, or points whose x
    // is NaN in one draw out of 200.
    Vector3 point() {
        constexpr float kMax = std::numeric_limits<float>::max();
        switch (pick(10)) {
            case 0:
                return {kMax, kMax, kMax};  // the engine's default source position
            case 1:
                return {uniform(-1e30f, 1e30f), uniform(-1e30f, 1e30f), uniform(-1e30f, 1e30f)};
            case 2:
                return {uniform(-1e-3f, 1e-3f), uniform(-1e-3f, 1e-3f), uniform(-1e-3f, 1e-3f)};
            case 3: {
                const float d = uniform(-20, 20);
                // pick(2) chooses between an exactly diagonal point and one whose z is moved by up
                // to 0.02.
                return {d, d, d + (pick(2) ? 0.0f : uniform(-0.02f, 0.02f))};  // (near-)diagonal
            }
            case 4:
                return {std::round(uniform(-5, 5)), 0, std::round(uniform(-5, 5))};  // grid points
            case 5:
                return {pick(20) == 0 ? std::nanf("") : 0.0f, uniform(-20, 20), uniform(-20, 20)};
            default:
                return {uniform(-20, 20), uniform(-20, 20), uniform(-20, 20)};
        }
    }

    // Half of the draws are ordinary extents up to 10. The rest are zero, 1e20, negative, or tiny.
    float extent() {
        switch (pick(8)) {
            case 0:
                return 0.0f;
            case 1:
                return 1e20f;
            case 2:
                return uniform(-2, 0);
            case 3:
                return uniform(0, 1e-3f);
            default:
                return uniform(0, 10);
        }
    }

    // Besides the identity and random unit quaternions, the all-zero quaternion and the
    // all-maximum quaternion are also drawn.
    Quaternion rotation() {
        switch (pick(6)) {
            case 0:
                return {0, 0, 0, 1};
            case 1:
                return {0, 0, 0, 0};
            case 2: {
                constexpr float kMax = std::numeric_limits<float>::max();
                return {kMax, kMax, kMax, kMax};
            }
            default: {
                Quaternion q{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
                const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
                // The n > 0 check avoids dividing by zero when all four uniforms are 0.
                return n > 0 ? Quaternion{q.x / n, q.y / n, q.z / n, q.w / n} : Quaternion{0, 0, 0, 1};
            }
        }
    }

    // Half of the draws are ordinary cones between 1° and 60°. The rest are zero, negative, 89° to
    // 360°, or tiny.
    float cone() {
        switch (pick(8)) {
            case 0:
                return 0.0f;
            case 1:
                return uniform(-90, 0);
            case 2:
                return uniform(89, 360);
            case 3:
                return uniform(0, 1e-3f);
            default:
                return uniform(1, 60);
        }
    }

    // All helpers draw from this one engine, so reordering the calls in next() changes every scene
    // after that point.
    std::mt19937 rng_;
};

// Prints every scene field, so a failing scene can be rebuilt from the message alone.
std::string describe(const Scene& s) {
    std::ostringstream out;
    auto v = [&out](const char* name, Vector3 p) { out << name << " (" << p.x << "," << p.y << "," << p.z << ") "; };
    v("src", s.src);
    v("lis", s.lis);
    v("occ", s.occ);
    v("size", s.size);
    out << "rot (" << s.rot.x << "," << s.rot.y << "," << s.rot.z << "," << s.rot.w << ") r " << s.radius << " h "
        << s.height << " cone " << s.cone;
    return out.str();
}

TEST(CoverageOfAnyScene, IsAFiniteShareOrExactlyUndecided) {
    SceneGenerator gen(20241212);
    int decided = 0, partial = 0;
    // 20000 scenes against 6 calculators give 120000 results.
    for (int i = 0; i < 20000; ++i) {
        const Scene scene = gen.next();
        for (const auto& calc : kCalculators) {
            const float c = calc.coverage(scene);
            const bool share = std::isfinite(c) && c >= 0.0f && c <= 1.0f;
            // −1 is accepted only from a calculator marked as possibly undecided, and only as that
            // exact value.
            const bool undecided = calc.mayBeUndecided && c == -1.0f;
            ASSERT_TRUE(share || undecided) << calc.name << " gave " << c << " for " << describe(scene);
            if (share) ++decided;
            if (c > 0.0f && c < 1.0f) ++partial;
        }
    }
    // The mix is not dominated by trivial answers.
    EXPECT_GT(partial, 1500);
    EXPECT_GT(decided, 100000);
}

TEST(CoverageOfAnyScene, EngineDefaultsGiveAUsableNumber) {
    // A source never placed, an occluder never sized: what an engine measures before the host sets anything.
    constexpr float kMax = std::numeric_limits<float>::max();
    // The source is at the float maximum and the occluder has zero size and a zero cone.
    const Scene defaults{{kMax, kMax, kMax}, {0, 0, 0}, {0, 0, 0}, kIdentity, {0, 0, 0}, 0, 0, 0};
    // The same far-away source, but against a sized occluder with an ordinary 30° cone.
    const Scene sizedDefaults{{kMax, kMax, kMax}, {0, 0, 0}, {3, 2, 1}, kIdentity, {1, 1, 1}, 1, 1, 30};
    for (const auto& calc : kCalculators) {
        for (const Scene& s : {defaults, sizedDefaults}) {
            const float c = calc.coverage(s);
            EXPECT_TRUE((std::isfinite(c) && c >= 0.0f && c <= 1.0f) || (calc.mayBeUndecided && c == -1.0f))
                << calc.name << " gave " << c;
        }
    }
}

}  // namespace
}  // namespace tolv::util::geo
