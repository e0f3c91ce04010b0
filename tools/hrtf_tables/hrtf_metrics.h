#pragma once
// Binaural cues of a pair of ear impulse responses, used to compare a decoded direction with its measurement:
// interaural time difference (cross-correlation of the ears below 1.5 kHz), interaural level difference and
// third-octave band levels. Header-only, double precision, no dependencies.
#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace hrtf_metrics {

constexpr double kPi = 3.14159265358979323846;

// Level in dB of the response's spectrum averaged (in power) over [lo, hi) Hz, by a direct DTFT on a fine grid.
inline double bandLevelDb(const std::vector<double>& h, double fs, double lo, double hi) {
    const int points = 24;
    double power = 0.0;
    for (int k = 0; k < points; ++k) {
        const double f = lo * std::pow(hi / lo, (k + 0.5) / points);
        std::complex<double> sum = 0.0;
        const double w = 2.0 * kPi * f / fs;
        for (size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
        power += std::norm(sum);
    }
    return 10.0 * std::log10(power / points + 1e-30);
}

// Centre frequencies of the third-octave bands from 125 Hz to 16 kHz.
inline std::vector<double> thirdOctaveCentres() {
    std::vector<double> f;
    for (int i = -9; i <= 12; ++i) f.push_back(1000.0 * std::pow(2.0, i / 3.0));
    return f;
}

inline std::vector<double> thirdOctaveLevelsDb(const std::vector<double>& h, double fs) {
    std::vector<double> out;
    for (double fc : thirdOctaveCentres()) {
        const double lo = fc * std::pow(2.0, -1.0 / 6.0), hi = fc * std::pow(2.0, 1.0 / 6.0);
        if (hi >= 0.45 * fs) break;
        out.push_back(bandLevelDb(h, fs, lo, hi));
    }
    return out;
}

// Low-pass of a response by a windowed-sinc FIR (linear phase, centred, so no delay is added).
inline std::vector<double> lowPass(const std::vector<double>& h, double fs, double cutoff) {
    const int half = static_cast<int>(std::ceil(4.0 * fs / cutoff));
    std::vector<double> k(2 * half + 1);
    for (int i = -half; i <= half; ++i) {
        const double x = 2.0 * cutoff / fs * i;
        const double sinc = i == 0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
        const double win = 0.5 + 0.5 * std::cos(kPi * i / (half + 1));
        k[i + half] = 2.0 * cutoff / fs * sinc * win;
    }
    std::vector<double> y(h.size(), 0.0);
    for (size_t n = 0; n < h.size(); ++n) {
        double s = 0.0;
        for (int i = -half; i <= half; ++i) {
            const long m = static_cast<long>(n) - i;
            if (m >= 0 && m < static_cast<long>(h.size())) s += k[i + half] * h[m];
        }
        y[n] = s;
    }
    return y;
}

// Interaural time difference in microseconds, positive when the left ear leads: the lag of the largest
// cross-correlation of the two ears low-passed at 1.5 kHz, within +-1 ms, refined by a parabola.
inline double itdMicroseconds(const std::vector<double>& left, const std::vector<double>& right, double fs) {
    const auto l = lowPass(left, fs, 1500.0), r = lowPass(right, fs, 1500.0);
    const int maxLag = static_cast<int>(std::ceil(0.001 * fs));
    auto corr = [&](int lag) {  // sum l[n] r[n + lag]: positive lag = right ear later
        double s = 0.0;
        for (long n = 0; n < static_cast<long>(l.size()); ++n) {
            const long m = n + lag;
            if (m >= 0 && m < static_cast<long>(r.size())) s += l[n] * r[m];
        }
        return s;
    };
    int best = 0;
    double bestVal = corr(0);
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        const double v = corr(lag);
        if (v > bestVal) bestVal = v, best = lag;
    }
    double frac = 0.0;
    if (best > -maxLag && best < maxLag) {
        const double a = corr(best - 1), c = corr(best + 1), den = a - 2.0 * bestVal + c;
        if (den < 0.0) frac = 0.5 * (a - c) / den;
    }
    return (best + frac) / fs * 1e6;
}

// Interaural level difference in dB (left over right), from the power between 200 Hz and 12 kHz.
inline double ildDb(const std::vector<double>& left, const std::vector<double>& right, double fs) {
    const double hi = std::min(12000.0, 0.45 * fs);
    return bandLevelDb(left, fs, 200.0, hi) - bandLevelDb(right, fs, 200.0, hi);
}

struct Cues {
    double itdUs = 0.0;
    double ildDb = 0.0;
    std::vector<double> bandsL, bandsR;  // third-octave levels, dB
};

inline Cues cuesOf(const std::vector<double>& left, const std::vector<double>& right, double fs) {
    return {itdMicroseconds(left, right, fs), ildDb(left, right, fs), thirdOctaveLevelsDb(left, fs),
            thirdOctaveLevelsDb(right, fs)};
}

// Mean absolute difference in dB of two sets of band levels (both ears) over the bands up to `maxHz`.
inline double spectralErrorDb(const Cues& a, const Cues& b, double maxHz) {
    const auto centres = thirdOctaveCentres();
    size_t n = std::min({a.bandsL.size(), b.bandsL.size(), a.bandsR.size(), b.bandsR.size()});
    while (n > 0 && centres[n - 1] > maxHz) --n;
    if (n == 0) return 0.0;
    double err = 0.0;
    for (size_t i = 0; i < n; ++i) err += std::fabs(a.bandsL[i] - b.bandsL[i]) + std::fabs(a.bandsR[i] - b.bandsR[i]);
    return err / (2.0 * n);
}

}  // namespace hrtf_metrics
