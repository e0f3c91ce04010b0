// Rotations are directions: what a host's maths library hands over, of whatever length, turns the listener or a
// source exactly as the unit quaternion would, and a quaternion that names no rotation is ignored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/host_block.h"

namespace tavonuma {
namespace {

constexpr size_t kBlocks = 12;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A directional source with distance decay, off to one side: its loudness depends on the distance and its
// colour on both rotations.
std::vector<float> render(const std::function<void(testing::HostBlock&)>& pose) {
    testing::HostBlock host(48000, 256);
    if (!host.ok()) return {};
    host.source().enableFeature(3);  // distance decay
    host.source().enableFeature(4);  // directivity
    host.source().setParam(2, 0.0f);
    host.source().setParam(10, 0.8f);  // shape
    host.source().setParam(11, 2.0f);  // focus
    host.source().setPosition(6.0f, 1.0f, 8.0f);
    pose(host);
    std::vector<float> all;
    for (size_t k = 0; k < kBlocks; ++k) {
        host.prepare(k);
        host.render();
        all.insert(all.end(), host.output().begin(), host.output().end());
    }
    return all;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return std::numeric_limits<float>::infinity();
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

double energy(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return e;
}

// A quarter turn about y for the listener, a third of a turn about a tilted axis for the source.
constexpr float kListener[4] = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
constexpr float kSource[4] = {0.2886751f, 0.2886751f, 0.2886751f, 0.8660254f};

TEST(EngineRotation, TheSameRotationAtAnyLengthRendersTheSameOutput) {
    const auto bySetters = [](float scale) {
        return render([scale](testing::HostBlock& host) {
            host.listener().setRotation(kListener[0] * scale, kListener[1] * scale, kListener[2] * scale,
                                        kListener[3] * scale);
            host.source().setRotation(kSource[0] * scale, kSource[1] * scale, kSource[2] * scale, kSource[3] * scale);
        });
    };
    const auto byRecords = [](float scale) {
        return render([scale](testing::HostBlock& host) {
            ListenerProp l;
            for (int i = 0; i < 4; ++i) l.rot[i] = kListener[i] * scale;
            host.listener().setParam(-1, &l);
            SourceProp s;
            s.soundDecayEnable = 1;
            s.sourceDirectivityEnable = 1;
            s.gain = -6.0f;
            s.shape = 0.8f;
            s.focus = 2.0f;
            s.srcPos[0] = 6.0f;
            s.srcPos[1] = 1.0f;
            s.srcPos[2] = 8.0f;
            for (int i = 0; i < 4; ++i) s.srcRot[i] = kSource[i] * scale;
            host.source().setParam(-1, &s);
        });
    };
    const std::vector<float> unit = bySetters(1.0f);
    ASSERT_GT(energy(unit), 1e-3);
    for (float scale : {0.5f, 2.0f, 1e-3f, 37.0f}) {
        EXPECT_LT(largestDifference(bySetters(scale), unit), 1e-6f) << "setters, length " << scale;
        EXPECT_LT(largestDifference(byRecords(scale), unit), 1e-6f) << "records, length " << scale;
    }
    // The turn matters at all: without it the output differs.
    EXPECT_GT(largestDifference(render([](testing::HostBlock&) {}), unit), 1e-3f);
}

TEST(EngineRotation, AQuaternionNamingNoRotationLeavesTheTurnAndTheNeverSetMarkerUndoesIt) {
    const auto turned = [](testing::HostBlock& host) {
        host.listener().setRotation(kListener[0], kListener[1], kListener[2], kListener[3]);
        host.source().setRotation(kSource[0], kSource[1], kSource[2], kSource[3]);
    };
    const std::vector<float> turn = render(turned);
    const std::vector<float> neverSet = render([](testing::HostBlock&) {});
    ASSERT_GT(energy(turn), 1e-3);
    ASSERT_GT(largestDifference(turn, neverSet), 1e-3f);  // the turn is heard
    constexpr float kMax = std::numeric_limits<float>::max();
    struct Case {
        const char* what;
        float q[4];
        const std::vector<float>* expected;
    };
    const Case cases[] = {{"zero", {0.0f, 0.0f, 0.0f, 0.0f}, &turn},
                          {"not a number", {kNaN, 0.0f, 0.0f, 1.0f}, &turn},
                          {"infinite", {0.0f, std::numeric_limits<float>::infinity(), 0.0f, 1.0f}, &turn},
                          {"the never-set marker", {kMax, kMax, kMax, kMax}, &neverSet}};
    for (const Case& c : cases) {
        const auto out = render([&](testing::HostBlock& host) {
            turned(host);
            host.listener().setRotation(c.q[0], c.q[1], c.q[2], c.q[3]);
            host.source().setRotation(c.q[0], c.q[1], c.q[2], c.q[3]);
        });
        EXPECT_LT(largestDifference(out, *c.expected), 1e-6f) << c.what;
    }
}

}  // namespace
}  // namespace tavonuma
