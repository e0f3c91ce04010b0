/*
 * Derives a lattice step from the magnitudes of the mid band. Each carrier bin's magnitude then
 * moves to the chip's lattice point while its sign is kept. getMidBand and getStrength expose the
 * step calculation on their own.
 */
#include "utility/watermark/qim_encoder.h"

#include <algorithm>
#include <cmath>

namespace tolv::util::wm {

std::vector<float> QimEncoder::getMidBand(const std::vector<float>& spectrum) {
    // Both ends clamp to the spectrum, so a spectrum of nine bins or fewer yields an empty band,
    // for which getStrength returns STRENGTH_MIN.
    const size_t begin = std::min<size_t>(MID_FREQ_PTS_BEGIN, spectrum.size());
    const size_t end = std::min<size_t>(MID_FREQ_PTS_BEGIN + MID_FREQ_PTS_LEN, spectrum.size());
    return std::vector<float>(spectrum.begin() + begin, spectrum.begin() + end);
}

float QimEncoder::getStrength(const std::vector<float>& midBand) {
    return getStrength(midBand.data(), midBand.size());
}

// Averages the values as given, signed ones included; encode passes magnitudes. Example: a mean of
// 0.1 gives 0.05, while a mean of 1.0 gives 0.5, which is lowered to 0.2.
float QimEncoder::getStrength(const float* band, size_t count) {
    if (count == 0) return STRENGTH_MIN;
    float sum = 0.0f;
    for (size_t k = 0; k < count; ++k) sum += band[k];
    float d = STRENGTH_RATIO * (sum / static_cast<float>(count));
    if (d < STRENGTH_MIN) d = STRENGTH_MIN;
    if (d > STRENGTH_MAX) d = STRENGTH_MAX;
    return d;
}

void QimEncoder::encode(std::vector<float>& spectrum, float chip) const {
    if (spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN) return;
    if (!std::all_of(spectrum.begin(), spectrum.end(), [](float v) { return std::isfinite(v); })) return;

    // The step comes from the magnitudes of the band before any carrier moves. A zero counts as positive; bins
    // outside the carrier are not touched.
    const auto magnitude = [](float v) { return v < 0.0f ? -v : v; };
    const size_t begin = std::min<size_t>(MID_FREQ_PTS_BEGIN, spectrum.size());
    const size_t count = std::min<size_t>(MID_FREQ_PTS_BEGIN + MID_FREQ_PTS_LEN, spectrum.size()) - begin;
    // A fixed array avoids allocation. count is at most 62, and it cannot underflow because the
    // length check above guarantees at least 25 bins.
    float band[MID_FREQ_PTS_LEN];
    for (size_t k = 0; k < count; ++k) band[k] = magnitude(spectrum[begin + k]);
    const float d = getStrength(band, count);

    for (size_t k = EMBED_PTS_BEGIN; k < EMBED_PTS_BEGIN + EMBED_PTS_LEN; ++k) {
        const float sign = spectrum[k] < 0.0f ? -1.0f : 1.0f;
        // Example with d = 0.2 and magnitude 0.53: floor(2.65) = 2, plus 0.5 is 2.5. Chip +1 then
        // gives 2.75 x 0.2 = 0.55, and chip -1 gives 2.25 x 0.2 = 0.45.
        const float m = ((std::floor(magnitude(spectrum[k]) / d) + 0.5f) + 0.25f * chip) * d;
        spectrum[k] = m * sign;
    }
}

}  // namespace tolv::util::wm
