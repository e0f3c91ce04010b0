#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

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
    // Before equalisation the Real set at 48 kHz defined 0 dB here; the diffuse-field equalisation, held below
    // 250 Hz where the measurements are extended flat, moves it by a fraction of a dB (the Lossless set by less than
    // half a dB the other way).
    const double reference[2] = {bandDb(earResponse(0, 48000, false, 0, 0), 100, 300, 48000),
                                 bandDb(earResponse(1, 48000, false, 0, 0), 100, 300, 48000)};
    EXPECT_NEAR(reference[0], 0.0, 1.5);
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

// The directions the tables were fitted from (the KEMAR rings, -40 to +90 degrees elevation, equally spaced in
// azimuth) with the solid angle each stands for: its ring's 10-degree band shared by the ring's directions (a
// 5-degree cap at the pole). Returns the weighted Gram matrix sum w g g^T / sum w of the encoding gains g, so that
// the diffuse-field power of a bin with channel spectra H is H^H G H.
std::array<std::array<double, 16>, 16> measuredDirectionGram() {
    const int rings[][2] = {{-40, 56}, {-30, 60}, {-20, 72}, {-10, 72}, {0, 72},  {10, 72}, {20, 72},
                            {30, 60},  {40, 56},  {50, 45},  {60, 36},  {70, 24}, {80, 12}, {90, 1}};
    std::array<std::array<double, 16>, 16> gram{};
    double total = 0.0;
    AmbiEncodeParams params;
    for (const auto& [el, count] : rings) {
        const double hi = std::min(90.0, el + 5.0) * kPi / 180.0, lo = (el - 5.0) * kPi / 180.0;
        const double w = 2.0 * kPi * (std::sin(hi) - std::sin(lo)) / count;
        for (int k = 0; k < count; ++k) {
            const auto g = params.getAmbiBasis(static_cast<float>(360.0 * k / count), static_cast<float>(el));
            for (size_t a = 0; a < 16; ++a)
                for (size_t b = 0; b < 16; ++b) gram[a][b] += w * g[a] * g[b];
            total += w;
        }
    }
    for (auto& row : gram)
        for (auto& v : row) v /= total;
    return gram;
}

// Third-octave band levels (dB) of the diffuse-field average of a decode set, both ears, for the bands centred from
// 31 Hz up to the one that reaches 12 kHz, as far as their upper edge stays below 0.45 fs. Keyed by band centre.
std::vector<std::pair<double, double>> diffuseFieldBandsDb(uint32_t model, uint32_t rate) {
    static const auto gram = measuredDirectionGram();
    const bool negated[16] = {false, false, true,  false, false, false, true,  false,
                              true,  false, false, true,  false, true,  false, true};
    const size_t b = AmbisonicSheParams::getFrameLen(rate);
    const float* taps = AmbisonicSheParams::getDecodeTaps(model, rate, false);
    std::vector<std::pair<double, double>> bands;
    for (int i = -15; i <= 11; ++i) {
        const double fc = 1000.0 * std::pow(2.0, i / 3.0);
        const double lo = fc * std::pow(2.0, -1.0 / 6.0), hi = fc * std::pow(2.0, 1.0 / 6.0);
        if (hi > 0.45 * rate) break;
        const int points = 16;
        double power = 0.0;
        for (int p = 0; p < points; ++p) {
            const double f = lo * std::pow(hi / lo, (p + 0.5) / points);
            std::array<std::complex<double>, 16> h{};
            for (size_t c = 0; c < 16; ++c)
                for (size_t k = 0; k < b; ++k)
                    h[c] += static_cast<double>(taps[c * b + k]) *
                            std::polar(1.0, -2.0 * kPi * f / rate * static_cast<double>(k));
            // Left ear H, right ear S H (the sine channels negated): the mean of both ears' averages.
            for (int ear = 0; ear < 2; ++ear) {
                std::complex<double> sum = 0.0;
                for (size_t a = 0; a < 16; ++a)
                    for (size_t c = 0; c < 16; ++c) {
                        const double sign = ear == 1 && negated[a] != negated[c] ? -1.0 : 1.0;
                        sum += std::conj(h[a]) * sign * gram[a][c] * h[c];
                    }
                power += 0.5 * sum.real();
            }
        }
        bands.emplace_back(fc, 10.0 * std::log10(power / points));
    }
    return bands;
}

TEST(HrtfTables, DiffuseFieldAverageOfTheRealSetIsFlatFrom31HzTo12kHzAtEveryRate) {
    // The measurements' bass is extended flat below 250 Hz (a head is transparent to it; the measuring loudspeaker
    // rolled off) and the equalisation holds its correction there, so the bass keeps the level of the mid band.
    for (uint32_t rate : kRates) {
        const auto bands = diffuseFieldBandsDb(0, rate);
        ASSERT_GE(bands.size(), 18u) << rate;
        for (const auto& [fc, db] : bands) EXPECT_NEAR(db, 0.0, 1.5) << rate << " Hz, band " << fc;
    }
}

TEST(HrtfTables, DiffuseFieldAverageOfTheLosslessSetIsFlatFrom31HzTo12kHzAtEveryRate) {
    // One equalisation, designed on the Real set, serves both sets.
    for (uint32_t rate : kRates) {
        for (const auto& [fc, db] : diffuseFieldBandsDb(1, rate))
            EXPECT_NEAR(db, 0.0, 1.5) << rate << " Hz, band " << fc;
    }
}

TEST(HrtfTables, ASourceAheadKeepsItsBassAtEveryRate) {
    // Third-octave bands from 31 to 157 Hz within 1.5 dB of the mean of the bands from 198 Hz to 12.7 kHz (or as far
    // as 0.45 fs), both sets.
    for (uint32_t model : {0u, 1u}) {
        for (uint32_t rate : kRates) {
            const auto front = earResponse(model, rate, false, 0, 0);
            const auto band = [&](int i) {
                const double fc = 1000.0 * std::pow(2.0, i / 3.0);
                return std::pair{fc,
                                 bandDb(front, fc * std::pow(2.0, -1.0 / 6.0), fc * std::pow(2.0, 1.0 / 6.0), rate)};
            };
            double mean = 0.0;
            int mid = 0;
            for (int i = -7; i <= 11 && 1000.0 * std::pow(2.0, (i + 0.5) / 3.0) <= 0.45 * rate; ++i)
                mean += band(i).second, ++mid;
            mean /= mid;
            for (int i = -15; i <= -8; ++i) {
                const auto [fc, db] = band(i);
                EXPECT_NEAR(db, mean, 1.5) << model << " " << rate << " Hz, band " << fc;
            }
        }
    }
}

TEST(HrtfTables, EqualisationLeavesNoEarCanalResonance) {
    // Unequalised, the frontal response rose by some 20 dB from 300 Hz to 2.5-3 kHz; equalised, a source ahead keeps
    // its presence region within a few dB of its low-mid level.
    for (uint32_t rate : {16000u, 48000u, 96000u}) {
        const auto front = earResponse(0, rate, false, 0, 0);
        EXPECT_LT(bandDb(front, 2000, 3500, rate) - bandDb(front, 300, 800, rate), 8.0) << rate;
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
