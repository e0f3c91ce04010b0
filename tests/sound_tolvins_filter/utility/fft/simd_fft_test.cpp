/*
 * Exercises SimdFft through its public calls and checks each result against double-precision
 * references from fft_reference.h or a direct circular convolution. realFFT writes a packed
 * spectrum of N floats. normalizeOrder expands that spectrum to 2N interleaved real and imaginary
 * values, one pair per bin, and reverseOrder packs it back bit for bit. multiplyComplexVector and
 * iRealFFT take the packed form. iRealFFT does not scale its output, so a forward pass followed by
 * a backward pass returns N times the input. The length set by setSize is object state that every
 * later call uses.
 */
#include "utility/fft/simd_fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "fft_reference.h"

namespace tolv::util::fft {
namespace {

using test::cd;

// Checked at compile time, so making SimdFft copyable breaks the build instead of a test.
static_assert(!std::is_copy_constructible_v<SimdFft> && !std::is_copy_assignable_v<SimdFft>,
              "a SimdFft owns its plan and buffers");

// The reference helpers produce doubles, while SimdFft takes floats, so each signal is narrowed
// once here.
std::vector<float> toFloat(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// This is an O(N²) reference accumulated in double so that it is more precise than the result it
// checks. The index wraps modulo n; with n = 4, i = 3 and j = 2 add into y[1]. b must hold at
// least a.size() values.
std::vector<double> circularConvolution(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = a.size();
    std::vector<double> y(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) y[(i + j) % n] += static_cast<double>(a[i]) * b[j];
    return y;
}

TEST(SimdFft, StartsAtLength1024AndRaisesSmallRequestsTo32) {
    SimdFft fft;
    EXPECT_EQ(fft.getSize(), 1024u);
    // Requests 0, 1 and 31 all become 32, while 96 and 1024 are kept as given. The repeated 1024
    // checks that setting the current length again changes nothing.
    const std::pair<size_t, size_t> cases[] = {{0, 32}, {1, 32}, {31, 32}, {96, 96}, {1024, 1024}, {1024, 1024}};
    for (const auto& [request, expected] : cases) {
        fft.setSize(request);
        EXPECT_EQ(fft.getSize(), expected) << "request " << request;
        // the plan really has that length: forward then backward gives N times the signal
        std::vector<float> x(expected, 0.0f), s(expected), back(expected);
        // The impulse sits away from index 0, for example at 10 when N = 32, so a plan that only
        // handles DC cannot pass.
        x[expected / 3] = 1.0f;
        fft.realFFT(x.data(), s.data());
        fft.iRealFFT(s.data(), back.data());
        // Because the backward pass is unscaled, the impulse comes back with height N, for example
        // 32.0.
        EXPECT_NEAR(back[expected / 3], static_cast<float>(expected), 1e-3);
    }
}

TEST(SimdFft, RefusesUnsupportedLengthsAndKeepsItsPreviousPlan) {
    SimdFft fft;
    fft.setSize(64);
    for (size_t bad : {size_t{33}, size_t{40}, size_t{100}, size_t{224}, size_t{1000}}) {
        // Each refused length must throw std::invalid_argument and keep the length at 64.
        EXPECT_THROW(fft.setSize(bad), std::invalid_argument) << bad;
        EXPECT_EQ(fft.getSize(), 64u);
    }
    std::vector<float> x(64, 1.0f), s(64), full(128);
    fft.realFFT(x.data(), s.data());
    fft.normalizeOrder(s.data(), full.data());
    // An all-ones input to a 64-point plan puts 64 in bin 0, which shows that the old plan is
    // still the one in use.
    EXPECT_NEAR(full[0], 64.0f, 1e-4);
}

TEST(SimdFft, ForwardAndBackwardMatchTheNaiveDftThroughTheFullSpectrum) {
    SimdFft fft;
    // The list includes lengths that are not powers of two (96, 160, 480 and 3840) beside the
    // power-of-two ones.
    for (int n : {32, 64, 96, 160, 480, 1024, 2048, 3840}) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        fft.setSize(n);
        const std::vector<float> x = toFloat(test::randomSignal(n, 11));
        std::vector<cd> xc(x.begin(), x.end());
        // The sign −1 selects the forward-transform convention that realFFT is expected to follow.
        const std::vector<cd> want = test::naiveDft(xc, -1);
        std::vector<float> s(n), full(2 * n), back(n), s2(n);
        fft.realFFT(x.data(), s.data());
        fft.normalizeOrder(s.data(), full.data());
        std::vector<cd> got(n);
        for (int k = 0; k < n; ++k) got[k] = cd(full[2 * k], full[2 * k + 1]);
        EXPECT_LT(test::relativeError(got, want), 1e-5);

        // Packing the full spectrum back must give exactly the same floats that realFFT wrote,
        // which is why EXPECT_EQ is used here and not a tolerance.
        fft.reverseOrder(full.data(), s2.data());
        EXPECT_EQ(s2, s);
        fft.iRealFFT(s.data(), back.data());
        std::vector<double> nx(x.begin(), x.end());
        // The expected output is scaled by n because iRealFFT leaves out the 1/N factor.
        for (double& v : nx) v *= n;
        EXPECT_LT(test::relativeError(back, nx), 1e-5);
    }
}

TEST(SimdFft, ImpulsesGiveUnitAndRotatingSpectraWithZeroImaginaryPartsAtTheRealBins) {
    const size_t n = 64;
    SimdFft fft;
    fft.setSize(n);
    for (size_t at : {size_t{0}, size_t{1}}) {
        // full is prefilled with 99, so any entry that normalizeOrder fails to write shows up as a
        // mismatch.
        std::vector<float> x(n, 0.0f), s(n), full(2 * n, 99.0f);
        x[at] = 1.0f;
        fft.realFFT(x.data(), s.data());
        fft.normalizeOrder(s.data(), full.data());
        // full[1] is the imaginary part of DC, and full[n + 1] is the imaginary part of bin n/2,
        // since 2·(n/2)+1 = n+1 (65 for n = 64). Both must be exactly zero.
        EXPECT_EQ(full[1], 0.0f);
        EXPECT_EQ(full[n + 1], 0.0f);
        for (size_t k = 0; k < n; ++k) {
            // An impulse at position at has bin k equal to e^(−2πi·k·at/n). For example, at = 1, k
            // = 16 and n = 64 give π/2, which is (0, −1).
            const double a = 2.0 * 3.14159265358979323846 * static_cast<double>(k * at) / n;
            EXPECT_NEAR(full[2 * k], std::cos(a), 1e-6) << "impulse at " << at << ", bin " << k;
            EXPECT_NEAR(full[2 * k + 1], -std::sin(a), 1e-6) << "impulse at " << at << ", bin " << k;
        }
    }
}

TEST(SimdFft, SpectrumProductGivesTheCircularConvolutionAndAUnitImpulseGivesTheSignalBack) {
    const size_t n = 96;
    SimdFft fft;
    fft.setSize(n);
    const std::vector<float> a = toFloat(test::randomSignal(n, 12)), b = toFloat(test::randomSignal(n, 13));
    std::vector<float> impulse(n, 0.0f);
    impulse[0] = 1.0f;
    // The second pass uses a unit impulse, so the convolution must give back a itself.
    for (const std::vector<float>* other : std::initializer_list<const std::vector<float>*>{&b, &impulse}) {
        std::vector<float> fa(n), fb(n), prod(n), y(n);
        fft.realFFT(a.data(), fa.data());
        fft.realFFT(other->data(), fb.data());
        fft.multiplyComplexVector(fa.data(), fb.data(), prod.data());
        fft.iRealFFT(prod.data(), y.data());
        EXPECT_LT(test::relativeError(y, circularConvolution(a, *other)), 1e-5);
    }
}

TEST(SimdFft, FastConvolutionsWriteTheSecondHalfOfTheCircularConvolutionAndNothingMore) {
    const size_t n = 256, h = n / 2;
    SimdFft fft;
    fft.setSize(n);
    const std::vector<float> x = toFloat(test::randomSignal(n, 14));
    std::vector<float> filter(n, 0.0f);  // at most N/2 taps, zero-padded
    // Only the first N/2 taps are filled, which keeps the circular convolution's second half free
    // of wrap-around.
    for (size_t i = 0; i < h; ++i) filter[i] = static_cast<float>(test::randomSignal(h, 15)[i]);
    const std::vector<double> full = circularConvolution(x, filter);
    // With n = 256 and h = 128, the expected values are circular-convolution entries 128 to 255.
    // They land in y[0..127].
    const std::vector<double> want(full.begin() + h, full.end());

    // The sentinel 7.0 marks the second half, which both calls must leave untouched.
    std::vector<float> y1(n, 7.0f), y2(n, 7.0f), spectrum(n);
    fft.fastConv(x.data(), filter.data(), y1.data());
    fft.realFFT(filter.data(), spectrum.data());
    // The variant that takes a spectrum gets the filter already transformed by realFFT, and its
    // result must match fastConv.
    fft.fastConvFilterFreq(x.data(), spectrum.data(), y2.data());
    for (const std::vector<float>* y : {&y1, &y2}) {
        EXPECT_LT(test::relativeError(std::vector<float>(y->begin(), y->begin() + h), want), 1e-5);
        // ASSERT stops at the first overwritten index instead of reporting up to 128 failures.
        for (size_t i = h; i < n; ++i) ASSERT_EQ((*y)[i], 7.0f) << "index " << i;
    }
}

TEST(SimdFft, UnalignedAndInPlaceArgumentsGiveTheSameResultsAsAlignedSeparateOnes) {
    const size_t n = 160;
    SimdFft fft;
    fft.setSize(n);
    const std::vector<float> x = toFloat(test::randomSignal(n, 16));
    std::vector<float> s(n), back(n);
    fft.realFFT(x.data(), s.data());
    fft.iRealFFT(s.data(), back.data());
    // One extra float lets data()+1 point at a float that is off the vector alignment.
    std::vector<float> shifted(n + 1);  // data()+1 is off the vector alignment
    std::copy(x.begin(), x.end(), shifted.begin() + 1);
    // The same pointer is passed as input and output, which checks in-place use on the misaligned
    // address.
    fft.realFFT(shifted.data() + 1, shifted.data() + 1);
    // The comparison is exact, so the misaligned path must produce bit-identical results.
    EXPECT_TRUE(std::equal(s.begin(), s.end(), shifted.begin() + 1));
    fft.iRealFFT(shifted.data() + 1, shifted.data() + 1);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), shifted.begin() + 1));
}

TEST(SimdFft, MagnitudeInDecibelsLeavesItsOutputAsItWas) {
    SimdFft fft;
    const std::vector<float> in(1024, 1.0f);
    std::vector<float> mag = {1.0f, 2.0f};
    // mag starts with two marked values, and the assertion requires them to be left exactly as
    // given for this 1024-sample input on the default plan.
    fft.getRealMagnitudeDb(in, mag);
    EXPECT_EQ(mag, (std::vector<float>{1.0f, 2.0f}));
}

}  // namespace
}  // namespace tolv::util::fft
