#pragma once
// Up to four biquads run side by side, one per vector lane, as templates over a vector backend.
//
// A biquad's recursion is one long chain of dependent operations, so a lone filter leaves the processor idle most
// of the time; four filters of four sources fill the lanes of one vector and cost about the time of one. Every lane
// does exactly the single-precision arithmetic of the filter's own loop, in the same order (direct form II, the
// coefficients either held or moved by a running sum, the state flushed every 16 samples), so each filter gets the
// same bits as when it runs alone.
#include <array>
#include <cmath>
#include <cstddef>

#include "utility/simd/denormals.h"
#include "utility/simd/float4.h"

namespace tolv::filters {

// One filter's share of a side-by-side run.
struct BiquadLane {
    // a1, a2, b0, b1, b2 in use at the first sample, and in force at the last.
    std::array<float, 5> last{};
    std::array<float, 5> next{};
    // The coefficients do not move: `next` throughout.
    bool steady = true;
    // The state (w one and two samples back) before the run; after it, the state the last sample left.
    float z1 = 0.0f;
    float z2 = 0.0f;
    const float* x = nullptr;
    float* y = nullptr;
};

// The samples between two flushes of the state.
inline constexpr size_t kBiquadFlushEvery = 16;

namespace detail {

// How the lanes' coefficients behave over the run: all held; all moved by running sums (a held lane with a step
// of zero, whose coefficients then stay exactly what they are); or each lane as its own flag says.
enum class LaneCoefficients { Held, Moving, PerLane };

template <class B, LaneCoefficients kMode>
void runLanes(BiquadLane* const* lane, size_t count, size_t length, const float* const* xs, float* const* ys) {
    using V = typename B::V;
    auto gather = [lane](auto field) {
        return B::set(field(*lane[0]), field(*lane[1]), field(*lane[2]), field(*lane[3]));
    };
    V last[5], next[5], step[5], acc[5];
    const float span = length > 1 ? static_cast<float>(length - 1) : 0.0f;
    for (size_t c = 0; c < 5; ++c) {
        next[c] = gather([c](const BiquadLane& l) { return l.next[c]; });
        if constexpr (kMode == LaneCoefficients::Held) continue;
        constexpr bool heldAsMoving = kMode == LaneCoefficients::Moving;
        last[c] = gather(
            [c](const BiquadLane& l) { return heldAsMoving && l.steady ? l.next[c] : l.last[c]; });
        step[c] = gather([c, span, length](const BiquadLane& l) {
            if (heldAsMoving && l.steady) return 0.0f;
            return length > 1 ? (l.next[c] - l.last[c]) / span : 0.0f;
        });
        acc[c] = B::zero();
    }
    // All bits of a lane set where its filter is steady.
    const V steadyMask = B::equal(gather([](const BiquadLane& l) { return l.steady ? 1.0f : 0.0f; }), B::set1(1.0f));
    const V tiny = B::set1(simd::kFlushBelow);
    V z1 = gather([](const BiquadLane& l) { return l.z1; });
    V z2 = gather([](const BiquadLane& l) { return l.z2; });

    // One sample of all lanes: `x` holds the lanes' inputs; returns their outputs.
    auto tick = [&](V x, size_t i) {
        V c[5];
        // Unrolled, so that the coefficients and their sums stay in registers.
#pragma GCC unroll 5
        for (size_t k = 0; k < 5; ++k) {
            if constexpr (kMode == LaneCoefficients::Held) {
                c[k] = next[k];
            } else if constexpr (kMode == LaneCoefficients::Moving) {
                c[k] = B::add(last[k], acc[k]);
            } else {
                c[k] = B::select(steadyMask, next[k], B::add(last[k], acc[k]));
            }
        }
        const V w = B::sub(B::sub(x, B::mul(c[0], z1)), B::mul(c[1], z2));
        const V y = B::add(B::add(B::mul(c[2], w), B::mul(c[3], z1)), B::mul(c[4], z2));
        z2 = z1;
        z1 = w;
        if constexpr (kMode != LaneCoefficients::Held) {
#pragma GCC unroll 5
            for (size_t k = 0; k < 5; ++k) acc[k] = B::add(acc[k], step[k]);
        }
        if (i % kBiquadFlushEvery == kBiquadFlushEvery - 1) {
            z1 = B::maskAndNot(z1, B::lessThan(B::abs(z1), tiny));
            z2 = B::maskAndNot(z2, B::lessThan(B::abs(z2), tiny));
        }
        return y;
    };

    size_t i = 0;
    // Four samples at a time: one load per lane, turned into one vector per sample, and back for the stores.
    for (; i + 4 <= length; i += 4) {
        V s0 = B::load(xs[0] + (count > 0 ? i : 0));
        V s1 = B::load(xs[1] + (count > 1 ? i : 0));
        V s2 = B::load(xs[2] + (count > 2 ? i : 0));
        V s3 = B::load(xs[3] + (count > 3 ? i : 0));
        B::transpose4(s0, s1, s2, s3);
        V y0 = tick(s0, i);
        V y1 = tick(s1, i + 1);
        V y2 = tick(s2, i + 2);
        V y3 = tick(s3, i + 3);
        B::transpose4(y0, y1, y2, y3);
        B::store(ys[0] + (count > 0 ? i : 0), y0);
        B::store(ys[1] + (count > 1 ? i : 0), y1);
        B::store(ys[2] + (count > 2 ? i : 0), y2);
        B::store(ys[3] + (count > 3 ? i : 0), y3);
    }
    for (; i < length; ++i) {
        const V x = B::set(count > 0 ? xs[0][i] : 0.0f, count > 1 ? xs[1][i] : 0.0f, count > 2 ? xs[2][i] : 0.0f,
                           count > 3 ? xs[3][i] : 0.0f);
        const V y = tick(x, i);
        for (size_t k = 0; k < count; ++k) ys[k][i] = B::lane(y, static_cast<int>(k));
    }
    for (size_t k = 0; k < count; ++k) {
        lane[k]->z1 = B::lane(z1, static_cast<int>(k));
        lane[k]->z2 = B::lane(z2, static_cast<int>(k));
    }
}

// A held coefficient of -0 would come out of a zero-step sum as +0: such a lane keeps its own flag.
inline bool holdsNegativeZero(const BiquadLane& l) {
    for (float c : l.next)
        if (c == 0.0f && std::signbit(c)) return true;
    return false;
}

}  // namespace detail

// Runs `count` (1 to 4) lanes over `length` samples each. Lanes beyond `count` are not touched.
template <class B>
void runBiquadLanes(BiquadLane* lanes, size_t count, size_t length) {
    if (count == 0 || count > 4 || length == 0) return;
    // Lanes that are not in use run silence through held pass-through coefficients into a scratch block.
    BiquadLane idle;
    idle.next = idle.last = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    float scratchIn[4] = {};
    float scratchOut[4] = {};
    BiquadLane* lane[4];
    const float* xs[4];
    float* ys[4];
    bool allHeld = true, anyHeldNegativeZero = false;
    for (size_t k = 0; k < 4; ++k) {
        lane[k] = k < count ? &lanes[k] : &idle;
        xs[k] = k < count ? lanes[k].x : scratchIn;
        ys[k] = k < count ? lanes[k].y : scratchOut;
        allHeld = allHeld && lane[k]->steady;
        anyHeldNegativeZero = anyHeldNegativeZero || (lane[k]->steady && detail::holdsNegativeZero(*lane[k]));
    }
    using detail::LaneCoefficients;
    if (allHeld) {
        detail::runLanes<B, LaneCoefficients::Held>(lane, count, length, xs, ys);
    } else if (!anyHeldNegativeZero) {
        detail::runLanes<B, LaneCoefficients::Moving>(lane, count, length, xs, ys);
    } else {
        detail::runLanes<B, LaneCoefficients::PerLane>(lane, count, length, xs, ys);
    }
}

}  // namespace tolv::filters
