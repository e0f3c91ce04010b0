#pragma once
// The complex FFT and the minimum-phase constructions of the table generator, in double precision.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace hrtf_gen {

constexpr double kPi = 3.14159265358979323846;

// In-place radix-2 FFT; the inverse is scaled by 1/n.
inline void fft(std::vector<std::complex<double>>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2.0 * kPi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    if (inverse)
        for (auto& v : a) v /= static_cast<double>(n);
}

// The first `taps` samples of the minimum-phase response whose magnitude is `magnitude`, given on the n bins of a
// full circle (n a power of two, magnitude[k] == magnitude[n - k]): real cepstrum, folded onto positive quefrency.
inline std::vector<double> minimumPhaseFromMagnitude(const std::vector<double>& magnitude, size_t taps) {
    const size_t n = magnitude.size();
    std::vector<std::complex<double>> s(n);
    for (size_t k = 0; k < n; ++k) s[k] = std::log(magnitude[k]);
    fft(s, true);  // real cepstrum
    for (size_t i = 1; i < n / 2; ++i) s[i] *= 2.0;
    for (size_t i = n / 2 + 1; i < n; ++i) s[i] = 0.0;
    fft(s, false);
    for (auto& v : s) v = std::exp(v);
    fft(s, true);
    std::vector<double> y(std::min(taps, n));
    for (size_t i = 0; i < y.size(); ++i) y[i] = s[i].real();
    return y;
}

// The minimum-phase response with the magnitude of x (8x zero padding, -100 dB floor), as long as x.
inline std::vector<double> minimumPhase(const std::vector<double>& x) {
    size_t n = 1;
    while (n < 8 * x.size()) n <<= 1;
    std::vector<std::complex<double>> s(n);
    for (size_t i = 0; i < x.size(); ++i) s[i] = x[i];
    fft(s, false);
    double peak = 0.0;
    for (const auto& v : s) peak = std::max(peak, std::abs(v));
    const double floor = peak * 1e-5;
    std::vector<double> magnitude(n);
    for (size_t k = 0; k < n; ++k) magnitude[k] = std::max(std::abs(s[k]), floor);
    return minimumPhaseFromMagnitude(magnitude, x.size());
}

}  // namespace hrtf_gen
