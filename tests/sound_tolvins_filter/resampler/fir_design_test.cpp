/*
 * Tests designFirTaps and the Kaiser window it builds on. The checks cover the window's
 * normalisation constant and end values, and the kernel lengths and transform sizes of fixed
 * requests. They also measure the stop band, pass band and half-power point, the attenuation a
 * calibrated design reaches and fixed entries of the correction tables. A last test checks that
 * out-of-range requests are refused. Frequencies go to the response.h helpers in radians per
 * sample, with pi at Nyquist.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "resampler/fir_correction_tables.h"
#include "resampler/fir_design.h"
#include "resampler/fir_filter.h"
#include "response.h"

namespace {

using rsmp::test::kPi;

TEST(FirDesign, KaiserNormalisationMatchesTheBesselApproximation) {
    // The stored constant must agree with the reciprocal of besselI0 at the same argument to
    // within a relative 1e-15.
    EXPECT_NEAR(1.0 / rsmp::besselI0(125.0), rsmp::kDesignKaiserInvI0, 1e-15 * rsmp::kDesignKaiserInvI0);
    // The window is 1 at its centre and 0 at its edge and beyond it.
    EXPECT_DOUBLE_EQ(rsmp::kaiserWindowValue(0.0), 1.0);
    EXPECT_EQ(rsmp::kaiserWindowValue(1.0), 0.0);
    EXPECT_EQ(rsmp::kaiserWindowValue(1.5), 0.0);
}

struct DesignCase {
    double cutoff;
    double transitionBand;
    int taps;
    int fftLength;
};

TEST(FirDesign, DecoderRequestsGiveTheKnownKernelAndTransformSizes) {
    const DesignCase cases[] = {
        {1.0 / 2, 2.0, 1081, 4096}, {1.0 / 3, 2.0, 1621, 4096}, {1.0 / 4, 2.0, 2163, 8192}, {1.0 / 2, 15.68, 139, 512}};
    for (const auto& c : cases) {
        rsmp::FirDesign d;
        const std::vector<double> h = rsmp::designFirTaps(c.cutoff, c.transitionBand, 136.45, &d);
        EXPECT_EQ(static_cast<int>(h.size()), c.taps) << c.cutoff << " " << c.transitionBand;
        // The transform length is 2 << blockBits, so blockBits 11 gives 4096.
        EXPECT_EQ(2 << d.blockBits, c.fftLength) << c.cutoff << " " << c.transitionBand;
    }
    rsmp::FirDesign d;
    rsmp::designFirTaps(0.5, 2.0, 136.45, &d);
    EXPECT_EQ(d.designClass, 3);
    EXPECT_EQ(rsmp::firCorrectionIndex(rsmp::firDesignOffset(3, 136.45) - 136.45), 131);
    EXPECT_NEAR(d.windowPower, 0.118092, 1e-6);
    EXPECT_NEAR(d.lengthFactor, 1081.311, 1e-3);
}

TEST(FirDesign, DecoderKernelMeetsStopBandPassBandAndHalfPowerPromises) {
    for (double f : {1.0 / 2, 1.0 / 3}) {
        const double t = 0.02, att = 136.45;
        // The transition band is passed in percent: 100 * 0.02 gives 2.0, as in the table above.
        const std::vector<double> h = rsmp::designFirTaps(f, 100 * t, att);
        // Past the cut-off up to Nyquist, the peak may sit at most 0.02 dB above minus the
        // requested attenuation.
        EXPECT_LE(rsmp::test::toDb(rsmp::test::peakMagnitude(h, f * kPi, kPi, 8)), -att + 0.02) << f;
        double dc = 0.0;
        for (double v : h) dc += v;
        double passWorst = 0.0;
        // Samples 401 points of the pass band up to (1 - 2t) f pi, normalised by the DC sum; the
        // ripple must stay below the stop-band level 10^(-att/20).
        for (int i = 0; i <= 400; ++i)
            passWorst = std::max(passWorst, std::fabs(rsmp::test::zeroPhase(h, (1 - 2 * t) * f * kPi * i / 400, dc) - 1));
        EXPECT_LE(passWorst, std::pow(10.0, -att / 20)) << f;
        // -3 dB point by bisection on the falling edge.
        double lo = (1 - 2 * t) * f * kPi, hi = f * kPi;
        for (int it = 0; it < 60; ++it) {
            const double mid = 0.5 * (lo + hi);
            // Sixty halvings shrink the interval far below the 0.001 f tolerance.
            if (std::fabs(rsmp::test::zeroPhase(h, mid, dc)) > std::sqrt(0.5)) lo = mid; else hi = mid;
        }
        EXPECT_NEAR(lo / kPi, (1 - t) * f, 0.001 * f) << f;
    }
}

struct AttenuationCase {
    double transitionBand;
    double attenuation;
};

// The calibrated design reaches the requested attenuation over the whole stop band within 2 dB above it, across
// the calibration range, for narrow and medium transition bands. Wide bands (short kernels, where one tap more
// or less moves the attenuation by decibels and the correction range cannot follow the curve fits at the top
// of the range) stay within 2.5 dB either way.
TEST(FirDesign, CalibratedKernelsReachTheRequestedStopBandAttenuation) {
    const AttenuationCase cases[] = {
        {2.0, 50}, {2.0, 75}, {2.0, 100}, {2.0, 125}, {2.0, 150}, {2.0, 180}, {2.0, 210}, {2.0, 225},
        {15.0, 50}, {15.0, 90}, {15.0, 136.45}, {15.0, 170}, {15.0, 220},
        {30.0, 50}, {30.0, 90}, {30.0, 136.45}, {30.0, 170}, {30.0, 183}, {30.0, 220},
    };
    for (const auto& c : cases) {
        const std::vector<double> h = rsmp::designFirTaps(0.5, c.transitionBand, c.attenuation);
        const double reached = -rsmp::test::toDb(rsmp::test::peakMagnitude(h, 0.5 * kPi, kPi, 6));
        // Transition bands of 25 percent and wider get the looser 2.5 dB bound on both sides.
        const bool wide = c.transitionBand >= 25.0;
        EXPECT_GE(reached, c.attenuation - (wide ? 2.5 : 0.02)) << c.transitionBand << " % " << c.attenuation << " dB";
        EXPECT_LE(reached, c.attenuation + (wide ? 2.5 : 2.0)) << c.transitionBand << " % " << c.attenuation << " dB";
    }
}

TEST(FirDesign, CorrectionTablesKeepTheAnchorEntries) {
    // Checks the first six entries and indices 125 to 134 of each of the three tables.
    const int anchorIndex[] = {0, 1, 2, 3, 4, 5, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134};
    const int anchors[3][16] = {
        {-127, -127, -125, -125, -122, -119, 50, 47, 47, 50, 48, 46, 42, 38, 35, 31},
        {-113, -118, -122, -125, -126, -97, 68, 62, 61, 61, 59, 59, 57, 57, 55, 52},
        {-15, -17, -20, -20, -20, -21, 95, 89, 84, 78, 72, 66, 60, 52, 44, 37},
    };
    for (int cls = 0; cls < 3; ++cls)
        for (int k = 0; k < 16; ++k) EXPECT_EQ(rsmp::kFirCorrectionTables[cls][anchorIndex[k]], anchors[cls][k]);
}

TEST(FirDesign, RequestsOutsideTheFittedRangeAreRefused) {
    const double bad[][3] = {{0.5, 2.0, 24.0}, {0.5, 2.0, 10.0}, {0.5, 0.0, 136.45}, {0.5, -1.0, 136.45},
                             {0.5, 2.0, NAN},  {0.0, 2.0, 136.45}, {1.5, 2.0, 136.45}, {0.5, INFINITY, 136.45}};
    // Each row is cut-off, transition band and attenuation: attenuation below 25 dB, a band that
    // is zero, negative or infinite, NaN, and cut-offs of 0 or above 1 all throw.
    for (const auto& b : bad) EXPECT_THROW(rsmp::designFirTaps(b[0], b[1], b[2]), std::invalid_argument);
    // 25 dB is still accepted, and the kernel has odd length, so it has a single centre tap.
    EXPECT_EQ(rsmp::designFirTaps(0.5, 2.0, 25.0).size() % 2, 1u);
}

}  // namespace
