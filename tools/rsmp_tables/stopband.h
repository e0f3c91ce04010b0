#pragma once
// Peak stop-band magnitude of a symmetric (linear-phase) kernel, relative to its DC gain, found on a dense grid
// and refined around the largest local maxima by golden-section search.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace rsmp_tables {

// H(w) / H(0) for taps h[0 .. 2u] centred at u (Clenshaw evaluation of the cosine series).
inline double zeroPhaseResponse(const std::vector<double>& h, int u, double w, double dc) {
    const double c2 = 2.0 * std::cos(w);
    double b1 = 0.0, b2 = 0.0;
    for (int k = u; k >= 1; --k) {
        const double b0 = 2.0 * h[u + k] + c2 * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return (h[u] + b1 * std::cos(w) - b2) / dc;
}

// 20 log10 of the peak |H| over [fromW, pi]; `pointsPerLobe` grid points per 2 pi / L.
inline double stopBandPeakDb(const std::vector<double>& h, double fromW, int pointsPerLobe = 8) {
    const int len = static_cast<int>(h.size());
    const int u = len / 2;
    double dc = 0.0;
    for (double v : h) dc += v;
    const double pi = 3.14159265358979323846;
    const int points = std::max(64, static_cast<int>((pi - fromW) / (2.0 * pi / len) * pointsPerLobe) + 1);
    const double step = (pi - fromW) / points;
    std::vector<double> mag(points + 1);
    for (int i = 0; i <= points; ++i) mag[i] = std::fabs(zeroPhaseResponse(h, u, fromW + i * step, dc));
    std::vector<std::pair<double, int>> peaks;
    for (int i = 0; i <= points; ++i) {
        const bool left = i == 0 || mag[i] >= mag[i - 1];
        const bool right = i == points || mag[i] >= mag[i + 1];
        if (left && right) peaks.push_back({mag[i], i});
    }
    std::sort(peaks.begin(), peaks.end(), [](auto a, auto b) { return a.first > b.first; });
    double best = peaks.empty() ? 0.0 : peaks[0].first;
    const int refine = std::min<int>(8, static_cast<int>(peaks.size()));
    for (int p = 0; p < refine; ++p) {
        double a = std::max(fromW, fromW + (peaks[p].second - 1) * step);
        double b = std::min(pi, fromW + (peaks[p].second + 1) * step);
        const double g = 0.6180339887498949;
        double x1 = b - g * (b - a), x2 = a + g * (b - a);
        double f1 = std::fabs(zeroPhaseResponse(h, u, x1, dc)), f2 = std::fabs(zeroPhaseResponse(h, u, x2, dc));
        for (int it = 0; it < 40; ++it) {
            if (f1 > f2) {
                b = x2; x2 = x1; f2 = f1; x1 = b - g * (b - a); f1 = std::fabs(zeroPhaseResponse(h, u, x1, dc));
            } else {
                a = x1; x1 = x2; f1 = f2; x2 = a + g * (b - a); f2 = std::fabs(zeroPhaseResponse(h, u, x2, dc));
            }
        }
        best = std::max({best, f1, f2});
    }
    return 20.0 * std::log10(best + 1e-300);
}

}  // namespace rsmp_tables
