// The C entry points of the single-precision kernel (native vector backend).
#include "utility/fft/fourier_simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fft_reference.h"

namespace {

// Each setup is released through sfft_destroy_setup when the pointer leaves scope, including on an
// early ASSERT return. unique_ptr skips the deleter for refused (null) setups.
struct SetupDeleter {
    void operator()(SFFT_Setup* s) const { sfft_destroy_setup(s); }
};
using SetupPtr = std::unique_ptr<SFFT_Setup, SetupDeleter>;

TEST(SfftSetup, RefusesSizesOutsideTheSupportedSetAndAcceptsTheOthers) {
    struct Case {
        int n;
        sfft_transform_t kind;
        bool accepted;
    };
    // The same size rule as the kernel: real sizes are multiples of 32, complex sizes multiples of
    // 16, with factors 2, 3 and 5 only.
    const Case cases[] = {
        {32, SFFT_REAL, true},    {96, SFFT_REAL, true},     {160, SFFT_REAL, true},   {3840, SFFT_REAL, true},
        {0, SFFT_REAL, false},    {16, SFFT_REAL, false},    {40, SFFT_REAL, false},   {48, SFFT_REAL, false},
        {224, SFFT_REAL, false},  {-64, SFFT_REAL, false},   {16, SFFT_COMPLEX, true}, {48, SFFT_COMPLEX, true},
        {8, SFFT_COMPLEX, false}, {40, SFFT_COMPLEX, false}, {112, SFFT_COMPLEX, false},
    };
    for (const Case& c : cases) {
        SetupPtr s(sfft_new_setup(c.n, c.kind));
        EXPECT_EQ(s != nullptr, c.accepted) << "N = " << c.n << " kind " << c.kind;
    }
}

TEST(SfftTransform, OrderedForwardGivesTheTextbookSpectraOfSimpleSignals) {
    const int n = 96;
    SetupPtr s(sfft_new_setup(n, SFFT_REAL));
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* name;
        float (*sample)(int);
        float x0, xh;       // X_0, X_(N/2)
        float binRe, binIm;  // every other bin
    };
    // The impulse gives 1 in every bin. The constant 0.5 summed over 96 samples gives X_0 = 48.
    // Alternating ±1 puts 96 into X_(N/2) and zero elsewhere.
    const Case cases[] = {
        {"unit impulse", [](int t) { return t == 0 ? 1.0f : 0.0f; }, 1, 1, 1, 0},
        {"constant", [](int) { return 0.5f; }, 48, 0, 0, 0},
        {"alternating", [](int t) { return t % 2 == 0 ? 1.0f : -1.0f; }, 0, 96, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<float> x(n), out(n);
        for (int t = 0; t < n; ++t) x[t] = c.sample(t);
        // A null work pointer makes the kernel supply its own scratch.
        sfft_transform_ordered(s.get(), x.data(), out.data(), nullptr, SFFT_FORWARD);
        EXPECT_NEAR(out[0], c.x0, 1e-5) << c.name;
        EXPECT_NEAR(out[1], c.xh, 1e-5) << c.name;
        for (int k = 1; k < n / 2; ++k) {
            EXPECT_NEAR(out[2 * k], c.binRe, 1e-5) << c.name << " bin " << k;
            EXPECT_NEAR(out[2 * k + 1], c.binIm, 1e-5) << c.name << " bin " << k;
        }
    }
}

TEST(SfftTransform, ScratchFromTheCallOrFromTheKernelGivesIdenticalResults) {
    for (int n : {64, 1 << 15}) {  // the second needs more scratch than the stack area allows
        for (sfft_transform_t kind : {SFFT_REAL, SFFT_COMPLEX}) {
            SetupPtr s(sfft_new_setup(n, kind));
            ASSERT_NE(s, nullptr);
            // Floats per signal: N for real, 2N for complex.
            const size_t len = kind == SFFT_REAL ? n : 2 * n;
            const std::vector<double> src = tolv::test::randomSignal(len, 3);
            std::vector<float> x(src.begin(), src.end()), a(len), b(len), work(len);
            for (sfft_direction_t dir : {SFFT_FORWARD, SFFT_BACKWARD}) {
                sfft_transform_ordered(s.get(), x.data(), a.data(), work.data(), dir);
                sfft_transform_ordered(s.get(), x.data(), b.data(), nullptr, dir);
                EXPECT_EQ(a, b) << "N = " << n;
                // The unordered entry point, whose output stays in internal order, is checked the
                // same way.
                sfft_transform(s.get(), x.data(), a.data(), work.data(), dir);
                sfft_transform(s.get(), x.data(), b.data(), nullptr, dir);
                EXPECT_EQ(a, b) << "N = " << n;
            }
        }
    }
}

TEST(SfftReorder, ForwardThenBackwardRestoresTheInternalOrderExactly) {
    const int n = 160;
    SetupPtr s(sfft_new_setup(n, SFFT_REAL));
    const std::vector<double> src = tolv::test::randomSignal(n, 4);
    std::vector<float> x(src.begin(), src.end()), internal(n), canonical(n), back(n), ordered(n);
    sfft_transform(s.get(), x.data(), internal.data(), nullptr, SFFT_FORWARD);
    sfft_zreorder(s.get(), internal.data(), canonical.data(), SFFT_FORWARD);
    sfft_zreorder(s.get(), canonical.data(), back.data(), SFFT_BACKWARD);
    // Exact equality: the reorder round trip must not change any value.
    EXPECT_EQ(back, internal);
    sfft_transform_ordered(s.get(), x.data(), ordered.data(), nullptr, SFFT_FORWARD);
    // The ordered transform must equal an internal-order transform followed by a forward reorder.
    EXPECT_EQ(ordered, canonical);
}

// Random values stand in for spectra in internal order and are compared after reordering to
// canonical order. X_0 and X_(N/2), held in slots 0 and 1, multiply as reals; the other bins
// multiply as complex numbers. Each product is scaled by 0.25 and added to what ab held.
TEST(SfftConvolve, AccumulatesTheBinProductAndMultipliesTheTwoRealBinsAsReals) {
    const int n = 64;
    SetupPtr s(sfft_new_setup(n, SFFT_REAL));
    std::vector<float> a(n), b(n), ab(n), ca(n), cb(n), before(n), after(n);
    const std::vector<double> ra = tolv::test::randomSignal(n, 5), rb = tolv::test::randomSignal(n, 6),
                              rab = tolv::test::randomSignal(n, 7);
    for (int i = 0; i < n; ++i) {
        a[i] = static_cast<float>(ra[i]);
        b[i] = static_cast<float>(rb[i]);
        ab[i] = static_cast<float>(rab[i]);
    }
    // The canonical copy of ab is taken before ab is accumulated into.
    sfft_zreorder(s.get(), ab.data(), before.data(), SFFT_FORWARD);
    sfft_zreorder(s.get(), a.data(), ca.data(), SFFT_FORWARD);
    sfft_zreorder(s.get(), b.data(), cb.data(), SFFT_FORWARD);
    const float scaling = 0.25f;
    sfft_zconvolve_accumulate(s.get(), a.data(), b.data(), ab.data(), scaling);
    sfft_zreorder(s.get(), ab.data(), after.data(), SFFT_FORWARD);
    EXPECT_FLOAT_EQ(after[0], before[0] + ca[0] * cb[0] * scaling);
    EXPECT_FLOAT_EQ(after[1], before[1] + ca[1] * cb[1] * scaling);
    for (int k = 1; k < n / 2; ++k) {
        const std::complex<float> p =
            std::complex<float>(ca[2 * k], ca[2 * k + 1]) * std::complex<float>(cb[2 * k], cb[2 * k + 1]) * scaling;
        EXPECT_NEAR(after[2 * k], before[2 * k] + p.real(), 1e-6) << "bin " << k;
        EXPECT_NEAR(after[2 * k + 1], before[2 * k + 1] + p.imag(), 1e-6) << "bin " << k;
    }
}

TEST(SfftConvolve, TheOverwritingProductEqualsAnAccumulationIntoZerosEvenWhenWrittenOverAnOperand) {
    const int n = 96;
    SetupPtr s(sfft_new_setup(n, SFFT_REAL));
    const std::vector<double> ra = tolv::test::randomSignal(n, 8), rb = tolv::test::randomSignal(n, 9);
    // out starts at 5.0, so an equal result shows that the overwriting product ignores old
    // contents.
    std::vector<float> a(ra.begin(), ra.end()), b(rb.begin(), rb.end()), acc(n, 0.0f), out(n, 5.0f);
    sfft_zconvolve_accumulate(s.get(), a.data(), b.data(), acc.data(), 0.5f);
    sfft_zconvolve(s.get(), a.data(), b.data(), out.data(), 0.5f);
    EXPECT_EQ(out, acc);
    // The output is operand a itself.
    sfft_zconvolve(s.get(), a.data(), b.data(), a.data(), 0.5f);
    EXPECT_EQ(a, acc);
}

TEST(SfftAlignedMalloc, GivesWritableSixtyFourByteAlignedBlocksAndIgnoresNullOnFree) {
    // Size 0 must still give a non-null block.
    for (size_t bytes : {size_t{0}, size_t{1}, size_t{100}, size_t{4096}}) {
        void* p = sfft_aligned_malloc(bytes);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
        // Writing every byte shows that the whole requested size is usable.
        std::memset(p, 0xab, bytes);
        sfft_aligned_free(p);
    }
    sfft_aligned_free(nullptr);
    // Four floats per vector for the native backend.
    EXPECT_EQ(sfft_simd_size(), 4);
}

TEST(SfftSelfCheck, PrintsEveryVectorPrimitiveOnOneLine) {
    testing::internal::CaptureStdout();
    validate_sfft_simd();
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* name : {"VZERO=[ 0  0  0  0]", "VADD=[ 4  6  8 10]", "VMUL=[ 0  5 12 21]", "VMADD=[ 8 14 22 32]",
                             "INTERLEAVE2", "UNINTERLEAVE2", "LD_PS1=[ 3  3  3  3]", "VSWAPHL",
                             "VTRANSPOSE4=[ 0  4  8 12]"}) {
        EXPECT_NE(out.find(name), std::string::npos) << name << " missing in: " << out;
    }
    // The only newline is the last character, so all primitives print on one line.
    EXPECT_EQ(out.find('\n'), out.size() - 1);
}

}  // namespace
