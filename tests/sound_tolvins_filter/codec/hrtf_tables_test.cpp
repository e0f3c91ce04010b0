#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "codec/ambisonic_encode_params.h"
#include "codec/ambisonic_she_hrtf_params.h"

namespace tolv::codec {
namespace {

const uint32_t kRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000};
constexpr double kPi = 3.14159265358979323846;

// Power-averaged level in dB over [lo, hi] Hz.
double bandDb(const std::vector<double>& h, double lo, double hi, double fs);

double magnitudeDb(const std::vector<double>& h, double f, double fs) {
    std::complex<double> s = 0.0;
    for (size_t n = 0; n < h.size(); ++n) s += h[n] * std::polar(1.0, -2.0 * kPi * f / fs * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(s) + 1e-30);
}

double bandDb(const std::vector<double>& h, double lo, double hi, double fs) {
    double power = 0.0;
    const int points = 32;
    for (int k = 0; k < points; ++k)
        power += std::pow(10.0, magnitudeDb(h, lo * std::pow(hi / lo, (k + 0.5) / points), fs) / 10.0);
    return 10.0 * std::log10(power / points);
}

// The ear response of a direction: the encoding gains applied to the 16 channel filters.
std::vector<double> earResponse(uint32_t model, uint32_t rate, bool right, float az, float el) {
    const size_t b = AmbisonicSheParams::getFrameLen(rate);
    const float* taps = AmbisonicSheParams::getDecodeTaps(model, rate, right);
    const auto g = AmbiEncodeParams().getAmbiBasis(az, el);
    std::vector<double> h(b, 0.0);
    for (size_t c = 0; c < 16; ++c)
        for (size_t k = 0; k < b; ++k) h[k] += static_cast<double>(g[c]) * taps[c * b + k];
    return h;
}

size_t peakOf(const float* v, size_t n) {
    size_t p = 0;
    for (size_t i = 1; i < n; ++i)
        if (std::fabs(v[i]) > std::fabs(v[p])) p = i;
    return p;
}

TEST(HrtfTables, BlockLengthsCoverTheElevenRatesAndNothingElse) {
    const uint32_t blocks[] = {64, 64, 128, 128, 128, 256, 256, 256, 512, 512, 1024};
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_TRUE(AmbisonicSheParams::canSupportSampleRate(kRates[i]));
        EXPECT_EQ(AmbisonicSheParams::getFrameLen(kRates[i]), blocks[i]);
    }
    for (uint32_t rate : {0u, 1u, 44000u, 384000u, 4294967295u}) {
        EXPECT_FALSE(AmbisonicSheParams::canSupportSampleRate(rate));
        EXPECT_EQ(AmbisonicSheParams::getFrameLen(rate), 0u);
        EXPECT_EQ(AmbisonicSheParams::getDecodeTaps(0, rate, false), nullptr);
    }
}

TEST(HrtfTables, RightEarIsTheLeftEarWithTheSineChannelsNegated) {
    const bool negated[16] = {false, false, true,  false, false, false, true,  false,
                              true,  false, false, true,  false, true,  false, true};
    for (uint32_t model : {0u, 1u}) {
        for (uint32_t rate : kRates) {
            const size_t b = AmbisonicSheParams::getFrameLen(rate);
            const float* l = AmbisonicSheParams::getDecodeTaps(model, rate, false);
            const float* r = AmbisonicSheParams::getDecodeTaps(model, rate, true);
            for (size_t i = 0; i < 16 * b; ++i) {
                ASSERT_TRUE(std::isfinite(l[i]));
                ASSERT_EQ(r[i], negated[i / b] ? -l[i] : l[i]) << model << " " << rate << " tap " << i;
            }
        }
    }
}

TEST(HrtfTables, OmnidirectionalPeakSitsAtHalfABlockForRealAndWithinTwelveTapsForLossless) {
    for (uint32_t rate : kRates) {
        const size_t b = AmbisonicSheParams::getFrameLen(rate);
        const size_t real = peakOf(AmbisonicSheParams::getDecodeTaps(0, rate, false), b);
        EXPECT_NEAR(static_cast<double>(real), b / 2.0, 2.0) << rate;
        EXPECT_LE(peakOf(AmbisonicSheParams::getDecodeTaps(1, rate, false), b), 12u) << rate;
    }
}

TEST(HrtfTables, FrontalLevelAgreesAcrossRatesAndSetsAndLateralSourcesAreLouderInTheNearEar) {
    // The Real set at 48 kHz defines 0 dB; the minimum-phase set keeps a little more of the low end within B taps.
    const double reference[2] = {0.0, bandDb(earResponse(1, 48000, false, 0, 0), 100, 300, 48000)};
    EXPECT_NEAR(reference[1], reference[0], 3.0);
    for (uint32_t model : {0u, 1u}) {
        for (uint32_t rate : kRates) {
            const auto front = earResponse(model, rate, false, 0, 0);
            EXPECT_NEAR(bandDb(front, 100, 300, rate), reference[model], 1.0) << model << " " << rate;
            // At 1 kHz the head shadows the far ear by several dB.
            const auto left = earResponse(model, rate, false, 90, 0), right = earResponse(model, rate, true, 90, 0);
            EXPECT_GT(magnitudeDb(left, 1000, rate) - magnitudeDb(right, 1000, rate), 3.0) << model << " " << rate;
        }
    }
}

TEST(HrtfTables, HeadsetCurvesAreDistinctSmoothUnitGainAtOneKilohertzAndStartAtOnce) {
    for (uint32_t rate : kRates) {
        const size_t b = AmbisonicSheParams::getFrameLen(rate);
        std::vector<std::vector<double>> curves;
        for (const auto* map : {&AmbisonicSheParams::INV_HASK_PARAMS_MAP, &AmbisonicSheParams::INV_PELO_PARAMS_MAP,
                                &AmbisonicSheParams::INV_RUND_PARAMS_MAP, &AmbisonicSheParams::INV_VIMO_PARAMS_MAP}) {
            const float* taps = map->at(static_cast<int>(rate));
            std::vector<double> h(taps, taps + b);
            EXPECT_LE(peakOf(taps, b), 2u) << rate;
            EXPECT_NEAR(magnitudeDb(h, 1000, rate), 0.0, 0.05) << rate;
            for (double f = 50; f < 0.45 * rate; f *= 1.25) {
                EXPECT_LE(std::fabs(magnitudeDb(h, f, rate)), 12.0) << rate << " " << f;
            }
            curves.push_back(h);
        }
        for (size_t i = 0; i < 4; ++i)
            for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(curves[i], curves[j]) << rate;
    }
    EXPECT_EQ(AmbisonicSheParams::getInvTaps(3, 48000), AmbisonicSheParams::INV_RUND_PARAMS_MAP.at(48000));
    EXPECT_EQ(AmbisonicSheParams::getInvTaps(99, 48000), AmbisonicSheParams::INV_RUND_PARAMS_MAP.at(48000));
}

}  // namespace
}  // namespace tolv::codec
