// The listener's reset request clears the binaural decoder's history once, when the host raises the flag; a host
// that keeps sending the same record with the flag still on hears the stream go on without a seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/host_block.h"

namespace tavonuma {
namespace {

constexpr size_t kBlocks = 40;
constexpr size_t kFrame = 256;

// The largest step between neighbouring left-ear samples within each block (across the boundary with the one
// before it), for a 100 Hz tone; `request(k, listener)` sets the flag before block k.
std::vector<float> stepsPerBlock(const std::function<void(size_t, TavonumaProperty&)>& request) {
    testing::HostBlock host(48000, kFrame);
    std::vector<float> steps;
    if (!host.ok()) return steps;
    float previous = 0.0f;
    for (size_t k = 0; k < kBlocks; ++k) {
        request(k, host.listener());
        host.prepare(k);
        host.render();
        const auto& out = host.output();
        float step = 0.0f;
        for (size_t i = 0; i < kFrame; ++i) {
            const float left = out[2 * i];
            if (k > 0 || i > 0) step = std::max(step, std::fabs(left - previous));
            previous = left;
        }
        steps.push_back(step);
    }
    return steps;
}

// The steady part: from block 4 on, once the tone has come in.
float largestFrom(const std::vector<float>& steps, size_t first, size_t last = kBlocks) {
    float m = 0.0f;
    for (size_t k = first; k < last && k < steps.size(); ++k) m = std::max(m, steps[k]);
    return m;
}

TEST(EngineListenerReset, AFlagHeldOnGivesTheSampleStepsOfTheFlagOff) {
    const auto off = stepsPerBlock([](size_t, TavonumaProperty&) {});
    ASSERT_EQ(off.size(), kBlocks);
    const float steady = largestFrom(off, 4);
    ASSERT_GT(steady, 0.0f);

    // Raised once by its key and left on; or the same record, flag on, sent before every block.
    const auto byKey = stepsPerBlock([](size_t k, TavonumaProperty& listener) {
        if (k == 0) listener.setParam(4, 1.0f);
    });
    const auto byRecord = stepsPerBlock([](size_t, TavonumaProperty& listener) {
        ListenerProp record;
        record.isReset = true;
        listener.setParam(-1, &record);
    });
    EXPECT_LT(largestFrom(byKey, 4), 1.5f * steady);
    EXPECT_LT(largestFrom(byRecord, 4), 1.5f * steady);
}

TEST(EngineListenerReset, EachRiseOfTheFlagClearsTheHistoryOnce) {
    const auto off = stepsPerBlock([](size_t, TavonumaProperty&) {});
    const float steady = largestFrom(off, 4);
    // On at block 10 and held, off at block 20, on again at block 25 and held.
    const auto steps = stepsPerBlock([](size_t k, TavonumaProperty& listener) {
        if (k == 10 || k == 25) listener.setParam(4, 1.0f);
        if (k == 20) listener.setParam(4, 0.0f);
    });
    ASSERT_EQ(steps.size(), kBlocks);
    // Each rise cuts the stream once: a seam far above the tone's own steps at that block or the next...
    EXPECT_GT(largestFrom(steps, 10, 12), 5.0f * steady);
    EXPECT_GT(largestFrom(steps, 25, 27), 5.0f * steady);
    // ...and nowhere else: not while the flag stays on, nor when it falls.
    EXPECT_LT(largestFrom(steps, 4, 10), 1.5f * steady);
    EXPECT_LT(largestFrom(steps, 12, 25), 1.5f * steady);
    EXPECT_LT(largestFrom(steps, 27), 1.5f * steady);
}

}  // namespace
}  // namespace tavonuma
