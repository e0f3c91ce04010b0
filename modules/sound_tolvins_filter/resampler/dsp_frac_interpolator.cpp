/*
 * Resamples between two arbitrary rates with short fractional-delay filters over a 256-sample ring
 * whose head is mirrored past its end, so each filter window is read as one contiguous run. The
 * constructor splits the incoming delay into whole input samples, skipped at the start, and a
 * fraction that sets the first output position. process() copies input into the ring and, while
 * more than half a filter is buffered, produces one output. It then advances the read position by
 * whole input samples, found from an integer phase in rational mode or from an output counter in
 * continuous mode.
 */
#include "resampler/dsp_frac_interpolator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "resampler/common_divisor.h"

namespace rsmp {
namespace {

// Sums L products in two interleaved accumulators; L is always even, since the table instantiates
// 2 * Halves.
template <int L>
double dot(const double* taps, const double* x) {
    double a0 = 0.0, a1 = 0.0;
    for (int k = 0; k < L; k += 2) {
        a0 += taps[k] * x[k];
        a1 += taps[k + 1] * x[k + 1];
    }
    return a0 + a1;
}

template <int... Halves>
struct DotTable {
    static constexpr double (*kernels[])(const double*, const double*) = {dot<2 * Halves>...};
};
using Dots = DotTable<3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

}  // namespace

DspFracInterpolator::DspFracInterpolator(double sourceRate, double targetRate, double attenuation, bool third,
                                         double q)
    : sourceRate_(sourceRate), targetRate_(targetRate) {
    if (!std::isfinite(sourceRate) || !std::isfinite(targetRate) || !(sourceRate > 0.0) || !(targetRate > 0.0) ||
        !std::isfinite(q) || q < 0.0 || q > 1e6)
        throw std::invalid_argument("fractional interpolator needs positive finite rates and latency");
    // q is the previous stage's fractional latency; e.g. 2.75 gives 2 input samples skipped and
    // 0.75 as the starting fraction.
    latency_ = static_cast<int>(q);
    initialFraction_ = q - latency_;
    double g = 0.0;
    if (findCommonDivisor(sourceRate, targetRate, g) && g >= 1.0) {
        const double s = std::trunc(sourceRate / g), p = std::trunc(targetRate / g);
        // Rational only when both rates are exact multiples of g, with at most 1500 phases; e.g.
        // with g = 300, 44100 to 48000 gives step 147 over 160 phases.
        rational_ = s == sourceRate / g && p == targetRate / g && p <= 1500.0 && s <= 1e9;
        if (rational_) {
            sourceStep_ = static_cast<int>(s);
            phaseCount_ = static_cast<int>(p);
        }
    }
    if (rational_) {
        // The starting fraction becomes a phase index, and what the phase grid cannot express is
        // kept, in source steps, as this stage's fractional latency; 0.75 with 160 phases gives
        // phase 120, remainder 0.
        initialPhase_ = static_cast<int>(initialFraction_ * phaseCount_);
        fractionalLatency_ = (initialFraction_ * phaseCount_ - initialPhase_) / sourceStep_;
        bank_ = FracFilterBankCache::shared().acquire(phaseCount_, 1, 2, attenuation, third, false);
    } else {
        fractionalLatency_ = 0.0;
        bank_ = FracFilterBankCache::shared().acquire(0, 3, 8, attenuation, third, true);
    }
    filterLength_ = bank_->filterLength;
    half_ = filterLength_ / 2;
    // The first window starts half_ - 1 zeros before slot 0; with half_ = 4 it covers 253..260,
    // three zeros and then the first five inputs through the mirror.
    startPosition_ = kRing + 1 - half_;
    mirrorLength_ = (filterLength_ & ~1) - 1;
    if (rational_) kernel_ = Dots::kernels[half_ - 3];
    clear();
}

DspFracInterpolator::~DspFracInterpolator() { FracFilterBankCache::shared().release(bank_); }

void DspFracInterpolator::clear() {
    inputSkipLeft_ = latency_;
    buffered_ = 0;
    writePosition_ = 0;
    readPosition_ = startPosition_;
    std::memset(ring_, 0, sizeof(ring_));
    phase_ = initialPhase_;
    fraction_ = initialFraction_;
    outputCounter_ = 0;
    lastWhole_ = 0;
    positionBase_ = initialFraction_ * targetRate_ / sourceRate_;
}

int DspFracInterpolator::inputLengthBeforeOutput(int pos) const {
    double extra;
    if (rational_)
        extra = std::trunc(sourceStep_ * fractionalLatency_ / phaseCount_ +
                           (static_cast<double>(pos) * sourceStep_ + initialPhase_) / phaseCount_);
    else
        extra = std::trunc(pos * sourceRate_ / targetRate_ + initialFraction_);
    return latency_ + half_ + static_cast<int>(extra);
}

int DspFracInterpolator::maxOutputLength(int inputLength) const {
    return static_cast<int>(std::ceil(inputLength * targetRate_ / sourceRate_)) + 1;
}

int DspFracInterpolator::process(double* in, int len, double*& out) {
    double* o = out;
    int produced = 0;
    const int m = bank_->positionCount;
    while (len > 0) {
        if (inputSkipLeft_ > 0) {
            const int skip = std::min(inputSkipLeft_, len);
            inputSkipLeft_ -= skip;
            in += skip;
            len -= skip;
            continue;
        }
        const int f = std::min({startPosition_ - buffered_, kRing - writePosition_, len});
        assert(f > 0);
        std::memcpy(ring_ + writePosition_, in, sizeof(double) * static_cast<std::size_t>(f));
        if (writePosition_ < mirrorLength_) {
            const int c = std::min(f, mirrorLength_ - writePosition_);
            std::memcpy(ring_ + kRing + writePosition_, in, sizeof(double) * static_cast<std::size_t>(c));
        }
        in += f;
        len -= f;
        writePosition_ = (writePosition_ + f) % kRing;
        buffered_ += f;

        while (buffered_ > half_) {
            const double* x = ring_ + readPosition_;
            int advance;
            if (rational_) {
                // The phase moves by sourceStep_ per output and its carry is the input advance;
                // with 147 over 160, phase 120 gives t = 267, so phase 107 and advance 1.
                o[produced++] = kernel_(bank_->row(phase_), x);
                const int t = phase_ + sourceStep_;
                phase_ = t % phaseCount_;
                advance = t / phaseCount_;
            } else {
                // fraction_ picks one of m grid rows and u the offset past it; each position
                // stores three consecutive rows, the taps as a quadratic in u.
                const double t = m * fraction_;
                int r = static_cast<int>(t);
                if (r > m - 1) r = m - 1;
                const double u = t - r;
                const double* row = bank_->row(r);
                const double* c1 = row + filterLength_;
                const double* c2 = c1 + filterLength_;
                double acc = 0.0;
                for (int k = 0; k < filterLength_; ++k) acc += (row[k] + u * (c1[k] + u * c2[k])) * x[k];
                o[produced++] = acc;
                ++outputCounter_;
                // The position is recomputed from the counter instead of summed per step, so
                // rounding does not accumulate; the advance is the change in its whole part.
                const double pos = (outputCounter_ + positionBase_) * sourceRate_ / targetRate_;
                const long long whole = static_cast<long long>(pos);
                advance = static_cast<int>(whole - lastWhole_);
                lastWhole_ = whole;
                fraction_ = pos - static_cast<double>(whole);
            }
            readPosition_ = (readPosition_ + advance) % kRing;
            buffered_ -= advance;
        }
        // A step beyond everything buffered so far: the samples before the new window are never read.
        if (buffered_ < 1 - half_) {
            // writePosition_ stays at readPosition_ + half_ - 1 + buffered_ modulo kRing, so
            // raising buffered_ to 1 - half_ moves writing to the window start and drops the
            // skipped input on arrival.
            const int gap = 1 - half_ - buffered_;
            inputSkipLeft_ += gap;
            buffered_ += gap;
            writePosition_ = (writePosition_ + gap) % kRing;
        }
    }
    // Rebasing at the current fraction keeps the counter small for precision; lastWhole_ restarts
    // at 0 because the new base has no whole part.
    if (!rational_ && outputCounter_ > 1000) {
        outputCounter_ = 0;
        lastWhole_ = 0;
        positionBase_ = fraction_ * targetRate_ / sourceRate_;
    }
    return produced;
}

}  // namespace rsmp
