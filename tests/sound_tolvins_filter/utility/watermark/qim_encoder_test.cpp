/*
 * Tests QimEncoder, which writes a chip into the eleven carrier bins 14 to 24 by moving each
 * carrier's magnitude to a quarter or three-quarter point of its step cell, keeping its sign. The
 * step comes from getStrength applied to the band that getMidBand cuts from bins 9 to 70. The
 * tests trace those steps with numbers. They then check that no other bin changes bit for bit,
 * that short or non-finite spectra are left as they were, and that getEncodeBand and setEncodeBand
 * copy exactly the carriers.
 */
#include "utility/watermark/qim_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tolv::util::wm {
namespace {

constexpr size_t BAND_BEGIN = 14;
constexpr size_t BAND_END = 25;

// A spectrum of `size` bins whose carriers (14 .. 24) hold `carrier` (signs alternating from +) and whose other
// strength-band bins (9 .. 70) are chosen so that the band's mean magnitude is `bandMean`.
std::vector<float> spectrumWithBandMean(size_t size, float bandMean, float carrier) {
    std::vector<float> s(size, 0.0f);
    // The band is 62 bins, 11 of them carriers, so the other 51 share 62 x bandMean - 11 x
    // carrier; for mean 0.2 and carrier 0.37 each gets 8.33 / 51, about 0.163.
    const float others = (62.0f * bandMean - 11.0f * carrier) / 51.0f;
    // Signs by k % 3 flip values only, so the mean magnitude holds; sizes below 71 would cut the
    // band and change it.
    for (size_t k = 9; k < 71 && k < size; ++k) s[k] = (k % 3 == 0) ? -others : others;
    for (size_t k = BAND_BEGIN; k < BAND_END; ++k) s[k] = (k % 2 == 0) ? carrier : -carrier;
    return s;
}

TEST(QimEncoder, CarrierMagnitudesLandOnTheQuarterOrThreeQuarterPointsWithSignKept) {
    struct Case {
        const char* what;
        float bandMean;
        float carrier;
        float chip;
        float expected;  // magnitude after embedding
    };
    // With step 0.1, carrier 0.37 lies in the cell 0.3 to 0.4: chip +1 lands at 0.3 + 0.75 x 0.1 =
    // 0.375, chip -1 at 0.325. A mean of 1 halves to 0.5, clamped to 0.2, so 1.0 lands at 1.15 or
    // 1.05.
    const Case cases[] = {
        {"step 0.1, chip +1", 0.2f, 0.37f, 1.0f, 0.375f},
        {"step 0.1, chip -1", 0.2f, 0.37f, -1.0f, 0.325f},
        {"step clamped to 0.2, chip +1", 1.0f, 1.0f, 1.0f, 1.15f},
        {"step clamped to 0.2, chip -1", 1.0f, 1.0f, -1.0f, 1.05f},
        {"silence: step 0.0002, chip +1", 0.0f, 0.0f, 1.0f, 0.00015f},
        {"silence: step 0.0002, chip -1", 0.0f, 0.0f, -1.0f, 0.00005f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = spectrumWithBandMean(256, c.bandMean, c.carrier);
        QimEncoder().encode(s, c.chip);
        for (size_t k = BAND_BEGIN; k < BAND_END; ++k) {
            // A negative carrier stays negative; zero counts as positive.
            const float sign = (c.carrier != 0.0f && k % 2 != 0) ? -1.0f : 1.0f;
            // The tolerance is 2e-6, scaled up once the magnitude exceeds 1.
            EXPECT_NEAR(s[k], sign * c.expected, 2e-6f * std::max(1.0f, c.expected)) << k;
        }
    }
}

TEST(QimEncoder, StepIsHalfTheMeanClampedLowerBoundFirst) {
    struct Case {
        std::vector<float> band;
        float step;
    };
    const Case cases[] = {
        {{0.2f, 0.4f}, 0.15f},
        {{1.0f, 1.0f, 1.0f}, 0.2f},
        {{0.0f, 0.0f}, 0.0002f},
        {{}, 0.0002f},  // no band: the smallest step rather than a division by zero
        {{std::numeric_limits<float>::max(), 1.0f}, 0.2f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(QimEncoder::getStrength(c.band), c.step) << c.band.size();
}

TEST(QimEncoder, StrengthBandIsBinsNineToSeventyOrToTheEnd) {
    struct Case {
        size_t spectrumSize;
        size_t bandSize;
    };
    // 256 bins give the full band 9..70; 71 bins just reach bin 70; 32 bins cut it at bin 31 (23
    // bins); 9 bins leave none.
    for (const Case c : {Case{256, 62}, Case{71, 62}, Case{32, 23}, Case{9, 0}}) {
        std::vector<float> s(c.spectrumSize);
        for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<float>(k);
        const auto band = QimEncoder::getMidBand(s);
        ASSERT_EQ(band.size(), c.bandSize) << c.spectrumSize;
        if (!band.empty()) {
            EXPECT_EQ(band.front(), 9.0f);
            // Bins hold their own index, so the last value names the last bin taken: 8 + size.
            EXPECT_EQ(band.back(), static_cast<float>(8 + c.bandSize));
        }
    }
}

TEST(QimEncoder, BinsOutsideTheCarrierBandComeBackBitIdentical) {
    std::mt19937 rng(7);
    std::normal_distribution<float> dist(0.0f, 0.3f);
    for (size_t size : {32u, 256u, 1024u}) {
        std::vector<float> s(size);
        for (float& v : s) v = dist(rng);
        // memcmp tells -0.0f from 0.0f, so a bin rewritten even with an equal value would show.
        s[3] = -0.0f;
        s[size - 1] = 0.0f;
        const auto before = s;
        for (float chip : {-1.0f, 1.0f}) {
            auto out = before;
            QimEncoder().encode(out, chip);
            for (size_t k = 0; k < size; ++k) {
                if (k >= BAND_BEGIN && k < BAND_END) continue;
                EXPECT_EQ(std::memcmp(&out[k], &before[k], sizeof(float)), 0) << size << " bin " << k;
            }
        }
    }
}

TEST(QimEncoder, SpectrumTooShortOrNotFiniteIsLeftAlone) {
    // 24 bins end at bin 23, one short of the last carrier.
    std::vector<float> shortSpectrum(24, 0.5f);
    auto s = shortSpectrum;
    QimEncoder().encode(s, 1.0f);
    EXPECT_EQ(s, shortSpectrum);

    for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> spectrum(64, 0.5f);
        // Bin 40 is in the strength band but not a carrier: it makes the band mean non-finite, and
        // the carriers must stay 0.5.
        spectrum[40] = bad;
        QimEncoder().encode(spectrum, 1.0f);
        for (size_t k = BAND_BEGIN; k < BAND_END; ++k) EXPECT_EQ(spectrum[k], 0.5f) << k;
    }
}

TEST(QimEncoder, EncodeBandIsACopyOfTheElevenCarriers) {
    std::vector<float> s(32);
    for (size_t k = 0; k < s.size(); ++k) s[k] = static_cast<float>(k);
    const QimEncoder qim;
    EXPECT_EQ(qim.getOffset(), 14u);
    EXPECT_EQ(qim.getBandwidth(), 11u);
    const auto band = qim.getEncodeBand(s);
    EXPECT_EQ(band, (std::vector<float>{14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}));
    // Writes the eleven values back at offset 14 and touches nothing else.
    qim.setEncodeBand(s, std::vector<float>(11, -1.0f));
    for (size_t k = 0; k < s.size(); ++k) {
        EXPECT_EQ(s[k], (k >= 14 && k < 25) ? -1.0f : static_cast<float>(k)) << k;
    }
}

}  // namespace
}  // namespace tolv::util::wm
