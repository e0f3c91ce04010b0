#pragma once
// Up to eight biquads run side by side, one per vector lane, as templates over a vector backend.
//
// A biquad's recursion is one long chain of dependent operations, so a lone filter leaves the processor idle most
// of the time; four filters of four sources fill the lanes of one vector and cost about the time of one, and two
// such vectors whose chains interleave fill the time one chain spends waiting. Every lane does exactly the
// single-precision arithmetic of the filter's own loop, in the same order (direct form II, the coefficients either
// held or moved by a running sum, the state flushed every 16 samples), so each filter gets the same bits as when it
// runs alone, whichever lanes it shares a run with.
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "utility/simd/denormals.h"
#include "utility/simd/float4.h"

namespace tolv::filters {

// One filter's share of a side-by-side run. A lane writes its outputs as the filter publishes them: a sample that is
// not finite (from an input that was not) as 0; the state goes on as computed.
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

// The lanes of one vector of backend B: four, or what the backend states as its kWidth.
template <class B, class = void>
struct LaneWidth : std::integral_constant<size_t, 4> {};
template <class B>
struct LaneWidth<B, std::void_t<decltype(B::kWidth)>> : std::integral_constant<size_t, B::kWidth> {};

template <class B, size_t kWidth>
void transposeLanes(typename B::V (&r)[kWidth]) {
    if constexpr (kWidth == 4)
        B::transpose4(r[0], r[1], r[2], r[3]);
    else
        B::transpose(r);
}

// `kGroups` vectors of lanes, run in one pass so that their recursions overlap. `lane`, `xs` and `ys` hold one
// entry per lane of every group; the first `count` are the filters', the rest idle.
template <class B, LaneCoefficients kMode, size_t kGroups>
void runLanes(BiquadLane* const* lane, size_t count, size_t length, const float* const* xs, float* const* ys) {
    using V = typename B::V;
    constexpr size_t kWidth = LaneWidth<B>::value;
    constexpr size_t kLanes = kWidth * kGroups;
    V last[kGroups][5], next[kGroups][5], step[kGroups][5], acc[kGroups][5], steadyMask[kGroups], z1[kGroups],
        z2[kGroups];
    const float span = length > 1 ? static_cast<float>(length - 1) : 0.0f;
#pragma GCC unroll 2
    for (size_t g = 0; g < kGroups; ++g) {
        BiquadLane* const* group = lane + kWidth * g;
        auto gather = [group](auto field) {
            alignas(32) float v[kWidth];
            for (size_t j = 0; j < kWidth; ++j) v[j] = field(*group[j]);
            return B::load(v);
        };
        for (size_t c = 0; c < 5; ++c) {
            next[g][c] = gather([c](const BiquadLane& l) { return l.next[c]; });
            if constexpr (kMode == LaneCoefficients::Held) continue;
            constexpr bool heldAsMoving = kMode == LaneCoefficients::Moving;
            last[g][c] = gather(
                [c](const BiquadLane& l) { return heldAsMoving && l.steady ? l.next[c] : l.last[c]; });
            step[g][c] = gather([c, span, length](const BiquadLane& l) {
                if (heldAsMoving && l.steady) return 0.0f;
                return length > 1 ? (l.next[c] - l.last[c]) / span : 0.0f;
            });
            acc[g][c] = B::zero();
        }
        // All bits of a lane set where its filter is steady.
        steadyMask[g] = B::equal(gather([](const BiquadLane& l) { return l.steady ? 1.0f : 0.0f; }), B::set1(1.0f));
        z1[g] = gather([](const BiquadLane& l) { return l.z1; });
        z2[g] = gather([](const BiquadLane& l) { return l.z2; });
    }
    const V tiny = B::set1(simd::kFlushBelow);
    // What a lane writes of an output: the value itself where it is finite, +0 (no bit set) where it is not (v - v
    // is 0 exactly for a finite v, NaN otherwise).
    const V zero = B::zero();
    auto finite = [zero](V y) { return B::maskAnd(y, B::equal(B::sub(y, y), zero)); };

    // One sample of the lanes of group `g`: `x` holds their inputs; returns their outputs.
    auto tick = [&](size_t g, V x, size_t i) {
        V c[5];
        // Unrolled, so that the coefficients and their sums stay in registers.
#pragma GCC unroll 5
        for (size_t k = 0; k < 5; ++k) {
            if constexpr (kMode == LaneCoefficients::Held) {
                c[k] = next[g][k];
            } else if constexpr (kMode == LaneCoefficients::Moving) {
                c[k] = B::add(last[g][k], acc[g][k]);
            } else {
                c[k] = B::select(steadyMask[g], next[g][k], B::add(last[g][k], acc[g][k]));
            }
        }
        const V w = B::sub(B::sub(x, B::mul(c[0], z1[g])), B::mul(c[1], z2[g]));
        const V y = B::add(B::add(B::mul(c[2], w), B::mul(c[3], z1[g])), B::mul(c[4], z2[g]));
        z2[g] = z1[g];
        z1[g] = w;
        if constexpr (kMode != LaneCoefficients::Held) {
#pragma GCC unroll 5
            for (size_t k = 0; k < 5; ++k) acc[g][k] = B::add(acc[g][k], step[g][k]);
        }
        if (i % kBiquadFlushEvery == kBiquadFlushEvery - 1) {
            z1[g] = B::maskAndNot(z1[g], B::lessThan(B::abs(z1[g]), tiny));
            z2[g] = B::maskAndNot(z2[g], B::lessThan(B::abs(z2[g]), tiny));
        }
        return y;
    };

    size_t i = 0;
    // A vector's width of samples at a time: one load per lane, turned into one vector per sample, and back for
    // the stores. The groups take turns sample by sample, so that one group's recursion runs while the other's
    // waits.
    for (; i + kWidth <= length; i += kWidth) {
        V s[kGroups][kWidth];
#pragma GCC unroll 2
        for (size_t g = 0; g < kGroups; ++g) {
#pragma GCC unroll 8
            for (size_t j = 0; j < kWidth; ++j) {
                const size_t k = kWidth * g + j;
                s[g][j] = B::load(xs[k] + (k < count ? i : 0));
            }
            transposeLanes<B>(s[g]);
        }
#pragma GCC unroll 8
        for (size_t j = 0; j < kWidth; ++j)
#pragma GCC unroll 2
            for (size_t g = 0; g < kGroups; ++g) s[g][j] = tick(g, s[g][j], i + j);
#pragma GCC unroll 2
        for (size_t g = 0; g < kGroups; ++g) {
            transposeLanes<B>(s[g]);
#pragma GCC unroll 8
            for (size_t j = 0; j < kWidth; ++j) {
                const size_t k = kWidth * g + j;
                B::store(ys[k] + (k < count ? i : 0), finite(s[g][j]));
            }
        }
    }
    for (; i < length; ++i) {
#pragma GCC unroll 2
        for (size_t g = 0; g < kGroups; ++g) {
            alignas(32) float v[kWidth];
            for (size_t j = 0; j < kWidth; ++j) {
                const size_t k = kWidth * g + j;
                v[j] = k < count ? xs[k][i] : 0.0f;
            }
            B::store(v, finite(tick(g, B::load(v), i)));
            for (size_t j = 0; j < kWidth; ++j) {
                const size_t k = kWidth * g + j;
                if (k < count) ys[k][i] = v[j];
            }
        }
    }
    for (size_t k = 0; k < count && k < kLanes; ++k) {
        lane[k]->z1 = B::lane(z1[k / kWidth], static_cast<int>(k % kWidth));
        lane[k]->z2 = B::lane(z2[k / kWidth], static_cast<int>(k % kWidth));
    }
}

namespace {

// A held coefficient of -0 would come out of a zero-step sum as +0: such a lane keeps its own flag. (Local to each
// file, like everything compiled here for a wider instruction set elsewhere.)
inline bool holdsNegativeZero(const BiquadLane& l) {
    for (float c : l.next)
        if (c == 0.0f && std::signbit(c)) return true;
    return false;
}

}  // namespace

// Runs `count` lanes, at most kGroups vectors' worth, in vectors of backend B. Lanes beyond `count` are not
// touched.
template <class B, size_t kGroups>
void runLaneGroups(BiquadLane* lanes, size_t count, size_t length) {
    constexpr size_t kLanes = LaneWidth<B>::value * kGroups;
    if (count == 0 || count > kLanes || length == 0) return;
    // Lanes that are not in use run silence through held pass-through coefficients into a scratch block.
    BiquadLane idle;
    idle.next = idle.last = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    alignas(32) float scratchIn[LaneWidth<B>::value] = {};
    alignas(32) float scratchOut[LaneWidth<B>::value] = {};
    BiquadLane* lane[kLanes];
    const float* xs[kLanes];
    float* ys[kLanes];
    bool allHeld = true, anyHeldNegativeZero = false;
    for (size_t k = 0; k < kLanes; ++k) {
        lane[k] = k < count ? &lanes[k] : &idle;
        xs[k] = k < count ? lanes[k].x : scratchIn;
        ys[k] = k < count ? lanes[k].y : scratchOut;
        allHeld = allHeld && lane[k]->steady;
        anyHeldNegativeZero = anyHeldNegativeZero || (lane[k]->steady && holdsNegativeZero(*lane[k]));
    }
    if (allHeld) {
        runLanes<B, LaneCoefficients::Held, kGroups>(lane, count, length, xs, ys);
    } else if (!anyHeldNegativeZero) {
        runLanes<B, LaneCoefficients::Moving, kGroups>(lane, count, length, xs, ys);
    } else {
        runLanes<B, LaneCoefficients::PerLane, kGroups>(lane, count, length, xs, ys);
    }
}

}  // namespace detail

// The most filters one run takes.
inline constexpr size_t kMaxBiquadLanes = 8;

// Runs `count` (1 to 8) lanes over `length` samples each, in four-lane vectors of backend B (two of them, their
// recursions interleaved, for more than four lanes). Lanes beyond `count` are not touched.
template <class B>
void runBiquadLanes(BiquadLane* lanes, size_t count, size_t length) {
    if (count > 4)
        detail::runLaneGroups<B, kMaxBiquadLanes / 4>(lanes, count, length);
    else
        detail::runLaneGroups<B, 1>(lanes, count, length);
}

}  // namespace tolv::filters
