// The balance of spatialised and plain sources, heard through the public interface: averaged over the directions
// around the listener a spatialised source has the level and the flat spectrum of the same source with its
// spatializer off, switching the spatializer does not jump the level, and a source ahead stays centred.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <utility>
#include <vector>

#include "../../tools/hrtf_tables/min_phase.h"
#include "engine_host.h"

namespace zentaro::e2e {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kFrameLen = 1024;
// Quiet enough that the limiter stays idle: every difference below is the renderer's.
constexpr float kLevel = 0.02f;
constexpr size_t kBlocks = 48;     // one second
constexpr size_t kSettled = 8192;  // frames measured from here on, after every start-up fade
constexpr double kDistance = 2.0;
constexpr int kDirections = 24;  // every 15 degrees around the horizontal plane

std::vector<float> quietNoise() { return noise(kRate, 23, kLevel); }

// Both ears of a noise source at `azimuth` on the horizontal plane, `kDistance` away, spatialised or not.
std::vector<float> render(double azimuth, bool spatialized) {
    Host host(kRate, kFrameLen);
    const int id = host.addSource(quietNoise(), 0.0f, 0.0f, 0.0f);
    placeAt(host.source(id), azimuth, kDistance);
    if (!spatialized) host.source(id).disableFeature(SPATIALIZER);
    return host.render(kBlocks);
}

double power(const std::vector<float>& stereo, size_t from) {
    const double l = rms(ear(stereo, LEFT, from)), r = rms(ear(stereo, RIGHT, from));
    return 0.5 * (l * l + r * r);
}

// Power spectrum of a signal (Welch: 4096-point Hann segments, half overlap, summed).
std::vector<double> spectrum(const std::vector<float>& x) {
    constexpr size_t n = 4096;
    std::vector<double> p(n / 2 + 1, 0.0);
    std::vector<std::complex<double>> seg(n);
    for (size_t start = 0; start + n <= x.size(); start += n / 2) {
        for (size_t i = 0; i < n; ++i)
            seg[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / n));
        hrtf_gen::fft(seg, false);
        for (size_t k = 0; k <= n / 2; ++k) p[k] += std::norm(seg[k]);
    }
    return p;
}

// Third-octave band powers of a spectrum, the bands centred from 200 Hz to 12 kHz (nominally 200 Hz to 10 kHz).
std::vector<std::pair<double, double>> thirdOctaves(const std::vector<double>& p) {
    const double binHz = kRate / (2.0 * static_cast<double>(p.size() - 1));
    std::vector<std::pair<double, double>> bands;
    for (int i = -7; i <= 10; ++i) {
        const double fc = 1000.0 * std::pow(2.0, i / 3.0);
        const double lo = fc * std::pow(2.0, -1.0 / 6.0), hi = fc * std::pow(2.0, 1.0 / 6.0);
        double sum = 0.0;
        for (size_t k = static_cast<size_t>(std::ceil(lo / binHz)); k <= static_cast<size_t>(hi / binHz); ++k)
            sum += p[k];
        bands.emplace_back(fc, sum);
    }
    return bands;
}

struct Averages {
    double onPower = 0.0, offPower = 0.0;
    std::vector<double> onSpectrum, offSpectrum;
};

// Spatializer on and off, each averaged over the directions around the listener and both ears.
const Averages& aroundTheListener() {
    static const Averages avg = [] {
        Averages a;
        for (int d = 0; d < kDirections; ++d) {
            const double azimuth = 360.0 * d / kDirections;
            for (bool on : {true, false}) {
                const auto out = render(azimuth, on);
                (on ? a.onPower : a.offPower) += power(out, kSettled) / kDirections;
                auto& summed = on ? a.onSpectrum : a.offSpectrum;
                for (Ear e : {LEFT, RIGHT}) {
                    const auto p = spectrum(ear(out, e, kSettled));
                    summed.resize(p.size(), 0.0);
                    for (size_t k = 0; k < p.size(); ++k) summed[k] += p[k];
                }
            }
        }
        return a;
    }();
    return avg;
}

TEST(BinauralBalance, AveragedOverTheHorizontalPlaneASpatialisedSourceIsAsLoudAsAPlainOne) {
    const auto& a = aroundTheListener();
    const double onOffDb = 10.0 * std::log10(a.onPower / a.offPower);
    std::printf("24 horizontal directions at %.0f m: spatializer on / off %+.2f dB\n", kDistance, onOffDb);
    EXPECT_NEAR(onOffDb, 0.0, 2.0);
}

TEST(BinauralBalance, AveragedOverTheHorizontalPlaneTheSpectrumIsFlatInThirdOctavesFrom200HzTo12kHz) {
    // Relative to the same noise with the spatializer off, so that only the renderer's colour is measured.
    const auto& a = aroundTheListener();
    const auto on = thirdOctaves(a.onSpectrum), off = thirdOctaves(a.offSpectrum);
    double lowest = 1e9, highest = -1e9;
    for (size_t i = 0; i < on.size(); ++i) {
        const double db = 10.0 * std::log10(on[i].second / off[i].second);
        lowest = std::min(lowest, db), highest = std::max(highest, db);
        EXPECT_NEAR(db, 0.0, 3.0) << "band " << on[i].first << " Hz";
    }
    std::printf("third-octave bands 200 Hz - 12 kHz, spatializer on over off: %+.2f to %+.2f dB\n", lowest, highest);
}

TEST(BinauralBalance, SwitchingTheSpatializerOnASourceAheadKeepsItsLevel) {
    Host host(kRate, kFrameLen);
    const int id = host.addSource(quietNoise(), 0.0f, 0.0f, 0.0f);
    placeAt(host.source(id), 0.0, kDistance);
    constexpr size_t kSwitch = 24;
    const auto out = host.render(2 * kSwitch, [&](size_t k) {
        if (k == kSwitch) host.source(id).disableFeature(SPATIALIZER);
    });
    const size_t switchFrame = kSwitch * kFrameLen;
    std::vector<float> on(out.begin() + 2 * kSettled, out.begin() + 2 * (switchFrame - kFrameLen));
    std::vector<float> off(out.begin() + 2 * (switchFrame + 2 * kFrameLen), out.end());
    const double jumpDb = 10.0 * std::log10(power(off, 0) / power(on, 0));
    std::printf("source ahead, spatializer switched off: %+.2f dB\n", jumpDb);
    EXPECT_NEAR(jumpDb, 0.0, 3.0);
}

TEST(BinauralBalance, ASourceAheadStaysCentredAndOppositeSidesMirrorEachOther) {
    const auto ahead = render(0.0, true);
    const auto l = ear(ahead, LEFT, kSettled), r = ear(ahead, RIGHT, kSettled);
    EXPECT_EQ(l, r) << "no time or level difference ahead";
    EXPECT_GT(rms(l), 0.1 * kLevel);

    for (double azimuth : {30.0, 90.0, 135.0}) {
        Host left(kRate, kFrameLen), right(kRate, kFrameLen);
        const auto a = static_cast<float>(kDistance * std::sin(azimuth * M_PI / 180.0));
        const auto z = static_cast<float>(kDistance * std::cos(azimuth * M_PI / 180.0));
        left.addSource(quietNoise(), -a, 0.0f, z);
        right.addSource(quietNoise(), a, 0.0f, z);
        const auto outL = left.render(kBlocks / 4), outR = right.render(kBlocks / 4);
        double err = 0.0, peak = 0.0;
        for (size_t i = 0; i < outL.size() / 2; ++i) {
            err = std::max({err, std::fabs(static_cast<double>(outL[2 * i]) - outR[2 * i + 1]),
                            std::fabs(static_cast<double>(outL[2 * i + 1]) - outR[2 * i])});
            peak = std::max(peak, std::fabs(static_cast<double>(outL[2 * i])));
        }
        EXPECT_LE(err, 1e-5 * peak) << azimuth;
        EXPECT_GT(rms(ear(outL, LEFT)), rms(ear(outL, RIGHT))) << azimuth;
    }
}

}  // namespace
}  // namespace zentaro::e2e
