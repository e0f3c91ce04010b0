// The C entry points of the double-precision kernel (native vector backend).
#include "resampler/sfft_double.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fft_reference.h"

namespace {

// Setups go back through sfft_double_destroy_setup, so a failed ASSERT leaving a loop does not
// leak them.
struct SetupDeleter {
    void operator()(SFFT_DoubleSetup* s) const { sfft_double_destroy_setup(s); }
};
using SetupPtr = std::unique_ptr<SFFT_DoubleSetup, SetupDeleter>;

// Memory from sfft_double_aligned_malloc is released with sfft_double_aligned_free, paired here
// through Buffer.
struct AlignedDeleter {
    void operator()(double* p) const { sfft_double_aligned_free(p); }
};
using Buffer = std::unique_ptr<double[], AlignedDeleter>;
// count is in doubles; the allocator takes bytes.
Buffer aligned(size_t count) { return Buffer(static_cast<double*>(sfft_double_aligned_malloc(count * sizeof(double)))); }

std::vector<int> roundTripSizes() {
    // 96 and 160 carry factors 3 and 5 besides the powers of two from 32 to 65536.
    std::vector<int> sizes = {96, 160};
    for (int n = 32; n <= (1 << 16); n *= 2) sizes.push_back(n);
    return sizes;
}

TEST(SfftDouble, ForwardThenBackwardGivesNTimesTheInputForRealAndComplexPlans) {
    for (sfft_transform_t kind : {SFFT_REAL, SFFT_COMPLEX}) {
        for (int n : roundTripSizes()) {
            SetupPtr s(sfft_double_new_setup(n, kind));
            ASSERT_NE(s, nullptr) << n;
            // A real plan takes n doubles; a complex plan takes n interleaved complex values, 2n
            // doubles.
            const size_t len = kind == SFFT_REAL ? n : 2 * n;
            const std::vector<double> x = tolv::test::randomSignal(len, 61);
            Buffer buf = aligned(len), work = aligned(len);
            std::vector<double> nx = x;
            // The transforms are unnormalised, so forward then backward returns n times the input.
            for (double& v : nx) v *= n;
            for (bool ordered : {true, false}) {
                // The round trip must hold both in the canonical order and in the kernel's
                // internal order.
                auto run = ordered ? sfft_double_transform_ordered : sfft_double_transform;
                std::memcpy(buf.get(), x.data(), len * sizeof(double));
                run(s.get(), buf.get(), buf.get(), work.get(), SFFT_FORWARD);
                run(s.get(), buf.get(), buf.get(), work.get(), SFFT_BACKWARD);
                EXPECT_LT(tolv::test::relativeError(std::vector<double>(buf.get(), buf.get() + len), nx), 1e-13)
                    << "N = " << n << " kind " << kind << (ordered ? " ordered" : " internal");
            }
        }
    }
}

// In the ordered real layout buf[0] is the DC bin, buf[1] the real bin at N/2, then real and
// imaginary pairs for bins 1 to N/2 - 1.
TEST(SfftDouble, CanonicalSpectraOfImpulseConstantAndAlternatingSignals) {
    const int n = 128;
    SetupPtr s(sfft_double_new_setup(n, SFFT_REAL));
    struct Case {
        const char* name;
        double (*sample)(int);
        double x0, xh, binRe;
    };
    const Case cases[] = {
        {"unit impulse", [](int t) { return t == 0 ? 1.0 : 0.0; }, 1, 1, 1},
        {"constant", [](int) { return 0.25; }, 32, 0, 0},
        {"alternating", [](int t) { return t % 2 == 0 ? 1.0 : -1.0; }, 0, 128, 0},
    };
    Buffer buf = aligned(n), work = aligned(n);
    for (const Case& c : cases) {
        for (int t = 0; t < n; ++t) buf[t] = c.sample(t);
        sfft_double_transform_ordered(s.get(), buf.get(), buf.get(), work.get(), SFFT_FORWARD);
        EXPECT_NEAR(buf[0], c.x0, 1e-12) << c.name;
        EXPECT_NEAR(buf[1], c.xh, 1e-12) << c.name;
        for (int k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(buf[2 * k], c.binRe, 1e-12) << c.name << " bin " << k;
            EXPECT_NEAR(buf[2 * k + 1], 0.0, 1e-12) << c.name << " bin " << k;
        }
    }
}

TEST(SfftDouble, InPlaceAndOutOfPlaceWithOrWithoutWorkBufferAgreeBitForBit) {
    for (sfft_transform_t kind : {SFFT_REAL, SFFT_COMPLEX}) {
        for (int n : {64, 96, 1 << 14}) {  // the last needs more scratch than the stack area allows
            SetupPtr s(sfft_double_new_setup(n, kind));
            const size_t len = kind == SFFT_REAL ? n : 2 * n;
            const std::vector<double> x = tolv::test::randomSignal(len, 62);
            for (sfft_direction_t dir : {SFFT_FORWARD, SFFT_BACKWARD}) {
                Buffer ref = aligned(len), work = aligned(len), inplace = aligned(len), other = aligned(len);
                // The out-of-place result with a caller's work buffer is the reference.
                sfft_double_transform_ordered(s.get(), x.data(), ref.get(), work.get(), dir);
                std::memcpy(inplace.get(), x.data(), len * sizeof(double));
                // A null work buffer makes the kernel find its own scratch; results must still
                // match exactly.
                sfft_double_transform_ordered(s.get(), inplace.get(), inplace.get(), nullptr, dir);
                sfft_double_transform_ordered(s.get(), x.data(), other.get(), nullptr, dir);
                for (size_t i = 0; i < len; ++i) {
                    ASSERT_EQ(inplace[i], ref[i]) << "N = " << n << " kind " << kind << " dir " << dir;
                    ASSERT_EQ(other[i], ref[i]) << "N = " << n << " kind " << kind << " dir " << dir;
                }
            }
        }
    }
}

TEST(SfftDouble, ReorderRoundTripIsExactAndConvolutionsMultiplyBinByBin) {
    const int n = 256;
    SetupPtr s(sfft_double_new_setup(n, SFFT_REAL));
    Buffer impulse = aligned(n), spec = aligned(n), work = aligned(n), ab = aligned(n), canon = aligned(n),
           back = aligned(n);
    for (int t = 0; t < n; ++t) impulse[t] = t == 0 ? 1.0 : 0.0;
    sfft_double_transform(s.get(), impulse.get(), spec.get(), work.get(), SFFT_FORWARD);
    sfft_double_zreorder(s.get(), spec.get(), canon.get(), SFFT_FORWARD);
    sfft_double_zreorder(s.get(), canon.get(), back.get(), SFFT_BACKWARD);
    // Reordering to canonical order and back must return the internal layout exactly.
    for (int i = 0; i < n; ++i) ASSERT_EQ(back[i], spec[i]) << i;

    // a = b = spectrum of a unit impulse, scaling 1/N: 1/N is added to every real part and to X(N/2)
    const std::vector<double> start = tolv::test::randomSignal(n, 63);
    std::memcpy(ab.get(), start.data(), n * sizeof(double));
    sfft_double_zconvolve_accumulate(s.get(), spec.get(), spec.get(), ab.get(), 1.0 / n);
    sfft_double_zreorder(s.get(), ab.get(), canon.get(), SFFT_FORWARD);
    // start is reordered the same way so both sides are compared in canonical order.
    sfft_double_zreorder(s.get(), start.data(), back.get(), SFFT_FORWARD);
    EXPECT_NEAR(canon[0], back[0] + 1.0 / n, 1e-15);
    EXPECT_NEAR(canon[1], back[1] + 1.0 / n, 1e-15);
    for (int k = 1; k < n / 2; ++k) {
        EXPECT_NEAR(canon[2 * k], back[2 * k] + 1.0 / n, 1e-15) << k;
        EXPECT_NEAR(canon[2 * k + 1], back[2 * k + 1], 1e-15) << k;
    }
    // the non-accumulating form overwrites
    sfft_double_zconvolve(s.get(), spec.get(), spec.get(), ab.get(), 0.5);
    sfft_double_zreorder(s.get(), ab.get(), canon.get(), SFFT_FORWARD);
    // i < 2 covers the packed DC and N/2 slots; other even i are real parts.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(canon[i], i < 2 || i % 2 == 0 ? 0.5 : 0.0, 1e-15) << i;
}

TEST(SfftDouble, RefusesSizesBelowOrOffTheMinimumAndThoseWithOtherPrimeFactors) {
    struct Case {
        int n;
        sfft_transform_t kind;
        bool accepted;
    };
    // 224 is 32 × 7; 48 is refused although above 32, while 96 = 3 × 32 and 160 = 5 × 32 are
    // accepted; complex plans start at 16.
    const Case cases[] = {
        {224, SFFT_REAL, false}, {16, SFFT_REAL, false},    {48, SFFT_REAL, false},  {0, SFFT_REAL, false},
        {3, SFFT_REAL, false},   {8, SFFT_COMPLEX, false},  {96, SFFT_REAL, true},   {160, SFFT_REAL, true},
        {32, SFFT_REAL, true},   {1 << 20, SFFT_REAL, true}, {16, SFFT_COMPLEX, true},
    };
    for (const Case& c : cases) {
        SetupPtr s(sfft_double_new_setup(c.n, c.kind));
        EXPECT_EQ(s != nullptr, c.accepted) << "N = " << c.n << " kind " << c.kind;
    }
}

TEST(SfftDouble, SizeHelpersAndVectorSelfCheckAnswerAsDocumented) {
    EXPECT_EQ(sfft_double_smallest_size(SFFT_REAL), 32);
    EXPECT_EQ(sfft_double_smallest_size(SFFT_COMPLEX), 16);
    // A kind that is neither real nor complex gives 1.
    EXPECT_EQ(sfft_double_smallest_size(5), 1);
    // 0 rounds up to 1; above 2^31 no 32-bit power of two is larger, so 0 is returned.
    const std::pair<uint32_t, uint32_t> pow2[] = {{0, 1}, {1, 1}, {3, 4}, {64, 64}, {65, 128}, {0x80000001u, 0}};
    for (const auto& [n, want] : pow2) EXPECT_EQ(sfft_double_round_up_pow2(n), want) << n;
    // Zero and negative values are not powers of two.
    const std::pair<int, int> isPow2[] = {{0, 0}, {1, 1}, {2, 1}, {6, 0}, {1024, 1}, {-8, 0}};
    for (const auto& [n, want] : isPow2) EXPECT_EQ(sfft_double_is_pow2(n), want) << n;
    EXPECT_EQ(sfft_double_simd_size(), 4);
    EXPECT_EQ(sfft_double_check_vectors(nullptr), 0);
    void* p = sfft_double_aligned_malloc(100);
    ASSERT_NE(p, nullptr);
    // The allocator returns 64-byte aligned blocks.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
    sfft_double_aligned_free(p);
    // Freeing a null pointer must be accepted.
    sfft_double_aligned_free(nullptr);
}

}  // namespace
