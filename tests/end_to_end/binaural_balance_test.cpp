// The balance of spatialised and plain sources, heard through the public interface: averaged over the directions
// around the listener a spatialised source has the level and the flat spectrum of the same source with its
// spatializer off, down to the bass (a head is transparent to it), switching the spatializer does not jump the
// level, and a source ahead stays centred and keeps its bass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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

// Power spectrum of a signal (Welch: n-point Hann segments, half overlap, summed).
std::vector<double> spectrum(const std::vector<float>& x, size_t n = 4096) {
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

// Third-octave band powers of a spectrum, the bands centred at 1 kHz * 2^(i / 3) for i from `first` to `last`
// (by default from 200 Hz to 12 kHz, nominally 200 Hz to 10 kHz).
std::vector<std::pair<double, double>> thirdOctaves(const std::vector<double>& p, int first = -7, int last = 10) {
    const double binHz = kRate / (2.0 * static_cast<double>(p.size() - 1));
    std::vector<std::pair<double, double>> bands;
    for (int i = first; i <= last; ++i) {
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

// ---- the bass, over the measured sphere and straight ahead -------------------------------------------------------

// Pink noise (-3 dB per octave from 10 Hz up, equal power in every third octave, so that the bass weighs in the
// broadband level as much as the rest): uniform noise through Paul Kellet's refined filter, its peak at `peak`
// (quiet enough that the limiter stays idle).
std::vector<float> pinkNoise(size_t n, uint32_t seed, float peak) {
    const auto white = noise(n, seed, 1.0f);
    std::vector<double> y(n);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0, largest = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = white[i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        y[i] = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        largest = std::max(largest, std::fabs(y[i]));
    }
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(y[i] * peak / largest);
    return out;
}

// Third-octave bands from 31 Hz (i = -15) to 20 kHz (i = 13); the bass bands are 31-157 Hz (up to i = -8), the
// mid band 198 Hz - 12.7 kHz (i = -7 to 11).
constexpr int kFirstBand = -15, kLastBand = 13, kLastBassBand = -8, kFirstMidBand = -7, kLastMidBand = 11;
constexpr size_t kBassBlocks = 2 * kBlocks;  // two seconds: four 32768-point segments, 1.5 Hz apart
constexpr size_t kBassSegment = 32768;
// The sphere as far as the measurements the tables were fitted from reach: elevations from -40 degrees up (below,
// the fit only keeps the tables bounded).
constexpr int kSphereDirections = 48;
const double kLowestY = std::sin(-40.0 * M_PI / 180.0);

// The level in dB of each band with the spatializer on over the same band with it off.
struct BandRatios {
    std::vector<double> centresHz, db;
    // The mean of the mid band's levels, which the others are read against.
    double midMeanDb() const {
        double sum = 0.0;
        for (int i = kFirstMidBand; i <= kLastMidBand; ++i) sum += db[static_cast<size_t>(i - kFirstBand)];
        return sum / (kLastMidBand - kFirstMidBand + 1);
    }
};

struct BassMeasure {
    BandRatios sphere, ahead;
    double sphereOnOffDb = 0.0;  // broadband power, on over off
};

// Pink noise `kDistance` away in the direction (x, y, z) (a unit vector), both ears' power spectra summed.
std::vector<double> pinkSpectrum(const std::array<double, 3>& direction, bool spatialized, double& broadband) {
    static const auto signal = pinkNoise(kBassBlocks * kFrameLen, 29, 4.0f * kLevel);
    Host host(kRate, kFrameLen);
    const int id =
        host.addSource(signal, static_cast<float>(kDistance * direction[0]),
                       static_cast<float>(kDistance * direction[1]), static_cast<float>(kDistance * direction[2]));
    if (!spatialized) host.source(id).disableFeature(SPATIALIZER);
    const auto out = host.render(kBassBlocks);
    broadband = power(out, kSettled);
    std::vector<double> summed;
    for (Ear e : {LEFT, RIGHT}) {
        const auto p = spectrum(ear(out, e, kSettled), kBassSegment);
        summed.resize(p.size(), 0.0);
        for (size_t k = 0; k < p.size(); ++k) summed[k] += p[k];
    }
    return summed;
}

BandRatios ratios(const std::vector<double>& on, const std::vector<double>& off) {
    BandRatios r;
    const auto a = thirdOctaves(on, kFirstBand, kLastBand), b = thirdOctaves(off, kFirstBand, kLastBand);
    for (size_t i = 0; i < a.size(); ++i) {
        r.centresHz.push_back(a[i].first);
        r.db.push_back(10.0 * std::log10(a[i].second / b[i].second));
    }
    return r;
}

// Spatialised over plain, averaged over 48 directions spread evenly over the measured sphere (a Fibonacci lattice
// of the zone from -40 degrees elevation up: equal areas), and straight ahead. The plain source sounds alike from
// everywhere: rendered once.
BassMeasure bassMeasure() {
    BassMeasure r;
    double offPower = 0.0, onPower = 0.0, p = 0.0;
    const auto off = pinkSpectrum({0.0, 0.0, 1.0}, false, offPower);
    std::vector<double> onSum(off.size(), 0.0);
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int d = 0; d < kSphereDirections; ++d) {
        const double y = 1.0 - (1.0 - kLowestY) * (d + 0.5) / kSphereDirections, radius = std::sqrt(1.0 - y * y);
        const auto on = pinkSpectrum({radius * std::cos(golden * d), y, radius * std::sin(golden * d)}, true, p);
        onPower += p / kSphereDirections;
        for (size_t k = 0; k < on.size(); ++k) onSum[k] += on[k] / kSphereDirections;
    }
    r.sphere = ratios(onSum, off);
    r.sphereOnOffDb = 10.0 * std::log10(onPower / offPower);
    r.ahead = ratios(pinkSpectrum({0.0, 0.0, 1.0}, true, p), off);
    std::printf("pink noise, spatializer on over off, third-octave bands (dB): sphere average / ahead\n");
    for (size_t i = 0; i < r.sphere.db.size(); ++i)
        std::printf("  %7.0f Hz  %+6.2f  %+6.2f\n", r.sphere.centresHz[i], r.sphere.db[i], r.ahead.db[i]);
    std::printf("  198 Hz - 12.7 kHz mean  %+6.2f  %+6.2f; broadband over the sphere %+.2f dB\n",
                r.sphere.midMeanDb(), r.ahead.midMeanDb(), r.sphereOnOffDb);
    return r;
}

// Every band from 31 to 157 Hz within 1.5 dB of the mid band's mean.
void expectBassKept(const BandRatios& r, const char* where) {
    const double mean = r.midMeanDb();
    for (int i = kFirstBand; i <= kLastBassBand; ++i) {
        const auto k = static_cast<size_t>(i - kFirstBand);
        EXPECT_NEAR(r.db[k], mean, 1.5) << where << ", band " << r.centresHz[k] << " Hz";
    }
}

// One test, so that the scene renders once per run: the bass over the measured sphere and ahead, and the rest of
// the balance over the sphere (the mid band flat, the level of the plain source).
TEST(BinauralBalance, PinkNoiseKeepsItsBassAndItsLevelOverTheMeasuredSphereAndAhead) {
    const auto m = bassMeasure();
    expectBassKept(m.sphere, "sphere average");
    expectBassKept(m.ahead, "ahead");
    const double mean = m.sphere.midMeanDb();
    for (int i = kFirstMidBand; i <= kLastMidBand; ++i) {
        const auto k = static_cast<size_t>(i - kFirstBand);
        EXPECT_NEAR(m.sphere.db[k], mean, 1.0) << "sphere average, band " << m.sphere.centresHz[k] << " Hz";
    }
    EXPECT_NEAR(mean, 0.0, 2.0);
    EXPECT_NEAR(m.sphereOnOffDb, 0.0, 2.0) << "broadband";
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
