#include "chips/qim_decoder.h"

#include <algorithm>
#include <cstdint>
#include <cassert>
#include <cmath>
#include <stdexcept>

#include "chips/qim_fast_chips.h"
#include "utility/simd/float4.h"

namespace tolv::util::wm {

std::vector<float> QimDecoder::getDecodeBand(const std::vector<float>& spectrum) const {
    if (spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN) throw std::out_of_range("spectrum too short");
    return {spectrum.begin() + EMBED_PTS_BEGIN, spectrum.begin() + EMBED_PTS_BEGIN + EMBED_PTS_LEN};
}

void QimDecoder::setDecodeBand(std::vector<float>& spectrum, const std::vector<float>& band) const {
    if (spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN || band.size() < EMBED_PTS_LEN) {
        throw std::out_of_range("spectrum or band too short");
    }
    std::copy(band.begin(), band.begin() + EMBED_PTS_LEN, spectrum.begin() + EMBED_PTS_BEGIN);
}

std::vector<float> QimDecoder::getMidBand(const std::vector<float>& magnitudes) {
    if (magnitudes.size() <= MID_FREQ_PTS_BEGIN) return {};
    const size_t end = std::min<size_t>(magnitudes.size(), MID_FREQ_PTS_BEGIN + MID_FREQ_PTS_LEN);
    return {magnitudes.begin() + MID_FREQ_PTS_BEGIN, magnitudes.begin() + static_cast<std::ptrdiff_t>(end)};
}

float QimDecoder::getStrength(const std::vector<float>& midBand) {
    float sum = 0.0f;
    for (float v : midBand) sum += v;
    const float mean = midBand.empty() ? 0.0f : sum / static_cast<float>(midBand.size());
    float d = STRENGTH_RATIO * mean;
    if (d < STRENGTH_MIN) d = STRENGTH_MIN;
    if (d > STRENGTH_MAX) d = STRENGTH_MAX;
    return d;  // a NaN mean stays NaN and casts no vote below
}

void QimDecoder::decode(const std::vector<float>& spectrum, std::vector<float>& chips) const {
    assert(spectrum.size() >= EMBED_PTS_BEGIN + EMBED_PTS_LEN);
    chips.push_back(spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN ? 0.0f : chipOf(spectrum.data(), spectrum.size()));
}

float QimDecoder::chipOf(const float* spectrum, size_t size) {
    // The step from the mid band, summed in the same order as getStrength(getMidBand(|spectrum|)), without the
    // two work vectors.
    const size_t midEnd = std::min<size_t>(size, MID_FREQ_PTS_BEGIN + MID_FREQ_PTS_LEN);
    float sum = 0.0f;
    for (size_t b = MID_FREQ_PTS_BEGIN; b < midEnd; ++b) sum += std::fabs(spectrum[b]);
    float d = STRENGTH_RATIO * (sum / static_cast<float>(midEnd - MID_FREQ_PTS_BEGIN));
    if (d < STRENGTH_MIN) d = STRENGTH_MIN;
    if (d > STRENGTH_MAX) d = STRENGTH_MAX;
    const float quarter = d / 4.0f;

    unsigned low = 0;
    unsigned high = 0;
    for (unsigned b = EMBED_PTS_BEGIN; b < EMBED_PTS_BEGIN + EMBED_PTS_LEN; ++b) {
        const float x = spectrum[b];
        const float sign = x > 0.0f ? 1.0f : -1.0f;  // a zero coefficient counts as negative
        // Kept in float: the cell index of a huge or NaN magnitude does not fit an integer type.
        const float k = std::floor(std::fabs(x) / d);
        const float q25 = (k + 0.25f) * d;
        const float q75 = (k + 0.75f) * d;
        const float h = std::fabs(x - sign * q25);
        const float g = std::fabs(x - sign * q75);
        if (h < quarter && h < g) {
            ++low;
        } else if (g < quarter && g < h) {
            ++high;
        }
    }
    float chip = 0.0f;
    if (low > VOTES_TO_DECIDE || high > VOTES_TO_DECIDE) {
        if (low > high) chip = -1.0f;
        if (high > low) chip = 1.0f;
    }
    return chip;
}

namespace {

// The chip chipOf decides from its vote counts.
float chipOfVotes(unsigned low, unsigned high) {
    if (low <= QimDecoder::VOTES_TO_DECIDE && high <= QimDecoder::VOTES_TO_DECIDE) return 0.0f;
    return low > high ? -1.0f : high > low ? 1.0f : 0.0f;
}

// Carrier cells of this many step sizes and more leave too little of the fraction for the bounds below.
constexpr double kLargestCell = 1e5;
constexpr double kUnit = 1.0 / 16777216.0;

}  // namespace

bool QimDecoder::certainChipOf(const double* approx, size_t size, double error, float& chip) {
    if (!(error >= 0.0) || !std::isfinite(error)) return false;
    // The step: chipOf sums the 62 magnitudes in single precision (rounding at most 64 units of the sum), divides
    // and halves (two more units), then clamps, which moves no two steps further apart.
    const size_t midEnd = std::min<size_t>(size, MID_FREQ_PTS_BEGIN + MID_FREQ_PTS_LEN);
    const double count = static_cast<double>(midEnd - MID_FREQ_PTS_BEGIN);
    // (Any order of summation serves a bound: four running sums keep the additions independent.)
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    size_t b = MID_FREQ_PTS_BEGIN;
    for (; b + 4 <= midEnd; b += 4) {
        for (size_t j = 0; j < 4; ++j) part[j] += std::fabs(approx[b + j]);
    }
    for (; b < midEnd; ++b) part[0] += std::fabs(approx[b]);
    const double sum = (part[0] + part[1]) + (part[2] + part[3]);
    const double sumSlack = count * error + 64.0 * kUnit * (sum + count * error);
    const double raw = STRENGTH_RATIO * sum / count;
    const double stepSlack = STRENGTH_RATIO * sumSlack / count + 4.0 * kUnit * (raw + sumSlack);
    const double d = std::clamp(raw, static_cast<double>(STRENGTH_MIN), static_cast<double>(STRENGTH_MAX));
    if (!(d - stepSlack > 0.0)) return false;

    // A carrier of magnitude a votes by the fraction f of t = a / d: low for 0 < f < 1/2, high for 1/2 < f < 1,
    // none at the boundaries. The vote is certain when no boundary (a multiple of 1/2) lies in the range t can take,
    // widened by the rounding of chipOf's quotient, cell products and differences (a few units of t + 1).
    // (The double rounding of these bounds is far below the single-precision allowance added to them.)
    const double overHigh = 1.0 / (d - stepSlack), overLow = 1.0 / (d + stepSlack);
    unsigned low = 0, high = 0, open = 0;
    for (unsigned k = EMBED_PTS_BEGIN; k < EMBED_PTS_BEGIN + EMBED_PTS_LEN; ++k) {
        const double a = std::fabs(approx[k]);
        const double tLow = std::max(0.0, a - error) * overLow;
        const double tHigh = (a + error) * overHigh;
        if (!(tHigh < kLargestCell)) return false;
        const double rounding = 8.0 * kUnit * (tHigh + 1.0);
        const double from = tLow - rounding, to = tHigh + rounding;
        if (from <= 0.0) {
            ++open;  // the boundary at 0
            continue;
        }
        // The half-cell [half / 2, half / 2 + 1/2) that holds `from` (positive and below 2e5: truncation is floor).
        const double half = static_cast<double>(static_cast<long long>(2.0 * from));
        const bool inside = 2.0 * to < half + 1.0 && 2.0 * from > half;  // no boundary within reach
        const bool odd = (static_cast<long long>(half) & 1) != 0;
        open += !inside;
        low += inside && !odd;
        high += inside && odd;
    }
    // The chip is certain when it is the same however the open votes fall.
    const float first = chipOfVotes(low, high);
    for (unsigned l = 0; l <= open; ++l) {
        for (unsigned h = 0; l + h <= open; ++h) {
            if (chipOfVotes(low + l, high + h) != first) return false;
        }
    }
    chip = first;
    return true;
}

void QimDecoder::chipsOf(const float* const* spectra, size_t count, size_t size, float* chips) {
    for (size_t first = 0; first < count; first += 4) {
        const size_t n = std::min<size_t>(4, count - first);
        // Missing lanes repeat the first spectrum; their chips are dropped.
        const float* lanes[4];
        for (size_t l = 0; l < 4; ++l) lanes[l] = spectra[first + (l < n ? l : 0)];
        float laneChips[4];
        qimChipsOf4<tolv::simd::Native>(lanes, size, laneChips);
        for (size_t l = 0; l < n; ++l) chips[first + l] = laneChips[l];
    }
}

}  // namespace tolv::util::wm
