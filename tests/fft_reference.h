#pragma once
// Naive reference transforms in double precision, for checking the fast transforms, and small helpers.
#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <vector>

namespace tolv::test {

using cd = std::complex<double>;

// X_k = Σ_n x_n·e^(∓2πi·k·n/N) (sign −1 forward, +1 backward), unnormalised. Twiddles come from one table indexed
// by (k·n) mod N, so the reference error stays near double rounding even for long transforms.
inline std::vector<cd> naiveDft(const std::vector<cd>& x, int sign) {
    const std::size_t n = x.size();
    std::vector<cd> w(n);
    const double twoPi = 6.283185307179586476925286766559;
    for (std::size_t i = 0; i < n; ++i) {
        const double a = twoPi * static_cast<double>(i) / static_cast<double>(n);
        w[i] = cd(std::cos(a), sign * std::sin(a));
    }
    std::vector<cd> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        cd acc = 0;
        std::size_t idx = 0;
        for (std::size_t t = 0; t < n; ++t) {
            acc += x[t] * w[idx];
            idx += k;
            if (idx >= n) idx -= n;
        }
        out[k] = acc;
    }
    return out;
}

// Orthonormal DCT-II (inverse = false) or DCT-III (inverse = true), directly from the definition.
inline std::vector<double> naiveDct(const std::vector<double>& x, bool inverse) {
    const std::size_t n = x.size();
    const double pi = 3.14159265358979323846264338327950288;
    std::vector<double> out(n, 0.0);
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = 0; b < n; ++b) {
            const std::size_t k = inverse ? b : a, t = inverse ? a : b;
            const double c = k == 0 ? std::sqrt(1.0 / n) : std::sqrt(2.0 / n);
            out[a] += c * x[b] * std::cos(pi * (2.0 * t + 1.0) * k / (2.0 * n));
        }
    }
    return out;
}

inline std::vector<double> randomSignal(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double& x : v) x = dist(rng);
    return v;
}

// ‖got − want‖ / ‖want‖ over two equally long sequences.
template <class A, class Bv>
double relativeError(const A& got, const Bv& want) {
    double num = 0, den = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        num += std::norm(cd(got[i]) - cd(want[i]));
        den += std::norm(cd(want[i]));
    }
    return std::sqrt(num / den);
}

}  // namespace tolv::test
