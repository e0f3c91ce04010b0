/*
 * Tests SvdEncoder, which reads bins 16 to 31 of a spectrum as a 4x4 matrix, decomposes it with
 * Svd and moves its largest singular value onto the lattice its chip selects. The step comes from
 * a ladder of rungs that fall by factors of ten from 0.03. Helpers build spectra with known
 * singular values and read the largest one back. The tests trace quantise, the ladder and whole
 * encodes with numbers, then check untouched bins, short or non-finite input, the band copy and
 * Svd's own factors.
 */
#include "utility/watermark/svd_encoder.h"

#include <gtest/gtest.h>

#include <Eigen/QR>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "utility/watermark/svd.h"

namespace tolv::util::wm {
namespace {

constexpr size_t BAND_BEGIN = 16;
constexpr size_t BAND_END = 32;

// The largest singular value of 0.5 x bins 16 .. 31, read column by column.
float largestSingularValue(const std::vector<float>& spectrum) {
    Svd svd;
    // Column-major: bin 16 + j becomes element j, so bins 16..19 form the first column; halving
    // undoes the doubling in spectrumWithSingularValues.
    for (int j = 0; j < 16; ++j) svd.getM().data()[j] = 0.5f * spectrum[BAND_BEGIN + j];
    svd.decompose();
    // S(0,0) is the largest because the singular values come in decreasing order, as the last test
    // checks.
    return svd.getS()(0, 0);
}

// A spectrum whose carrier matrix is Q1 diag(sigmas) Q2^T for two fixed rotations: a full matrix with known
// singular values.
std::vector<float> spectrumWithSingularValues(size_t size, const Eigen::Vector4f& sigmas) {
    // Fixed seed: every call builds the same two rotations, so only sigmas change between cases.
    std::mt19937 rng(3);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    Svd::Matrix a;
    Svd::Matrix b;
    for (int j = 0; j < 16; ++j) {
        a.data()[j] = dist(rng);
        b.data()[j] = dist(rng);
    }
    // The Q factor of a random Gaussian matrix is orthogonal, so m has exactly the singular values
    // in sigmas.
    const Svd::Matrix q1 = Eigen::HouseholderQR<Svd::Matrix>(a).householderQ();
    const Svd::Matrix q2 = Eigen::HouseholderQR<Svd::Matrix>(b).householderQ();
    const Svd::Matrix m = q1 * sigmas.asDiagonal() * q2.transpose();
    std::vector<float> s(size, 0.01f);
    for (int j = 0; j < 16; ++j) s[BAND_BEGIN + j] = 2.0f * m.data()[j];
    return s;
}

// The reader's ladder: 0.03, then each rung the previous one times 0.1f.
std::vector<float> readerLadder() {
    std::vector<float> rungs{0.03f};
    while (rungs.size() < 7) rungs.push_back(rungs.back() * 0.1f);
    return rungs;
}

TEST(SvdEncoder, LatticePointIsAMultipleOfTenForMinusOneAndFivePastForPlusOne) {
    struct Case {
        float e;
        float chip;
        float q;
    };
    // Chip -1 rounds to the nearest multiple of 10 and chip +1 to the nearest 5 + 10n, with ties
    // going up: 15 gives 20, and for chip +1, 20 and 10 move to 25 and 15.
    const Case cases[] = {
        {15, -1, 20}, {14, -1, 10}, {25, -1, 30}, {20, -1, 20}, {4, -1, 0}, {0, -1, 0},
        {19, 1, 15},  {20, 1, 25},  {9, 1, 5},    {10, 1, 15},  {33, 1, 35}, {0, 1, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(SvdEncoder::quantise(c.e, c.chip), c.q) << c.e << " chip " << c.chip;
}

TEST(SvdEncoder, LadderRungsAreThePowersOfAPointOneTimesThreeHundredthsAndMatchTheReader) {
    const SvdEncoder svd;
    const auto reader = readerLadder();
    float coeff = 1.0f;
    for (size_t k = 0; k < reader.size(); ++k) {
        const float rung = coeff * 0.03f;
        EXPECT_EQ(rung, reader[k]) << k;
        // A value of 9.5 rungs picks that rung; one of 8.5 rungs the next lower one.
        EXPECT_EQ(svd.getStrength(9.5f * rung), rung) << k;
        if (k + 1 < reader.size()) {
            EXPECT_EQ(svd.getStrength(8.5f * rung), reader[k + 1]) << k;
        }
        coeff *= 0.1f;
    }
    // Below every rung, and for silence, the ladder ends at its seventh rung (about 3e-8).
    EXPECT_EQ(svd.getStrength(0.0f), reader[6]);
    EXPECT_EQ(svd.getStrength(1e-12f), reader[6]);
    EXPECT_NEAR(reader[6], 3e-8f, 1e-13f);
}

TEST(SvdEncoder, LargestSingularValueMovesToTheChipsLattice) {
    struct Case {
        float sigma;
        float chip;
        float expected;
    };
    const Case cases[] = {
        {0.6f, -1.0f, 0.6f},    // step 0.03, e = 20 stays
        {0.6f, 1.0f, 0.75f},    // e = 20 -> 25
        {0.1f, -1.0f, 0.09f},   // step 0.003, e = 33 -> 30
        {0.1f, 1.0f, 0.105f},   // e = 33 -> 35
        {0.0165f, 1.0f, 0.0165f},  // step 0.0003, e = 55 stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sigma << " chip " << c.chip);
        // The other values 0.5 sigma, 0.2 sigma and 0 keep the largest one unique; the zero makes
        // the matrix rank 3.
        auto s = spectrumWithSingularValues(256, Eigen::Vector4f(c.sigma, 0.5f * c.sigma, 0.2f * c.sigma, 0.0f));
        // Guards the construction: the measured value must already be sigma before the encode is
        // judged.
        ASSERT_NEAR(largestSingularValue(s), c.sigma, 1e-6f);
        SvdEncoder().encode(s, c.chip);
        EXPECT_NEAR(largestSingularValue(s), c.expected, 2e-6f);
    }
}

TEST(SvdEncoder, BinsOutsideTheCarrierMatrixComeBackBitIdentical) {
    std::mt19937 rng(11);
    std::normal_distribution<float> dist(0.0f, 0.3f);
    for (size_t size : {32u, 256u, 1024u}) {
        std::vector<float> s(size);
        for (float& v : s) v = dist(rng);
        // -0.0f outside the matrix must come back as -0.0f, which only memcmp can tell.
        s[2] = -0.0f;
        const auto before = s;
        for (float chip : {-1.0f, 1.0f}) {
            auto out = before;
            SvdEncoder().encode(out, chip);
            for (size_t k = 0; k < size; ++k) {
                if (k >= BAND_BEGIN && k < BAND_END) continue;
                EXPECT_EQ(std::memcmp(&out[k], &before[k], sizeof(float)), 0) << size << " bin " << k;
            }
        }
    }
}

TEST(SvdEncoder, SpectrumTooShortOrNotFiniteIsLeftAlone) {
    // 31 bins end at bin 30, one short of the matrix.
    const std::vector<float> shortSpectrum(31, 0.5f);
    auto s = shortSpectrum;
    SvdEncoder().encode(s, 1.0f);
    EXPECT_EQ(s, shortSpectrum);

    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> spectrum(64, 0.5f);
        // Bin 20 lies inside the matrix; every other bin, the carriers included, must stay 0.5.
        spectrum[20] = bad;
        SvdEncoder().encode(spectrum, -1.0f);
        for (size_t k = 0; k < spectrum.size(); ++k) {
            if (k != 20) {
                EXPECT_EQ(spectrum[k], 0.5f) << k;
            }
        }
    }
}

TEST(SvdEncoder, EncodeBandIsACopyOfTheSixteenCarriers) {
    std::vector<float> s(40);
    for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<float>(k);
    const SvdEncoder svd;
    EXPECT_EQ(svd.getOffset(), 16u);
    EXPECT_EQ(svd.getBandwidth(), 16u);
    const auto band = svd.getEncodeBand(s);
    ASSERT_EQ(band.size(), 16u);
    EXPECT_EQ(band.front(), 16.0f);
    EXPECT_EQ(band.back(), 31.0f);
    // Writes the 16 values back at offset 16 and nothing else.
    svd.setEncodeBand(s, std::vector<float>(16, -1.0f));
    for (size_t k = 0; k < s.size(); ++k) {
        EXPECT_EQ(s[k], (k >= 16 && k < 32) ? -1.0f : static_cast<float>(k)) << k;
    }
}

TEST(Svd, DecomposesIntoOrthonormalFactorsWithDecreasingValuesAndComposesBack) {
    std::mt19937 rng(5);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    Svd svd;
    Svd::Matrix m;
    for (int j = 0; j < 16; ++j) m.data()[j] = dist(rng);
    svd.setM(m);
    svd.decompose();
    const auto& s = svd.getS();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (i != j) {
                EXPECT_EQ(s(i, j), 0.0f);
            }
        }
        if (i > 0) {
            EXPECT_GE(s(i - 1, i - 1), s(i, i));
        }
        EXPECT_GE(s(i, i), 0.0f);
    }
    const Svd::Matrix eye = Svd::Matrix::Identity();
    // U and V are orthonormal within 1e-5: U^T U and V^T V are near the identity.
    EXPECT_TRUE((svd.getU().transpose() * svd.getU()).isApprox(eye, 1e-5f));
    EXPECT_TRUE((svd.getV().transpose() * svd.getV()).isApprox(eye, 1e-5f));
    // M is zeroed first, so compose must rebuild it from U, S and V rather than leave the original
    // in place.
    svd.getM().setZero();
    svd.compose();
    EXPECT_TRUE(svd.getM().isApprox(m, 1e-5f));
}

}  // namespace
}  // namespace tolv::util::wm
