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
