#pragma once
// The QIM chips of four spectra at once, one per vector lane, computed as QimDecoder::chipOf computes each: the same
// single-precision operations in the same order per lane (the mid-band sum in bin order, the step, the votes), so
// the chips are the same.
#include <cstddef>

#include "chips/qim_decoder.h"

namespace tolv::util::wm {

template <class B>
void qimChipsOf4(const float* const spectra[4], size_t size, float chips[4]) {
    using V = typename B::V;
    using Q = QimDecoder;
    const size_t midEnd = size < Q::MID_FREQ_PTS_BEGIN + Q::MID_FREQ_PTS_LEN ? size : Q::MID_FREQ_PTS_BEGIN + Q::MID_FREQ_PTS_LEN;
    // bin(b): bin b of the four spectra.
    auto bin = [&](size_t b) { return B::set(spectra[0][b], spectra[1][b], spectra[2][b], spectra[3][b]); };
    V sum = B::zero();
    size_t b = Q::MID_FREQ_PTS_BEGIN;
    for (; b + 4 <= midEnd; b += 4) {
        V x0 = B::load(spectra[0] + b), x1 = B::load(spectra[1] + b), x2 = B::load(spectra[2] + b), x3 = B::load(spectra[3] + b);
        B::transpose4(x0, x1, x2, x3);  // x0: bin b of the four spectra, x1: bin b + 1, ...
        sum = B::add(sum, B::abs(x0));
        sum = B::add(sum, B::abs(x1));
        sum = B::add(sum, B::abs(x2));
        sum = B::add(sum, B::abs(x3));
    }
    for (; b < midEnd; ++b) sum = B::add(sum, B::abs(bin(b)));
    V d = B::mul(B::set1(Q::STRENGTH_RATIO), B::div(sum, B::set1(static_cast<float>(midEnd - Q::MID_FREQ_PTS_BEGIN))));
    // The two clamps as the scalar code applies them (a NaN step stays NaN).
    d = B::select(B::lessThan(d, B::set1(Q::STRENGTH_MIN)), B::set1(Q::STRENGTH_MIN), d);
    d = B::select(B::greaterThan(d, B::set1(Q::STRENGTH_MAX)), B::set1(Q::STRENGTH_MAX), d);
    const V quarter = B::div(d, B::set1(4.0f));
    const V one = B::set1(1.0f);
    V low = B::zero(), high = B::zero();
    for (unsigned k = Q::EMBED_PTS_BEGIN; k < Q::EMBED_PTS_BEGIN + Q::EMBED_PTS_LEN; ++k) {
        const V x = bin(k);
        const V sign = B::select(B::greaterThan(x, B::zero()), one, B::set1(-1.0f));
        const V cell = B::floor(B::div(B::abs(x), d));
        const V q25 = B::mul(B::add(cell, B::set1(0.25f)), d);
        const V q75 = B::mul(B::add(cell, B::set1(0.75f)), d);
        const V h = B::abs(B::sub(x, B::mul(sign, q25)));
        const V g = B::abs(B::sub(x, B::mul(sign, q75)));
        const V isLow = B::maskAnd(B::lessThan(h, quarter), B::lessThan(h, g));
        const V isHigh = B::maskAndNot(B::maskAnd(B::lessThan(g, quarter), B::lessThan(g, h)), isLow);
        low = B::add(low, B::select(isLow, one, B::zero()));
        high = B::add(high, B::select(isHigh, one, B::zero()));
    }
    const V votes = B::set1(static_cast<float>(Q::VOTES_TO_DECIDE));
    const V decides = B::maskOr(B::greaterThan(low, votes), B::greaterThan(high, votes));
    V chip = B::select(B::greaterThan(low, high), B::set1(-1.0f), B::zero());
    chip = B::select(B::greaterThan(high, low), one, chip);
    B::store(chips, B::select(decides, chip, B::zero()));
}

}  // namespace tolv::util::wm
