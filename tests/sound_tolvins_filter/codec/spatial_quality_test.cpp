// A source encoded and decoded at 48 kHz compared with the KEMAR measurement of its direction: interaural time
// and level differences and third-octave spectra. The bounds are loose; the figures are printed for the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "../../../tools/hrtf_tables/hrtf_metrics.h"
#include "codec/ambisonic_encoder.h"
#include "codec/ambisonic_she_hrft.h"
#include "codec_rig.h"
#include "kemar_reference_cues.h"

namespace tolv::codec {
namespace {

using testing::planarFrame;
using testing::Rig;

// Ear impulse responses (B samples each) of a click encoded at a direction and decoded with the Real set.
std::pair<std::vector<double>, std::vector<double>> renderedClick(float azimuth, float elevation) {
    Rig<AmbisonicEncoder> enc;
    Rig<AmbisonicShe> dec;
    enc.element->setParam("theta", &azimuth, 4);
    enc.element->setParam("phi", &elevation, 4);
    enc.run(planarFrame(1, 48000, 256, std::vector<float>(256, 0.0f)));  // the first block ramps from straight ahead
    std::vector<float> click(256, 0.0f);
    click[0] = 1.0f;
    const auto encoded = enc.run(planarFrame(1, 48000, 256, click));
    const auto ears = dec.run(planarFrame(16, 48000, 256, encoded));
    return {std::vector<double>(ears.begin(), ears.begin() + 256),
            std::vector<double>(ears.begin() + 256, ears.end())};
}

TEST(SpatialQuality, DecodedDirectionsKeepTheMeasuredInterauralCuesAndSpectra) {
    double itdSum = 0, ildSum = 0, lowSum = 0, allSum = 0;
    int count = 0;
    for (const auto& ref : kemarReference()) {
        const auto [l, r] = renderedClick(static_cast<float>(ref.az), static_cast<float>(ref.el));
        const auto got = hrtf_metrics::cuesOf(l, r, 48000);
        const hrtf_metrics::Cues measured{ref.itdUs, ref.ildDb, ref.bandsL, ref.bandsR};
        const double itdErr = std::fabs(got.itdUs - ref.itdUs), ildErr = std::fabs(got.ildDb - ref.ildDb);
        const double low = hrtf_metrics::spectralErrorDb(measured, got, 2000);
        const double all = hrtf_metrics::spectralErrorDb(measured, got, 16000);
        std::printf(
            "az %5.1f el %5.1f: ITD %7.1f / %7.1f us, ILD %6.2f / %6.2f dB, spectral error %.2f dB < 2 kHz, "
            "%.2f dB < 16 kHz\n",
            ref.az, ref.el, ref.itdUs, got.itdUs, ref.ildDb, got.ildDb, low, all);
        EXPECT_LT(itdErr, 100.0) << ref.az << " " << ref.el;
        EXPECT_LT(ildErr, 5.0) << ref.az << " " << ref.el;
        EXPECT_LT(low, 3.0) << ref.az << " " << ref.el;
        EXPECT_LT(all, 4.0) << ref.az << " " << ref.el;
        // A lateral source is louder and earlier in the near ear.
        const double lateral =
            std::sin(ref.az * hrtf_metrics::kPi / 180.0) * std::cos(ref.el * hrtf_metrics::kPi / 180.0);
        if (std::fabs(lateral) > 0.45) {
            const double side = lateral > 0 ? 1.0 : -1.0;  // +1: the left ear is the near ear
            EXPECT_GT(got.ildDb * side, 1.0) << ref.az << " " << ref.el;
            EXPECT_GT(got.itdUs * side, 150.0) << ref.az << " " << ref.el;
        }
        itdSum += itdErr, ildSum += ildErr, lowSum += low, allSum += all;
        ++count;
    }
    ASSERT_GT(count, 10);
    std::printf(
        "mean over %d directions: ITD error %.1f us, ILD error %.2f dB, spectral error %.2f dB < 2 kHz, "
        "%.2f dB < 16 kHz\n",
        count, itdSum / count, ildSum / count, lowSum / count, allSum / count);
    // On average the cues stay as close to the measurements as the unequalised tables kept them (6.0 us and
    // 0.67 dB over these directions): the equalisation filters both ears alike.
    EXPECT_LE(itdSum / count, 6.0);
    EXPECT_LE(ildSum / count, 0.67);
}

}  // namespace
}  // namespace tolv::codec
