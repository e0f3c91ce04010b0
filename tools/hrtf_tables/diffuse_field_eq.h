#pragma once
// Diffuse-field equalisation of a decode set: the power response averaged over the measured directions (both ears,
// each direction weighted by the solid angle it stands for), smoothed over a fraction of an octave and inverted
// with bounded boost and cut, realised as one minimum-phase FIR that filters every channel alike.
//
// The average over directions needs no decoding per direction: with g_i the encoding gains of direction i and H the
// 16 channel spectra of one bin, sum_i w_i |g_i^T H|^2 = H^H G H with G = sum_i w_i g_i g_i^T. The right ear is the
// left ear with the sine channels negated (H_R = S H_L), so its average is H^H S G S H.
#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "min_phase.h"

namespace hrtf_gen {

using Vec = std::vector<double>;

struct DiffuseFieldEqDesign {
    double smoothingOctaves = 1.0 / 3.0;
    double maxBoostDb = 10.0;
    double maxCutDb = 30.0;
    double holdBelowHz = 250.0;    // the correction reached here holds down to DC (the responses are flat below it)
    double holdAboveHz = 19845.0;  // the correction reached here holds up to Nyquist (where the data ends)
};

// The weighted Gram matrix of the encoding gains (rows of `basis`, one per direction), normalised by the total
// weight, for the left and the right ear.
inline std::array<Eigen::MatrixXd, 2> diffuseFieldGram(const Eigen::MatrixXd& basis, const Eigen::VectorXd& weights,
                                                       const std::array<bool, 16>& sineChannel) {
    Eigen::MatrixXd left = basis.transpose() * weights.asDiagonal() * basis / weights.sum();
    Eigen::VectorXd s(16);
    for (int c = 0; c < 16; ++c) s(c) = sineChannel[static_cast<size_t>(c)] ? -1.0 : 1.0;
    Eigen::MatrixXd right = s.asDiagonal() * left * s.asDiagonal();
    return {left, right};
}

// Bins 0..n/2 of the n-point spectra of the 16 left-ear channel filters (16 rows).
inline Eigen::MatrixXcd channelSpectra(const std::vector<Vec>& set, size_t n) {
    Eigen::MatrixXcd h(16, static_cast<Eigen::Index>(n / 2 + 1));
    for (int c = 0; c < 16; ++c) {
        std::vector<std::complex<double>> s(n);
        for (size_t k = 0; k < set[static_cast<size_t>(c)].size() && k < n; ++k)
            s[k] = set[static_cast<size_t>(c)][k];
        fft(s, false);
        for (size_t k = 0; k <= n / 2; ++k) h(c, static_cast<Eigen::Index>(k)) = s[k];
    }
    return h;
}

// Diffuse-field power of a set on bins 0..n/2: the mean of both ears' weighted averages over the directions.
inline Vec diffuseFieldPower(const std::vector<Vec>& set, const std::array<Eigen::MatrixXd, 2>& gram, size_t n) {
    const Eigen::MatrixXcd h = channelSpectra(set, n);
    const Eigen::MatrixXcd gl = gram[0].cast<std::complex<double>>(), gr = gram[1].cast<std::complex<double>>();
    Vec p(n / 2 + 1);
    for (Eigen::Index k = 0; k < h.cols(); ++k) {
        const Eigen::VectorXcd col = h.col(k);
        const double l = (col.adjoint() * gl * col)(0, 0).real(), r = (col.adjoint() * gr * col)(0, 0).real();
        p[static_cast<size_t>(k)] = 0.5 * (l + r);
    }
    return p;
}

// Each bin's power replaced by the mean power of the bins within +-octaves/2 of its frequency (at least itself).
inline Vec smoothOverOctaves(const Vec& power, double octaves) {
    const size_t bins = power.size();
    Vec prefix(bins + 1, 0.0);
    for (size_t k = 0; k < bins; ++k) prefix[k + 1] = prefix[k] + power[k];
    Vec out(bins);
    const double half = std::pow(2.0, octaves / 2.0);
    for (size_t k = 0; k < bins; ++k) {
        const size_t lo = std::min(k, static_cast<size_t>(std::ceil(static_cast<double>(k) / half)));
        const size_t hi =
            std::max(k, std::min(bins - 1, static_cast<size_t>(std::floor(static_cast<double>(k) * half))));
        out[k] = (prefix[hi + 1] - prefix[lo]) / static_cast<double>(hi - lo + 1);
    }
    return out;
}

// The correction in dB on bins 0..n/2 that brings the smoothed power to 0 dB, within the design's bounds, held
// below the frequency the measurements are extended flat from and above the data's band edge.
inline Vec correctionDb(const Vec& smoothedPower, double fs, const DiffuseFieldEqDesign& d) {
    const size_t bins = smoothedPower.size();
    const double binHz = fs / (2.0 * static_cast<double>(bins - 1));
    Vec db(bins, 0.0);
    const size_t hold = std::min(bins - 1, static_cast<size_t>(d.holdAboveHz / binHz));
    const size_t low = std::min(hold, static_cast<size_t>(std::lround(d.holdBelowHz / binHz)));
    for (size_t k = 0; k < bins; ++k)
        db[k] = -10.0 * std::log10(std::max(smoothedPower[std::clamp(k, low, hold)], 1e-30));
    return db;
}

inline Vec clampDb(Vec db, const DiffuseFieldEqDesign& d) {
    for (auto& v : db) v = std::clamp(v, -d.maxCutDb, d.maxBoostDb);
    return db;
}

// The minimum-phase FIR of `taps` taps with the gains (dB, bins 0..n/2), its last eighth faded by a half Hann.
inline Vec minimumPhaseFir(const Vec& gainDb, size_t taps) {
    const size_t n = 2 * (gainDb.size() - 1);
    Vec magnitude(n);
    for (size_t k = 0; k < n; ++k) magnitude[k] = std::pow(10.0, gainDb[k <= n / 2 ? k : n - k] / 20.0);
    Vec h = minimumPhaseFromMagnitude(magnitude, taps);
    const size_t fade = taps / 8;
    for (size_t j = 0; j < fade; ++j)
        h[taps - fade + j] *=
            0.5 * (1.0 + std::cos(kPi * static_cast<double>(j + 1) / static_cast<double>(fade + 1)));
    return h;
}

// x filtered by h, as long as x.
inline Vec filtered(const Vec& x, const Vec& h) {
    Vec y(x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i) {
        double s = 0.0;
        for (size_t k = 0; k < h.size() && k <= i; ++k) s += h[k] * x[i - k];
        y[i] = s;
    }
    return y;
}

// The level (dB) of a power spectrum on bins 0..n/2 in the third-octave band centred at `fc`: the mean of its bins,
// or the bin nearest `fc` where the band holds none.
inline double thirdOctaveDb(const Vec& power, double fs, double fc) {
    const double binHz = fs / (2.0 * static_cast<double>(power.size() - 1));
    const double a = fc * std::pow(2.0, -1.0 / 6.0), b = fc * std::pow(2.0, 1.0 / 6.0);
    double sum = 0.0;
    int count = 0;
    for (size_t k = static_cast<size_t>(std::ceil(a / binHz)); k <= static_cast<size_t>(b / binHz); ++k)
        sum += power[k], ++count;
    if (count == 0) sum = power[static_cast<size_t>(std::lround(fc / binHz))], count = 1;
    return 10.0 * std::log10(sum / count + 1e-30);
}

// The third-octave bands 1 kHz * 2^(i/3) whose centre lies in [lo, hi] (within 1 %), as far as their upper edge stays
// below 0.45 fs: (centre, level in dB).
inline std::vector<std::pair<double, double>> thirdOctavesDb(const Vec& power, double fs, double lo, double hi) {
    std::vector<std::pair<double, double>> bands;
    for (int i = -30; i <= 30; ++i) {
        const double fc = 1000.0 * std::pow(2.0, i / 3.0);
        if (fc < lo * 0.99 || fc > hi * 1.01 || fc * std::pow(2.0, 1.0 / 6.0) > 0.45 * fs) continue;
        bands.emplace_back(fc, thirdOctaveDb(power, fs, fc));
    }
    return bands;
}

// The lowest and the highest third-octave band level (dB) of a power spectrum on bins 0..n/2, over the bands
// from the one centred at `lo` to the one that reaches `hi`, as far as their upper edge stays below 0.45 fs.
inline std::pair<double, double> bandRangeDb(const Vec& power, double fs, double lo, double hi) {
    double low = 1e300, high = -1e300;
    for (int i = -30; i <= 30; ++i) {
        const double fc = 1000.0 * std::pow(2.0, i / 3.0);
        const double a = fc * std::pow(2.0, -1.0 / 6.0), b = fc * std::pow(2.0, 1.0 / 6.0);
        if (fc < lo * 0.99 || a >= hi || b > 0.45 * fs) continue;
        const double db = thirdOctaveDb(power, fs, fc);
        low = std::min(low, db), high = std::max(high, db);
    }
    return {low, high};
}

// The bass bands (31-157 Hz) of a power spectrum against the mean level of the bands from 198 Hz to 12.7 kHz (or as
// far as 0.45 fs): lowest and highest, dB.
inline std::pair<double, double> bassAgainstMidDb(const Vec& power, double fs) {
    const auto mid = thirdOctavesDb(power, fs, 198.0, 12700.0);
    double mean = 0.0;
    for (const auto& [fc, db] : mid) mean += db / static_cast<double>(mid.size());
    double low = 1e300, high = -1e300;
    for (const auto& [fc, db] : thirdOctavesDb(power, fs, 31.0, 158.0))
        low = std::min(low, db - mean), high = std::max(high, db - mean);
    return {low, high};
}

}  // namespace hrtf_gen
