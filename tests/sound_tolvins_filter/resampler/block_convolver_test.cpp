/*
 * Compares rsmp::DspBlockConvolver with a direct time-domain reference. Each parameterised case
 * designs the same kernel with designFirTaps and scales it to a gain of up. It then feeds random
 * samples in random-length calls and checks every output against zero-stuffed input convolved with
 * the centred kernel and sampled every down steps. Two further tests check the rounding of
 * maxOutputLength. They also check that refused factor pairs throw and leave the filter's
 * reference count unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "resampler/dsp_block_convolver.h"
#include "resampler/fir_filter.h"

namespace {

// Output rate equals the input rate times up divided by down.
struct Factors {
    int up;
    int down;
};

class BlockConvolver : public ::testing::TestWithParam<Factors> {};

// Filtering, upsampling and downsampling in the frequency domain equal zero-stuffing, direct convolution with
// the centred kernel and decimation, with the filter's delay consumed, whatever the call lengths. (Decimation by
// a power of two drops the aliases of the stop band instead of folding them in; a deep stop band keeps that
// below the comparison's tolerance.)
TEST_P(BlockConvolver, EqualsZeroStuffingDirectFilteringAndDecimation) {
    const auto [up, down] = GetParam();
    // Cutting off at 1/max(up, down) removes both the images from upsampling and the aliases from
    // downsampling; for 3/2 the cut-off is 1/3.
    const double cutoff = 1.0 / std::max(up, down), tb = 15.0, att = 200.0;
    rsmp::FirFilter* f = rsmp::FirFilterCache::shared().acquire(cutoff, tb, att, 0, up);
    rsmp::DspBlockConvolver conv(f, up, down, 0.0, true);

    std::vector<double> h = rsmp::designFirTaps(cutoff, tb, att);
    double sum = 0.0;
    for (double v : h) sum += v;
    // Scales the DC gain to up, because zero-stuffing leaves only one sample in up nonzero; gain
    // up restores the amplitude, as the cached filter does with its gain argument.
    for (double& v : h) v *= up / sum;
    // Index of the centre tap, used below to cancel the kernel's delay.
    const int c = static_cast<int>(h.size()) / 2;

    // The seed comes from the factors, so each case is reproducible but different; 3/2 seeds 32.
    std::mt19937 rng(up * 10 + down);
    std::uniform_real_distribution<double> val(-1.0, 1.0);
    std::uniform_int_distribution<int> len(1, 700);
    const int total = 12000;
    std::vector<double> x(total);
    for (double& v : x) v = val(rng);

    // Calls take at most 700 samples, and the largest factor 3/1 yields about 2100 outputs per
    // call, well within 4000.
    std::vector<double> y, buf(4000);
    for (int pos = 0; pos < total;) {
        const int n = std::min(total - pos, len(rng));
        double* o = buf.data();
        const int got = conv.process(x.data() + pos, n, o);
        // Callers size their buffers by maxOutputLength, so no call may exceed it.
        ASSERT_LE(got, conv.maxOutputLength(n));
        y.insert(y.end(), o, o + got);
        pos += n;
    }
    // Zero-stuffed input at the high rate: for up 3, k 6 gives x[2], k 7 gives 0, and anything
    // outside the signal is 0.
    auto z = [&](long k) { return (k < 0 || k % up != 0 || k / up >= total) ? 0.0 : x[static_cast<std::size_t>(k / up)]; };
    // Requires at least half the expected output, so the comparison below cannot pass on a nearly
    // empty y.
    ASSERT_GT(y.size(), static_cast<std::size_t>(total * up / down / 2));
    const double tolerance = (down == 2 || down == 4) ? 1e-10 : 1e-12;
    for (std::size_t m = 0; m < y.size(); ++m) {
        double ref = 0.0;
        // Output m sits at high-rate position m * down; shifting by c centres the kernel there, so
        // the filter's delay is consumed.
        const long centre = static_cast<long>(m) * down;
        for (int j = 0; j < static_cast<int>(h.size()); ++j) ref += h[j] * z(centre + c - j);
        ASSERT_NEAR(y[m], ref, tolerance) << up << "/" << down << " at " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(FactorPairs, BlockConvolver,
                         ::testing::Values(Factors{1, 1}, Factors{2, 1}, Factors{3, 1}, Factors{1, 2}, Factors{1, 3},
                                           Factors{2, 3}, Factors{3, 2}, Factors{3, 4}),
                         [](const auto& info) {
                             // Gives instance names such as up3_down2.
                             return "up" + std::to_string(info.param.up) + "_down" + std::to_string(info.param.down);
                         });

TEST(BlockConvolverLimits, MaxOutputLengthRoundsUp) {
    rsmp::FirFilter* a = rsmp::FirFilterCache::shared().acquire(1.0 / 3, 2.0, 136.45, 0, 3);
    rsmp::DspBlockConvolver up3down2(a, 3, 2, 0.0, true);
    // 1024 * 3 / 2 is exactly 1536.
    EXPECT_EQ(up3down2.maxOutputLength(1024), 1536);
    rsmp::FirFilter* b = rsmp::FirFilterCache::shared().acquire(1.0 / 3, 2.0, 136.45, 0, 1);
    rsmp::DspBlockConvolver down3(b, 1, 3, 0.0, true);
    // 1024 / 3 is 341.33, rounded up to 342.
    EXPECT_EQ(down3.maxOutputLength(1024), 342);
}

TEST(BlockConvolverLimits, UnsupportedFactorsAreRefusedAndLeaveTheFilterReferenceWithTheCaller) {
    rsmp::FirFilter* f = rsmp::FirFilterCache::shared().acquire(0.25, 15.0, 60.0, 0, 1);
    // A throwing constructor must neither take nor drop a reference; the count is compared after
    // the loop.
    const int refs = f->refCount;
    const Factors bad[] = {{0, 1}, {1, 0}, {2, 2}, {4, 2}, {-1, 3}};
    for (const auto& b : bad) EXPECT_THROW(rsmp::DspBlockConvolver(f, b.up, b.down, 0.0, true), std::invalid_argument);
    EXPECT_EQ(f->refCount, refs);
    // Balances the acquire above.
    rsmp::FirFilterCache::shared().release(f);
}

}  // namespace
