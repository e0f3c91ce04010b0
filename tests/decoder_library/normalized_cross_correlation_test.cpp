/*
 * Tests normalizedCrossCorrelation, which slides a reference over a sequence inside an N-point
 * block and returns N normalised values. Output index k is where the reference's last element lies
 * on the sequence. It also tests isCorrelationSize, which checks the admissible block lengths.
 * TimeFilter is checked as an N-point circular convolution, including after a resize. padWithZeros
 * is checked to only ever lengthen.
 */
#include "correlation/normalized_cross_correlation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "correlation/fast_conv.h"

namespace kestrum {
namespace {

// A fixed seed makes the ±1 chips repeat exactly from run to run.
std::vector<float> randomChips(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<float> v(n);
    for (float& x : v) x = (rng() & 1u) ? 1.0f : -1.0f;
    return v;
}

std::vector<float> noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

TEST(NormalizedCrossCorrelation, ZeroLagOfACodeWithItselfIsOneAndWithItsNegationMinusOne) {
    const std::vector<float> code = randomChips(35, 1);
    std::vector<float> negated = code;
    for (float& x : negated) x = -x;
    const std::vector<float> same = normalizedCrossCorrelation(code, code, 96);
    ASSERT_EQ(same.size(), 96u);
    // Zero lag is index 34, the reference length 35 minus one, where the whole code lies on
    // itself.
    EXPECT_NEAR(same[34], 1.0f, 1e-5f);
    EXPECT_NEAR(normalizedCrossCorrelation(negated, code, 96)[34], -1.0f, 1e-5f);
}

TEST(NormalizedCrossCorrelation, EmbeddedReferencePeaksWhereItEndsForEveryBlockLength) {
    struct Case {
        size_t sequence;
        size_t reference;
        uint64_t N;
        size_t offset;
    };
    // The block lengths 96, 960 and 3840 are all admissible sizes and at least as long as their
    // sequences.
    for (const Case c : {Case{60, 35, 96, 20}, Case{400, 280, 480 * 2, 77}, Case{1875, 280, 3840, 1234}}) {
        std::vector<float> seq = noise(c.sequence, 2);
        const std::vector<float> ref = randomChips(c.reference, 3);
        std::copy(ref.begin(), ref.end(), seq.begin() + static_cast<std::ptrdiff_t>(c.offset));
        const std::vector<float> r = normalizedCrossCorrelation(seq, ref, c.N);
        ASSERT_EQ(r.size(), c.N);
        // The reference's last chip lands at offset + length - 1, e.g. 20 + 35 - 1 = 54 in the
        // first case.
        const size_t peak = c.offset + c.reference - 1;
        EXPECT_NEAR(r[peak], 1.0f, 1e-4f) << c.N;
        // Only lags from reference length - 1 up to the sequence end are checked, because there
        // the reference lies wholly on the sequence.
        for (size_t k = c.reference - 1; k < c.sequence; ++k) {
            if (k != peak) {
                EXPECT_LT(r[k], 0.9f) << c.N << " @" << k;
            }
        }
    }
}

TEST(NormalizedCrossCorrelation, FullWindowsIgnoreOffsetAndPositiveScale) {
    const std::vector<float> seq = noise(200, 4);
    const std::vector<float> ref = noise(35, 5);
    std::vector<float> shifted = seq;
    for (float& x : shifted) x = 3.0f * x + 7.0f;
    std::vector<float> refShifted = ref;
    for (float& x : refShifted) x = 0.5f * x - 2.0f;
    const auto a = normalizedCrossCorrelation(seq, ref, 256);
    const auto b = normalizedCrossCorrelation(shifted, refShifted, 256);
    // From k = 34 on the window is full, so affine changes with positive scale (3x+7 on the
    // sequence, 0.5x-2 on the reference) leave the values within 1e-3.
    for (size_t k = 34; k < 200; ++k) EXPECT_NEAR(a[k], b[k], 1e-3f) << k;
}

TEST(NormalizedCrossCorrelation, EmptySequenceAndBrokenPreconditionsGiveZeros) {
    const std::vector<float> ref = randomChips(35, 6);
    struct Case {
        const char* name;
        std::vector<float> seq;
        std::vector<float> ref;
        uint64_t N;
    };
    // 100 is not a multiple of 32. 224 is 32 × 7, a multiple with a factor other than 2, 3 or 5. A
    // sequence of 100 does not fit in N = 96. Each case must still return N zeros rather than
    // fail.
    const Case cases[] = {
        {"empty sequence", {}, ref, 96},
        {"empty reference", randomChips(10, 7), {}, 96},
        {"sequence longer than N", randomChips(100, 7), ref, 96},
        {"not an FFT length", randomChips(10, 7), ref, 100},
        {"prime factor 7", randomChips(10, 7), ref, 32 * 7},
    };
    for (const Case& c : cases) {
        const auto r = normalizedCrossCorrelation(c.seq, c.ref, c.N);
        EXPECT_EQ(r, std::vector<float>(c.N, 0.0f)) << c.name;
    }
}

TEST(CorrelationSize, AcceptsMultiplesOf32WithFactors2And3And5Only) {
    // 96 = 32×3, 160 = 32×5, 480 = 32×15 and 3840 = 32×120 pass. 16 and 48 are not multiples of
    // 32, and 224 = 32×7 and 352 = 32×11 bring other primes.
    for (uint64_t n : {32u, 64u, 96u, 160u, 480u, 3840u, 1024u}) EXPECT_TRUE(isCorrelationSize(n)) << n;
    for (uint64_t n : {0u, 16u, 48u, 100u, 224u, 352u}) EXPECT_FALSE(isCorrelationSize(n)) << n;
}

// filter computes out[k] = sum of a[j]·b[(k−j) mod N], so an impulse at m shifts b by m with
// wrap-around. For N = 96 and m = 1, out[0] is b[95].
TEST(TimeFilter, ConvolvingWithAnImpulseRotatesTheBlock) {
    for (uint64_t N : {96u, 480u, 1024u}) {
        tolv::util::fft::TimeFilter conv(N);
        const std::vector<float> b = noise(N, 8);
        for (size_t m : {size_t{0}, size_t{1}, size_t{N / 3}}) {
            std::vector<float> impulse(N, 0.0f);
            impulse[m] = 1.0f;
            std::vector<float> out(N);
            conv.filter(impulse.data(), b.data(), out.data());
            for (size_t k = 0; k < N; ++k) ASSERT_NEAR(out[k], b[(k + N - m) % N], 1e-5f) << N << " m " << m;
        }
    }
}

// A TimeFilter built for 64 and resized to 96 is compared against the direct O(N²) circular sum,
// accumulated in double.
TEST(TimeFilter, ResizingKeepsConvolvingCorrectly) {
    tolv::util::fft::TimeFilter conv(64);
    conv.setSize(96);
    EXPECT_EQ(conv.getSize(), 96u);
    const std::vector<float> a = noise(96, 9);
    const std::vector<float> b = noise(96, 10);
    std::vector<float> out(96);
    conv.filter(a.data(), b.data(), out.data());
    for (size_t k = 0; k < 96; ++k) {
        double expected = 0.0;
        for (size_t j = 0; j < 96; ++j) expected += static_cast<double>(a[j]) * b[(k + 96 - j) % 96];
        EXPECT_NEAR(out[k], expected, 1e-3) << k;
    }
}

TEST(PadWithZeros, GrowsToTheLengthAndLeavesLongerVectorsAlone) {
    std::vector<float> v = {1, 2};
    // The length-4 target appends two zeros; the later target of 3 is shorter than the vector,
    // which stays at 4.
    padWithZeros(v, 4);
    EXPECT_EQ(v, (std::vector<float>{1, 2, 0, 0}));
    padWithZeros(v, 3);
    EXPECT_EQ(v.size(), 4u);
}

}  // namespace
}  // namespace kestrum
