#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chips/qim_decoder.h"
#include "chips/svd_decoder.h"

namespace tolv::util::wm {
namespace {

float decodeWith(const WatermarkDecoder& decoder, const std::vector<float>& spectrum) {
    std::vector<float> chips = {42.0f};
    decoder.decode(spectrum, chips);
    EXPECT_EQ(chips.size(), 2u);  // exactly one value appended, nothing else touched
    EXPECT_EQ(chips[0], 42.0f);
    return chips.back();
}

// A spectrum of `size` bins whose carrier bins 14..24 hold `carriers` and whose other bins 9..70 are set so that the
// QIM step comes out as `d`.
std::vector<float> qimSpectrum(size_t size, float d, const std::vector<float>& carriers) {
    std::vector<float> s(size, 0.0f);
    const size_t midEnd = std::min<size_t>(size, 71);
    float carrierSum = 0.0f;
    for (size_t i = 0; i < carriers.size(); ++i) {
        s[14 + i] = carriers[i];
        carrierSum += std::fabs(carriers[i]);
    }
    const size_t others = (midEnd - 9) - carriers.size();
    const float rest = (2.0f * d * static_cast<float>(midEnd - 9) - carrierSum) / static_cast<float>(others);
    for (size_t b = 9; b < midEnd; ++b) {
        if (b < 14 || b > 24) s[b] = (b % 2 ? rest : -rest);
    }
    return s;
}

// Magnitudes on a lattice: cell k + offset (0.25 or 0.75), with the given sign. A negative offset stands for a zero
// coefficient, which lies exactly a quarter step from the nearest lattice point and so is near neither.
std::vector<float> carriers(const std::vector<float>& offsets, float d, float sign = 1.0f) {
    std::vector<float> c;
    for (size_t i = 0; i < offsets.size(); ++i) {
        c.push_back(offsets[i] < 0.0f ? 0.0f : sign * (static_cast<float>(i % 2) + offsets[i]) * d);
    }
    return c;
}

TEST(QimDecoder, VotesOfTheCarrierBinsDecideTheChip) {
    const float d = 0.01f;
    const float L = 0.25f, H = 0.75f, N = -1.0f;
    struct Case {
        const char* name;
        size_t size;
        std::vector<float> offsets;
        float sign;
        float chip;
    };
    const Case cases[] = {
        {"11 high votes", 256, {H, H, H, H, H, H, H, H, H, H, H}, 1.0f, 1.0f},
        {"11 low votes", 256, {L, L, L, L, L, L, L, L, L, L, L}, 1.0f, -1.0f},
        {"negative coefficients keep their lattice", 256, {H, H, H, H, H, H, H, H, H, H, H}, -1.0f, 1.0f},
        {"7 low and 4 near neither", 256, {L, L, L, L, L, L, L, N, N, N, N}, 1.0f, -1.0f},
        {"6 high and 5 near neither", 256, {H, H, H, H, H, H, N, N, N, N, N}, 1.0f, 0.0f},
        {"7 high against 4 low", 256, {H, L, H, L, H, L, H, L, H, H, H}, 1.0f, 1.0f},
        {"32 bins at 8 kHz", 32, {H, H, H, H, H, H, H, H, H, H, H}, 1.0f, 1.0f},
    };
    QimDecoder qim;
    for (const Case& c : cases) {
        EXPECT_EQ(decodeWith(qim, qimSpectrum(c.size, d, carriers(c.offsets, d, c.sign))), c.chip) << c.name;
    }
}

TEST(QimDecoder, ANegativeCoefficientNearTheThreeQuarterPointVotesHigh) {
    const float d = 0.01f;
    // -3.8 d: magnitude in cell 3, 0.05 d from 3.75 d (the carriers alone would give a larger step, so the other
    // bins are negative: the step follows the magnitudes).
    EXPECT_EQ(decodeWith(QimDecoder(), qimSpectrum(256, d, std::vector<float>(11, -3.8f * d))), 1.0f);
}

TEST(QimDecoder, StepIsHalfTheMeanMidBandMagnitudeWithinItsLimits) {
    EXPECT_FLOAT_EQ(QimDecoder::getStrength({0.02f, 0.04f}), 0.015f);
    EXPECT_EQ(QimDecoder::getStrength({0.0f, 0.0f}), 2e-4f);
    EXPECT_EQ(QimDecoder::getStrength({5.0f}), 0.2f);
    EXPECT_EQ(QimDecoder::getMidBand(std::vector<float>(256, 1.0f)).size(), 62u);
    EXPECT_EQ(QimDecoder::getMidBand(std::vector<float>(32, 1.0f)).size(), 23u);
}

TEST(ChipDecoders, SilenceReadsAsNoQimChipAndAnSvdMinusOne) {
    const std::vector<float> silence(256, 0.0f);
    EXPECT_EQ(decodeWith(QimDecoder(), silence), 0.0f);
    EXPECT_EQ(decodeWith(SvdDecoder(), silence), -1.0f);
}

TEST(SvdDecoder, ResidueOfTheLargestSingularValueDecidesTheChip) {
    struct Case {
        float sigma;
        float chip;
    };
    // 0.0165 -> step 0.0003, 55 steps, residue 5; 0.018 -> 60 steps, residue 0; 0.6 -> step 0.03, 20 steps;
    // 0.75 -> 25 steps.
    for (const Case c : {Case{0.0165f, 1.0f}, Case{0.018f, -1.0f}, Case{0.6f, -1.0f}, Case{0.75f, 1.0f}}) {
        for (size_t size : {32u, 256u}) {
            std::vector<float> s(size, 0.0f);
            s[16 + 5] = 2.0f * c.sigma;  // row 1, column 1 of the halved band
            EXPECT_EQ(decodeWith(SvdDecoder(), s), c.chip) << c.sigma << " in " << size << " bins";
        }
    }
}

TEST(SvdDecoder, LadderPicksTheFirstStepBelowANinthOfSigma) {
    EXPECT_EQ(SvdDecoder::getStrength(0.3f), 0.03f);
    EXPECT_FLOAT_EQ(SvdDecoder::getStrength(0.0165f), 0.0003f);
    EXPECT_FLOAT_EQ(SvdDecoder::getStrength(0.0f), 3e-8f);
}

TEST(ChipDecoders, ValuesThatAreNotFiniteReadAsZero) {
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        std::vector<float> s(64, 0.01f);
        s[20] = bad;
        EXPECT_EQ(decodeWith(SvdDecoder(), s), 0.0f) << bad;
    }
    // A NaN in the strength band leaves no step to measure against: no bin votes.
    std::vector<float> s(64, 0.01f);
    s[10] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(decodeWith(QimDecoder(), s), 0.0f);
}

TEST(ChipDecoders, BandAccessorsCheckTheSpectrumLength) {
    std::vector<float> s(32, 0.0f);
    EXPECT_EQ(QimDecoder().getDecodeBand(s).size(), 11u);
    EXPECT_EQ(SvdDecoder().getDecodeBand(s).size(), 16u);
    std::vector<float> shortSpectrum(20, 0.0f);
    EXPECT_THROW(QimDecoder().getDecodeBand(shortSpectrum), std::out_of_range);
    EXPECT_THROW(SvdDecoder().getDecodeBand(shortSpectrum), std::out_of_range);
    EXPECT_THROW(QimDecoder().setDecodeBand(shortSpectrum, std::vector<float>(11, 1.0f)), std::out_of_range);
    QimDecoder().setDecodeBand(s, std::vector<float>(11, 1.0f));
    EXPECT_EQ(s[14], 1.0f);
    EXPECT_EQ(s[24], 1.0f);
    EXPECT_EQ(s[25], 0.0f);
}

}  // namespace
}  // namespace tolv::util::wm
