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
    double flatBelowHz = 100.0;    // 0 dB below; the full correction from twice this frequency up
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

// The correction in dB on bins 0..n/2 that brings the smoothed power to 0 dB, within the design's bounds, faded
// to 0 dB at low frequencies and held above the data's band edge.
inline Vec correctionDb(const Vec& smoothedPower, double fs, const DiffuseFieldEqDesign& d) {
    const size_t bins = smoothedPower.size();
    const double binHz = fs / (2.0 * static_cast<double>(bins - 1));
    Vec db(bins, 0.0);
    const size_t hold = std::min(bins - 1, static_cast<size_t>(d.holdAboveHz / binHz));
    for (size_t k = 0; k < bins; ++k) {
        const double f = static_cast<double>(std::min(k, hold)) * binHz;
        const double raw = -10.0 * std::log10(std::max(smoothedPower[std::min(k, hold)], 1e-30));
        double weight = 1.0;
        if (f <= d.flatBelowHz)
            weight = 0.0;
        else if (f < 2.0 * d.flatBelowHz)
            weight = 0.5 - 0.5 * std::cos(kPi * std::log2(f / d.flatBelowHz));
        db[k] = weight * raw;
    }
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

// The lowest and the highest third-octave band level (dB) of a power spectrum on bins 0..n/2, over the bands
// from the one centred at `lo` to the one that reaches `hi`, as far as their upper edge stays below 0.45 fs.
inline std::pair<double, double> bandRangeDb(const Vec& power, double fs, double lo, double hi) {
    const double binHz = fs / (2.0 * static_cast<double>(power.size() - 1));
    double low = 1e300, high = -1e300;
    for (int i = -30; i <= 30; ++i) {
        const double fc = 1000.0 * std::pow(2.0, i / 3.0);
        const double a = fc * std::pow(2.0, -1.0 / 6.0), b = fc * std::pow(2.0, 1.0 / 6.0);
        if (fc < lo * 0.99 || a >= hi || b > 0.45 * fs) continue;
        double sum = 0.0;
        int count = 0;
        for (size_t k = static_cast<size_t>(std::ceil(a / binHz)); k <= static_cast<size_t>(b / binHz); ++k)
            sum += power[k], ++count;
        const double db = 10.0 * std::log10(sum / std::max(count, 1) + 1e-30);
        low = std::min(low, db), high = std::max(high, db);
    }
    return {low, high};
}

}  // namespace hrtf_gen
