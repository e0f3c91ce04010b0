/*
 * Checks FDct::dctfft and IDct::idctfft against double-precision direct sums from the test
 * reference helpers. It also checks round trips, blocks with known coefficients, switching lengths
 * on one object, writing into the caller's vector, refused lengths and the coefficient tables.
 * Where two paths should give the same computation, results are compared bit for bit with
 * EXPECT_EQ; otherwise by relative error. Lengths in kTableSizes have stored tables. Other
 * accepted lengths such as 96, 160 and 480 still transform, although dctCoeffTable(96) is null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fft_reference.h"
#include "utility/dct/dct_coef_database.h"
#include "utility/dct/fdct.h"
#include "utility/dct/idct.h"

namespace {

using tolv::util::fdct::FDct;
using tolv::util::idct::IDct;

// Lengths with precomputed coefficient tables; the table test walks each one.
const unsigned kTableSizes[] = {32, 64, 128, 256, 512, 1024};
const double kPi = 3.14159265358979323846;

// The transforms take float blocks, while the reference generator returns doubles.
std::vector<float> toFloat(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// Accumulates in double so that summing up to 1024 squared floats loses little precision in the
// energy ratio.
double energy(const std::vector<float>& v) {
    double e = 0;
    for (float x : v) e += static_cast<double>(x) * x;
    return e;
}

TEST(Dct, ForwardAndInverseMatchTheDirectDefinitionsAtEveryTableLengthAndOtherFftLengths) {
    FDct fdct;
    IDct idct;
    // Mixes table lengths with 96, 160 and 480, which the FFT accepts but which have no table, so
    // both coefficient paths are covered; the seed 21 + n gives each length its own signal.
    for (unsigned n : {32u, 64u, 96u, 128u, 160u, 256u, 480u, 512u, 1024u}) {
        SCOPED_TRACE(testing::Message() << "N = " << n);
        const std::vector<float> x = toFloat(tolv::test::randomSignal(n, 21 + n));
        const std::vector<double> xd(x.begin(), x.end());
        const std::vector<float> y = fdct.dctfft(x, n);
        ASSERT_EQ(y.size(), n);
        // naiveDct(xd, false) is the forward direct sum; 1e-5 suits single-precision output.
        EXPECT_LT(tolv::test::relativeError(y, tolv::test::naiveDct(xd, false)), 1e-5);
        // The inverse is applied to x itself, not to y, so it is checked independently of the
        // forward result.
        const std::vector<float> inv = idct.idctfft(x, n);
        ASSERT_EQ(inv.size(), n);
        EXPECT_LT(tolv::test::relativeError(inv, tolv::test::naiveDct(xd, true)), 1e-5);
    }
}

TEST(Dct, RoundTripRestoresTheBlockAndKeepsItsEnergy) {
    FDct fdct;
    IDct idct;
    for (unsigned n : kTableSizes) {
        const std::vector<float> x = toFloat(tolv::test::randomSignal(n, 31));
        const std::vector<float> y = fdct.dctfft(x, n);
        const std::vector<float> back = idct.idctfft(y, n);
        EXPECT_LT(tolv::test::relativeError(back, x), 1e-6) << "N = " << n;
        // An energy ratio of 1 shows orthonormal scaling: sqrt(1/N) for bin 0 and sqrt(2/N) for
        // the others, matching the known coefficients in the next test.
        EXPECT_NEAR(energy(y) / energy(x), 1.0, 1e-5) << "N = " << n;
    }
}

// At N = 256, a constant 0.3 gives 0.3·16 = 4.8 in bin 0. The cosine at bin 17 gives sqrt(128) ≈
// 11.31 in bin 17 only. The unit impulse gives 1/16 = 0.0625 in bin 0.
TEST(Dct, SimpleBlocksGiveTheirKnownCoefficients) {
    const unsigned n = 256, k0 = 17;
    struct Case {
        const char* name;
        // Plain function pointers, so the lambdas below must capture nothing.
        double (*sample)(unsigned t, unsigned n);
        double (*coefficient)(unsigned k, unsigned n);
    };
    const Case cases[] = {
        {"constant 0.3", [](unsigned, unsigned) { return 0.3; },
         [](unsigned k, unsigned nn) { return k == 0 ? 0.3 * std::sqrt(double(nn)) : 0.0; }},
        {"cosine at bin 17", [](unsigned t, unsigned nn) { return std::cos(kPi * (2.0 * t + 1) * k0 / (2.0 * nn)); },
         [](unsigned k, unsigned nn) { return k == k0 ? std::sqrt(nn / 2.0) : 0.0; }},
        {"unit impulse", [](unsigned t, unsigned) { return t == 0 ? 1.0 : 0.0; },
         [](unsigned k, unsigned nn) {
             // Only the t = 0 term of each basis function survives, so bin k holds
             // sqrt(2/N)·cos(πk/(2N)).
             return k == 0 ? 1.0 / std::sqrt(double(nn)) : std::sqrt(2.0 / nn) * std::cos(kPi * k / (2.0 * nn));
         }},
    };
    FDct fdct;
    for (const Case& c : cases) {
        std::vector<float> x(n);
        for (unsigned t = 0; t < n; ++t) x[t] = static_cast<float>(c.sample(t, n));
        std::vector<float> y;
        // The overload that writes into a caller's vector, here starting empty, so it must size y
        // to n.
        fdct.dctfft(y, x, n);
        ASSERT_EQ(y.size(), n) << c.name;
        for (unsigned k = 0; k < n; ++k) EXPECT_NEAR(y[k], c.coefficient(k, n), 2e-5) << c.name << ", bin " << k;
    }
}

TEST(Dct, SwitchingLengthsOnOneObjectGivesTheResultsOfObjectsKeptAtOneLength) {
    FDct alternating, fixed256, fixed512;
    IDct ialternating, ifixed256;
    const std::vector<float> x = toFloat(tolv::test::randomSignal(512, 41));
    // Two rounds make the object switch back to a length it used before, catching state left over
    // from the other length.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(alternating.dctfft(x, 256), fixed256.dctfft(x, 256));
        EXPECT_EQ(alternating.dctfft(x, 512), fixed512.dctfft(x, 512));
        EXPECT_EQ(ialternating.idctfft(x, 256), ifixed256.idctfft(x, 256));
        EXPECT_EQ(ialternating.idctfft(x, 128).size(), 128u);
    }
}

TEST(Dct, WritingIntoTheCallersVectorGivesTheReturnedResultEvenWhenItIsTheInput) {
    FDct fdct;
    IDct idct;
    const unsigned n = 128;
    const std::vector<float> x = toFloat(tolv::test::randomSignal(n, 45));
    const std::vector<float> y = fdct.dctfft(x, n), back = idct.idctfft(y, n);
    // out starts with 7 entries of 3.0, so the call must resize it and overwrite every value.
    // inplace is passed as both input and output.
    std::vector<float> out(7, 3.0f), inplace = x;
    fdct.dctfft(out, x, n);
    EXPECT_EQ(out, y);
    fdct.dctfft(inplace, inplace, n);
    EXPECT_EQ(inplace, y);
    idct.idctfft(out, y, n);
    EXPECT_EQ(out, back);
    idct.idctfft(inplace, inplace, n);
    EXPECT_EQ(inplace, back);
}

TEST(Dct, RefusesLengthsTheFftCannotTakeAndInputsShorterThanTheLengthThenCarriesOn) {
    FDct fdct;
    IDct idct;
    const std::vector<float> x = toFloat(tolv::test::randomSignal(2048, 51));
    // Recorded before the refused calls so that the last check can show the object still works and
    // gives unchanged results.
    const std::vector<float> before = fdct.dctfft(x, 64);
    // The same refusals as the kernel size test: 0, 1 and 16 are below 32, 40 and 100 are not
    // multiples of 32, 224 = 32·7, and 1000 = 8·125.
    for (unsigned bad : {0u, 1u, 16u, 40u, 100u, 224u, 1000u}) {
        EXPECT_TRUE(fdct.dctfft(x, bad).empty()) << bad;
        EXPECT_TRUE(idct.idctfft(x, bad).empty()) << bad;
        // Filled first so the check sees the output cleared on refusal.
        std::vector<float> out(3, 1.0f);
        fdct.dctfft(out, x, bad);
        EXPECT_TRUE(out.empty()) << bad;
    }
    const std::vector<float> shortBlock(100, 1.0f);
    // 100 samples is shorter than the 128 requested, so the call is refused.
    EXPECT_TRUE(fdct.dctfft(shortBlock, 128).empty());
    EXPECT_TRUE(idct.idctfft(shortBlock, 128).empty());
    EXPECT_EQ(fdct.dctfft(x, 64), before);
}

TEST(DctTables, HoldTheScaledTwiddlesOfEachLength) {
    for (unsigned n : kTableSizes) {
        const std::vector<float>& f = *tolv::util::fdct::dctCoeffTable(n);
        const std::vector<float>& re = *tolv::util::idct::idctCoeffRealTable(n);
        const std::vector<float>& im = *tolv::util::idct::idctCoeffImagTable(n);
        // The forward table interleaves re, im pairs (2N floats), while the inverse keeps real and
        // imaginary parts in separate tables of N.
        ASSERT_EQ(f.size(), 2 * n);
        ASSERT_EQ(re.size(), n);
        ASSERT_EQ(im.size(), n);
        // Bin 0 has scale 1/sqrt(N), for example 1/16 at N = 256, and no imaginary part.
        EXPECT_FLOAT_EQ(f[0], 1.0f / std::sqrt(float(n)));
        EXPECT_EQ(f[1], 0.0f);
        EXPECT_EQ(im[0], 0.0f);
        for (unsigned k = 1; k < n; ++k) {
            // |c_k·e^(−iθ_k)|² = 2/N, the angle is θ_k = πk/(2N), and the inverse tables are its conjugate
            EXPECT_NEAR(double(f[2 * k]) * f[2 * k] + double(f[2 * k + 1]) * f[2 * k + 1], 2.0 / n, 1e-7);
            // The stored imaginary part is negative, so negating it gives the positive angle
            // πk/(2N).
            EXPECT_NEAR(std::atan2(-f[2 * k + 1], f[2 * k]), kPi * k / (2.0 * n), 1e-6);
            EXPECT_EQ(re[k], f[2 * k]);
            EXPECT_EQ(im[k], -f[2 * k + 1]);
        }
    }
    // For a table length, the lookup returns the address of the named table itself; for a length
    // without a table, it returns nullptr.
    EXPECT_EQ(&tolv::util::fdct::DCT_COEFF_256, tolv::util::fdct::dctCoeffTable(256));
    EXPECT_EQ(tolv::util::fdct::dctCoeffTable(96), nullptr);
}

}  // namespace
