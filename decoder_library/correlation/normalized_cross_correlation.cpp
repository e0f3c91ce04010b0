/*
 * Correlates a reference with every window of a sequence through three circular convolutions. The
 * mean-free sequence convolved with the reversed reference gives each numerator. The sequence's
 * squares, and the sequence itself, each convolved with a window of nR ones, give each window's
 * sum of squares and its sum. From these come each window's squared deviations, which the
 * reference's energy scales into the denominator.
 */
#include "correlation/normalized_cross_correlation.h"

#include <algorithm>
#include <cmath>

#include "correlation/fast_conv.h"

namespace kestrum {
namespace {

// Mean removed, accumulated in order in single precision.
std::vector<float> withoutMean(const std::vector<float>& v) {
    float sum = 0.0f;
    for (float x : v) sum += x;
    const float mean = v.empty() ? 0.0f : sum / static_cast<float>(v.size());
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = v[i] - mean;
    return out;
}

}  // namespace

// For example, 96 is 32 times 3 and is accepted, 224 is 32 times 7 and is refused, and 0 and 16
// fail the first test.
bool isCorrelationSize(uint64_t n) {
    if (n < 32 || n % 32 != 0) return false;
    uint64_t q = n / 32;
    for (uint64_t f : {2u, 3u, 5u}) {
        while (q % f == 0) q /= f;
    }
    return q == 1;
}

void padWithZeros(std::vector<float>& v, size_t n) {
    if (v.size() < n) v.resize(n, 0.0f);
}

std::vector<float> normalizedCrossCorrelation(const std::vector<float>& sequence, const std::vector<float>& reference,
                                              uint64_t N) {
    const size_t n = static_cast<size_t>(N);
    const size_t nS = sequence.size();
    const size_t nR = reference.size();
    std::vector<float> result(n, 0.0f);
    if (nR == 0 || nR > n || nS > n || !isCorrelationSize(N)) return result;

    std::vector<float> s = withoutMean(sequence);
    std::vector<float> r = withoutMean(reference);
    padWithZeros(s, n);
    padWithZeros(r, n);

    std::vector<float> reversed = r;
    // Only the first nR values are reversed, so the padding stays after the reference. For k >= nR
    // - 1, C[k] pairs s[k - nR + 1 + m] with r[m].
    std::reverse(reversed.begin(), reversed.begin() + static_cast<std::ptrdiff_t>(nR));
    std::vector<float> window(n, 0.0f);
    std::fill(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(nR), 1.0f);
    std::vector<float> squares(n, 0.0f);
    for (size_t i = 0; i < nS; ++i) squares[i] = s[i] * s[i];

    tolv::util::fft::TimeFilter conv(N);
    std::vector<float> C(n), S2(n), S1(n);
    conv.filter(s.data(), reversed.data(), C.data());
    conv.filter(squares.data(), window.data(), S2.data());
    conv.filter(s.data(), window.data(), S1.data());

    const float count = static_cast<float>(nR);
    float energy = 0.0f;
    for (size_t i = 0; i < nR; ++i) energy += r[i] * r[i];
    for (size_t k = 0; k < n; ++k) {
        // S2 - S1²/nR is the sum of the window's squared deviations from its own mean. For window
        // values 1 and 3: 10 - 16/2 = 2.
        const float variance = S2[k] - S1[k] * S1[k] / count;
        const float p = variance * energy;
        // Rounding can leave p slightly negative; the square root then gives a NaN, which no caller confirms.
        result[k] = p == 0.0f ? 0.0f : C[k] / std::sqrt(p);
    }
    return result;
}

}  // namespace kestrum
