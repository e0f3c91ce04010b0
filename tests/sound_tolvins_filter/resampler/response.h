#pragma once
// Frequency-response measurements of symmetric kernels for the resampler's tests.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace rsmp::test {

inline constexpr double kPi = 3.14159265358979323846;

// Zero-phase response sum h[c] + 2 sum h[c + k] cos(k w) of a symmetric kernel of odd length, divided by `scale`.
// Evaluated by the Clenshaw recurrence for the cosine series.
inline double zeroPhase(const std::vector<double>& h, double w, double scale = 1.0) {
    const int c = static_cast<int>(h.size()) / 2;
    const double cw = std::cos(w);
    double b1 = 0.0, b2 = 0.0;
    for (int k = c; k >= 1; --k) {
        const double b0 = 2.0 * h[c + k] + 2.0 * cw * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return (h[c] + b1 * cw - b2) / scale;
}

// Largest |H| / H(0) over [from, to] (radians): a grid of `perLobe` points per 2 pi / L, the largest local
// maxima refined by golden-section search.
inline double peakMagnitude(const std::vector<double>& h, double from, double to, int perLobe = 32) {
    double dc = 0.0;
    for (double v : h) dc += v;
    const double lobe = 2.0 * kPi / static_cast<double>(h.size());
    const int points = std::max(16, static_cast<int>((to - from) / lobe * perLobe));
    const double step = (to - from) / points;
    std::vector<double> m(static_cast<std::size_t>(points) + 1);
    for (int i = 0; i <= points; ++i) m[i] = std::fabs(zeroPhase(h, from + i * step, dc));
    std::vector<std::pair<double, int>> peaks;
    for (int i = 0; i <= points; ++i)
        if ((i == 0 || m[i] >= m[i - 1]) && (i == points || m[i] >= m[i + 1])) peaks.push_back({m[i], i});
    std::sort(peaks.begin(), peaks.end(), [](auto x, auto y) { return x.first > y.first; });
    if (peaks.size() > 8) peaks.resize(8);
    double best = 0.0;
    for (auto [value, i] : peaks) {
        double a = std::max(from, from + (i - 1) * step), b = std::min(to, from + (i + 1) * step);
        const double g = 0.6180339887498949;
        for (int it = 0; it < 30; ++it) {
            const double x1 = b - g * (b - a), x2 = a + g * (b - a);
            if (std::fabs(zeroPhase(h, x1, dc)) > std::fabs(zeroPhase(h, x2, dc))) b = x2; else a = x1;
        }
        best = std::max({best, value, std::fabs(zeroPhase(h, 0.5 * (a + b), dc))});
    }
    return best;
}

inline double toDb(double v) { return 20.0 * std::log10(v + 1e-300); }

}  // namespace rsmp::test
