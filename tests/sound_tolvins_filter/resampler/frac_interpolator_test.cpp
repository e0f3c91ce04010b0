/*
 * Tests DspFracInterpolator and the filter banks behind it. It checks how a rate pair is sorted
 * into rational phases or a continuous bank, and that bad rates are refused. It checks how the
 * filter length follows the attenuation, that every bank row has unit gain, and how accurate
 * interpolated tones are in both modes. It checks that a whole-sample latency is skipped by
 * consuming input. A last test covers the trimming rule of FracFilterBankCache, which drops an
 * unreferenced bank when full and shares banks across attenuations of one class.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "resampler/critical_section.h"
#include "resampler/dsp_frac_interpolator.h"
#include "resampler/frac_filter_bank.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Expected mode, with the step and phase count only checked in rational mode.
struct ModeCase {
    double from;
    double to;
    bool rational;
    int step;
    int phases;
};

TEST(FracInterpolator, ReducesWholeRatiosToPhasesAndFallsBackToContinuousPositions) {
    // Rational cases reduce by the greatest common divisor: 88200/48000 by 600 gives step 147 and
    // 80 phases, and 670/15000 by 10 gives 67 and 1500. 610/15010 would need 1501 phases and falls
    // back, as do 47999 and a non-whole rate.
    const ModeCase cases[] = {
        {88200, 48000, true, 147, 80},   {44100, 32000, true, 441, 320}, {22050, 32000, true, 441, 640},
        {670, 15000, true, 67, 1500},    {610, 15010, false, 0, 0},      // 1501 phases: too many
        {44100, 47999, false, 0, 0},     {44100.5, 48000, false, 0, 0},
    };
    for (const auto& c : cases) {
        rsmp::DspFracInterpolator f(c.from, c.to, 136.45, false, 0.0);
        EXPECT_EQ(f.isRational(), c.rational) << c.from << " -> " << c.to;
        if (c.rational) {
            EXPECT_EQ(f.sourceStep(), c.step);
            EXPECT_EQ(f.phaseCount(), c.phases);
        } else {
            // Continuous mode uses a bank of 180 positions.
            EXPECT_EQ(f.bank()->positionCount, 180);
        }
    }
}

TEST(FracInterpolator, RatesThatAreNotPositiveAndFiniteAreRefused) {
    // Zero, negative, NaN and infinite rates all throw.
    const double bad[][2] = {{0, 48000}, {44100, 0}, {-1, 48000}, {NAN, 48000}, {44100, INFINITY}};
    for (const auto& b : bad) EXPECT_THROW(rsmp::DspFracInterpolator(b[0], b[1], 136.45, false, 0.0), std::invalid_argument);
}

TEST(FracInterpolator, BankClassFollowsTheAttenuation) {
    // The filter length depends on the attenuation and the fourth argument; 139.7379 still gives
    // 18, so that bound is not exceeded at equality.
    EXPECT_EQ(rsmp::DspFracInterpolator(88200, 48000, 136.45, false, 0.0).filterLength(), 18);
    EXPECT_EQ(rsmp::DspFracInterpolator(88200, 48000, 136.45, true, 0.0).filterLength(), 14);
    EXPECT_EQ(rsmp::DspFracInterpolator(88200, 48000, 139.7379, false, 0.0).filterLength(), 18);  // not exceeded
    EXPECT_EQ(rsmp::DspFracInterpolator(88200, 48000, 1000.0, false, 0.0).filterLength(), 30);
    EXPECT_EQ(rsmp::DspFracInterpolator(88200, 48000, 1.0, true, 0.0).filterLength(), 6);
}

TEST(FracFilterBank, EveryRowIsNormalisedToUnitGain) {
    rsmp::DspFracInterpolator rational(88200, 48000, 136.45, false, 0.0);
    rsmp::DspFracInterpolator continuous(44100, 47999, 136.45, false, 0.0);
    for (const rsmp::FracFilterBank* b : {rational.bank(), continuous.bank()}) {
        for (int r = 0; r < b->positionCount; ++r) {
            double sum = 0.0;
            // Each row must sum to 1 so a constant passes unchanged.
            for (int k = 0; k < b->filterLength; ++k) sum += b->row(r)[k];
            ASSERT_NEAR(sum, 1.0, 1e-12) << r;
        }
    }
}

// Peak error against the ideal tone 0.5 sin(2 pi hz t) at the output times, in dB of the amplitude, after the
// filter has settled.
double interpolationErrorDb(double from, double to, double hz, double q) {
    // The input tone is shifted by q input samples, i - q, so the ideal output below carries the
    // same delay.
    rsmp::DspFracInterpolator f(from, to, 136.45, false, q);
    const int total = 6000;
    std::vector<double> x(total), y, buf(16384);
    for (int i = 0; i < total; ++i) x[i] = 0.5 * std::sin(2 * kPi * hz * (i - q) / from);
    for (int pos = 0; pos < total; pos += 700) {
        double* o = buf.data();
        const int n = f.process(x.data() + pos, std::min(700, total - pos), o);
        EXPECT_LE(n, f.maxOutputLength(std::min(700, total - pos)));
        y.insert(y.end(), o, o + n);
    }
    // Whole samples of delay were skipped, so the ideal tone is evaluated at m - residual.
    const double residual = f.fractionalLatency();  // output delay still owed to the next stage
    double worst = 0.0;
    // The first 100 outputs are skipped while the filter settles.
    for (std::size_t m = 100; m < y.size(); ++m)
        worst = std::max(worst, std::fabs(y[m] - 0.5 * std::sin(2 * kPi * hz * (m - residual) / to)));
    EXPECT_GT(y.size(), 4000u * to / from);
    // For example, a worst error of 2.8e-7 against amplitude 0.5 gives about -125 dB.
    return 20.0 * std::log10(worst / 0.5);
}

TEST(FracInterpolator, InterpolatesPassBandTonesAtTheRightTimesInBothModes) {
    EXPECT_LE(interpolationErrorDb(88200, 48000, 0.2 * 88200, 0.0), -125.0);
    EXPECT_LE(interpolationErrorDb(88200, 48000, 0.2 * 88200, 2.3), -125.0);
    EXPECT_LE(interpolationErrorDb(44100, 47999, 0.2 * 44100, 0.0), -125.0);
    EXPECT_LE(interpolationErrorDb(44100, 47999, 0.25 * 44100, 1.6), -125.0);
}

TEST(FracInterpolator, TheWholeLatencyInSamplesIsSkippedAtTheStart) {
    // The two latencies differ by exactly three whole samples.
    rsmp::DspFracInterpolator delayed(88200, 48000, 136.45, false, 3.25);
    rsmp::DspFracInterpolator plain(88200, 48000, 136.45, false, 0.25);
    std::vector<double> x(3000), a(4000), b(4000);
    for (int i = 0; i < 3000; ++i) x[i] = std::sin(0.01 * i * i);
    double* oa = a.data();
    // The first three inputs are consumed as skipped latency and yield no output.
    EXPECT_EQ(delayed.process(x.data(), 3, oa), 0);
    const int na = delayed.process(x.data() + 3, 2997, oa);
    double* ob = b.data();
    const int nb = plain.process(x.data() + 3, 2997, ob);
    ASSERT_EQ(na, nb);
    // Bit-for-bit equality shows the skip only discards input and changes nothing else.
    for (int i = 0; i < na; ++i) ASSERT_EQ(oa[i], ob[i]);
}

TEST(FracFilterBankCache, RationalBanksAreTrimmedOnlyWhenUnreferenced) {
    rsmp::CriticalSection lock;
    rsmp::FracFilterBankCache cache(lock);
    rsmp::FracFilterBank* oldest = cache.acquire(2, 1, 2, 136.45, false, false);
    // Acquires differ only in the first argument; together with the held oldest they fill the
    // cache to kTrimThreshold, 12 banks.
    for (int p = 3; p < 2 + rsmp::FracFilterBankCache::kTrimThreshold; ++p)
        cache.release(cache.acquire(p, 1, 2, 136.45, false, false));
    ASSERT_EQ(cache.rationalCount(), 12);
    cache.release(cache.acquire(100, 1, 2, 136.45, false, false));
    EXPECT_EQ(cache.rationalCount(), 13);  // the oldest is held, so nothing was dropped
    EXPECT_EQ(cache.acquire(2, 1, 2, 136.45, false, false), oldest);
    EXPECT_EQ(oldest->refCount, 2);
    // The oldest is held twice, so this miss drops an unreferenced bank instead and the count
    // stays at 13.
    cache.release(cache.acquire(101, 1, 2, 136.45, false, false));
    EXPECT_EQ(cache.rationalCount(), 13);  // an unreferenced one made room
    // Equal keys by class: any attenuation of the same class shares the bank.
    EXPECT_EQ(cache.acquire(2, 1, 2, 130.0, false, false), oldest);
    rsmp::FracFilterBank* c1 = cache.acquire(0, 3, 8, 136.45, false, true);
    // With the last flag set, 136.0 and 136.45 also share one bank.
    EXPECT_EQ(cache.acquire(0, 3, 8, 136.0, false, true), c1);
    EXPECT_EQ(cache.rationalCount(), 13);
}

}  // namespace
