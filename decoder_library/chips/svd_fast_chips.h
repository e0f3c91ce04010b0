#pragma once
// The SVD chips of four bands at once, decided from bounds on each band's largest singular value where the bounds
// leave no doubt, without the decomposition.
//
// Per band (one vector lane each), in single precision: B = A^T A of the band's 4x4 matrix A, scaled to unit trace
// (its eigenvalues then lie in [0, 1] and the largest, sigma^2 / trace, in [1/4, 1]); the power method on B^2 from
// B's column of largest diagonal; after each step the Rayleigh quotient rho of B bounds the largest eigenvalue from
// below and the Kato-Temple inequality, lambda1 <= rho + |Bv - rho v|^2 / (|v|^2 (rho - beta)) with beta >= lambda2
// taken from the rest of the trace or of the squared Frobenius norm, from above. Every rounding of these float
// computations is covered by explicit slack (in units of the unit trace, where lambda1 >= 1/4), and the resulting
// interval for sigma is widened by the relative error the decomposition itself may have (kDecompositionTolerance).
// When both ends of the interval read as the same chip (see svd_chip_reading.h), so does every value in it, the
// decomposition's included.
#include <cstddef>

#include "chips/svd_chip_reading.h"
#include "chips/svd_decoder.h"

namespace tolv::util::wm {

// The relative distance from the exact largest singular value within which the single-precision decomposition
// returns it: measured below 4e-6 over millions of matrices of every kind (wide dynamic range, near rank one,
// near orthogonal, scaled from 1e-40 to 1e10), so with a wide margin.
inline constexpr double kDecompositionTolerance = 1e-4;

namespace svdfast {

// The rounding unit of single precision.
inline constexpr float kUnit = 1.0f / 16777216.0f;
// Perturbation of the scaled B by the rounding of its entries (each a sum of four products, then scaled): at most
// a few units in the entries' own size, which is at most 1 (|B_ik| <= sqrt(B_ii B_kk) <= trace).
inline constexpr float kMatrixSlack = 64.0f * kUnit;
// Rounding of a Rayleigh quotient of a 4x4 matrix whose entries are at most 1 (about 25 units at most), and of
// the other small sums below.
inline constexpr float kQuotientSlack = 64.0f * kUnit;
// Below this trace the squares of the band's values lose their relative precision to underflow; above this the
// decomposition's result may overflow.
inline constexpr float kSmallestTrace = 1e-30f;
inline constexpr float kLargestTrace = 1e36f;
inline constexpr int kMostRounds = 8;

template <class B>
struct Reading {
    typename B::V rung, cell, aboveLow, belowHigh;  // the two sides as masks
};

template <class B>
Reading<B> readingOf(typename B::V sigma) {
    using V = typename B::V;
    const auto& thresholds = rungThresholds();
    const auto& steps = ladderSteps();
    V rung = B::zero();
    V step = B::set1(steps[0]);
    const V one = B::set1(1.0f);
    for (int r = 0; r < kLadderRungs; ++r) {
        const V below = B::lessThan(sigma, B::set1(thresholds[r]));
        rung = B::add(rung, B::select(below, one, B::zero()));
        step = B::select(below, B::set1(steps[r + 1]), step);
    }
    const V e = B::div(sigma, step);
    const V ten = B::set1(10.0f);
    const V cell = B::floor(B::div(e, ten));
    const V rest = B::sub(e, B::mul(cell, ten));
    return {rung, cell, B::lessEqual(B::set1(2.5f), rest), B::lessEqual(rest, B::set1(7.5f))};
}

}  // namespace svdfast

// bands[l]: 16 spectrum values (bins 16..31, before the decoder's halving), all finite. Lanes whose chip the
// bounds decide get it in chips[l] and their bit in the result; the others are left to the decomposition.
// slack[l] (when given): the bands are approximations, and the halved band the decoder would decompose differs from
// lane l's by at most slack[l] in Frobenius norm, so its largest singular value by at most as much.
template <class B>
int svdChipsByBounds(const float* const bands[4], float chips[4], const float* slack = nullptr) {
    using V = typename B::V;
    using namespace svdfast;
    // a[j]: value j of every band (lane l from band l), halved as the decoder halves it; matrix row j % 4, column j / 4.
    V a[16];
    const V half = B::set1(0.5f);
    for (int t = 0; t < 4; ++t) {
        V r0 = B::load(bands[0] + 4 * t), r1 = B::load(bands[1] + 4 * t);
        V r2 = B::load(bands[2] + 4 * t), r3 = B::load(bands[3] + 4 * t);
        B::transpose4(r0, r1, r2, r3);
        a[4 * t] = B::mul(half, r0);
        a[4 * t + 1] = B::mul(half, r1);
        a[4 * t + 2] = B::mul(half, r2);
        a[4 * t + 3] = B::mul(half, r3);
    }
    // B = A^T A by its upper triangle: 00 01 02 03 11 12 13 22 23 33 (column i of A is a[4i .. 4i + 3]).
    V b[10];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        for (int k = i; k < 4; ++k) {
            V s = B::mul(a[4 * i], a[4 * k]);
            for (int r = 1; r < 4; ++r) s = B::add(s, B::mul(a[4 * i + r], a[4 * k + r]));
            b[n++] = s;
        }
    }
    const V trace = B::add(B::add(b[0], b[4]), B::add(b[7], b[9]));
    const V one = B::set1(1.0f);
    int decided = 0;
    const V distance = slack != nullptr ? B::load(slack) : B::zero();
    // The zero matrix: the decomposition returns exactly 0.
    const int zero = B::maskBits(B::maskAnd(B::equal(trace, B::zero()), B::equal(distance, B::zero())));
    if (zero != 0) {
        const float chip = SvdDecoder::chipOfSigma(0.0f);
        for (int l = 0; l < 4; ++l) {
            if ((zero >> l) & 1) chips[l] = chip;
        }
        decided |= zero;
    }
    const V usable = B::maskAnd(B::lessEqual(B::set1(kSmallestTrace), trace), B::lessEqual(trace, B::set1(kLargestTrace)));
    int open = B::maskBits(usable) & ~decided;
    if (open == 0) return decided;

    const V safeTrace = B::select(usable, trace, one);
    const V inverse = B::div(one, safeTrace);
    for (V& x : b) x = B::mul(x, inverse);
    auto at = [&](int i, int k) -> const V& {
        static constexpr int kIndex[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};
        return b[kIndex[i][k]];
    };
    V frob2 = B::zero();
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) frob2 = B::add(frob2, B::mul(at(i, k), at(i, k)));
    }
    // B^2 by its upper triangle.
    V b2[10];
    n = 0;
    for (int i = 0; i < 4; ++i) {
        for (int k = i; k < 4; ++k) {
            V s = B::mul(at(i, 0), at(0, k));
            for (int r = 1; r < 4; ++r) s = B::add(s, B::mul(at(i, r), at(r, k)));
            b2[n++] = s;
        }
    }
    auto apply = [](const V* m, const V* x, V* out) {
        static constexpr int kIndex[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};
        for (int i = 0; i < 4; ++i) {
            V s = B::mul(m[kIndex[i][0]], x[0]);
            for (int k = 1; k < 4; ++k) s = B::add(s, B::mul(m[kIndex[i][k]], x[k]));
            out[i] = s;
        }
    };
    // Start from the column of B with the largest diagonal (its entry is at least 1/4).
    V v[4] = {at(0, 0), at(1, 0), at(2, 0), at(3, 0)};
    V largest = at(0, 0);
    for (int i = 1; i < 4; ++i) {
        const V larger = B::greaterThan(at(i, i), largest);
        largest = B::select(larger, at(i, i), largest);
        for (int r = 0; r < 4; ++r) v[r] = B::select(larger, at(r, i), v[r]);
    }

    const V toleranceDown = B::set1(static_cast<float>(1.0 - kDecompositionTolerance) * (1.0f - 16.0f * kUnit));
    const V toleranceUp = B::set1(static_cast<float>(1.0 + kDecompositionTolerance) * (1.0f + 16.0f * kUnit));
    const V traceDown = B::mul(safeTrace, B::set1(1.0f - 8.0f * kUnit));
    const V traceUp = B::mul(safeTrace, B::set1(1.0f + 8.0f * kUnit));
    for (int round = 0; round < kMostRounds && open != 0; ++round) {
        V w[4];
        apply(b2, v, w);
        for (int i = 0; i < 4; ++i) v[i] = w[i];
        apply(b, v, w);
        V vv = B::mul(v[0], v[0]), vw = B::mul(v[0], w[0]);
        for (int i = 1; i < 4; ++i) {
            vv = B::add(vv, B::mul(v[i], v[i]));
            vw = B::add(vw, B::mul(v[i], w[i]));
        }
        const V rho = B::div(vw, B::select(B::greaterThan(vv, B::zero()), vv, one));
        V r2 = B::zero();
        for (int i = 0; i < 4; ++i) {
            const V d = B::sub(w[i], B::mul(rho, v[i]));
            r2 = B::add(r2, B::mul(d, d));
        }
        // Bounds on the largest eigenvalue of the computed B: below by the quotient, above by Kato-Temple.
        const V low = B::sub(rho, B::set1(kQuotientSlack));
        // |Bv - rho v| / |v|, with the rounding of w, of the differences and of the sums on top.
        const V residual = B::add(B::mul(B::sqrt(B::div(r2, vv)), B::set1(1.0f + 8.0f * kUnit)), B::set1(kQuotientSlack));
        // lambda2 <= trace - lambda1 and lambda2^2 <= frob2 - lambda1^2, with lambda1 >= low; the absolute slack
        // under the square root covers the rounding of a difference of two numbers of size up to 1.
        const V slack8 = B::set1(8.0f * kUnit);
        const V restOfTrace = B::sub(B::add(one, slack8), low);
        const V squares = B::add(B::sub(B::mul(frob2, B::set1(1.0f + 32.0f * kUnit)), B::mul(low, low)), slack8);
        const V restOfSquares = B::sqrt(B::max(B::zero(), squares));
        const V beta = B::add(B::min(restOfTrace, restOfSquares), slack8);
        const V gap = B::sub(B::sub(low, beta), slack8);
        const V gapOk = B::greaterThan(gap, B::zero());
        const V excess = B::div(B::mul(residual, residual), B::select(gapOk, gap, one));
        const V high = B::mul(B::add(B::add(rho, B::set1(kQuotientSlack)), excess), B::set1(1.0f + 4.0f * kUnit));
        // The exact A^T A / trace differs from the computed B by at most kMatrixSlack in norm.
        const V lambdaLow = B::mul(B::max(B::zero(), B::sub(low, B::set1(kMatrixSlack))), B::set1(1.0f - 4.0f * kUnit));
        const V lambdaHigh = B::add(high, B::set1(kMatrixSlack));
        const V sigmaLow = B::mul(B::max(B::zero(), B::sub(B::sqrt(B::mul(lambdaLow, traceDown)), distance)), toleranceDown);
        const V sigmaHigh = B::mul(B::add(B::sqrt(B::mul(lambdaHigh, traceUp)), distance), toleranceUp);
        const Reading<B> lo = readingOf<B>(sigmaLow);
        const Reading<B> hi = readingOf<B>(sigmaHigh);
        V same = B::maskAnd(gapOk, B::maskAnd(B::equal(lo.rung, hi.rung), B::equal(lo.cell, hi.cell)));
        same = B::maskAnd(same, B::equal(B::select(lo.aboveLow, one, B::zero()), B::select(hi.aboveLow, one, B::zero())));
        same = B::maskAnd(same, B::equal(B::select(lo.belowHigh, one, B::zero()), B::select(hi.belowHigh, one, B::zero())));
        const int now = B::maskBits(same) & open;
        if (now != 0) {
            const int plus = B::maskBits(B::maskAnd(lo.aboveLow, lo.belowHigh));
            for (int l = 0; l < 4; ++l) {
                if ((now >> l) & 1) chips[l] = ((plus >> l) & 1) ? 1.0f : -1.0f;
            }
            decided |= now;
            open &= ~now;
        }
    }
    return decided;
}

}  // namespace tolv::util::wm
