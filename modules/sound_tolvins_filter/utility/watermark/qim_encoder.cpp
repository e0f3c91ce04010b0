#include "utility/watermark/qim_encoder.h"

#include <algorithm>
#include <cmath>

namespace tolv::util::wm {

std::vector<float> QimEncoder::getMidBand(const std::vector<float>& spectrum) {
    const size_t begin = std::min<size_t>(MID_FREQ_PTS_BEGIN, spectrum.size());
    const size_t end = std::min<size_t>(MID_FREQ_PTS_BEGIN + MID_FREQ_PTS_LEN, spectrum.size());
    return std::vector<float>(spectrum.begin() + begin, spectrum.begin() + end);
}

float QimEncoder::getStrength(const std::vector<float>& midBand) {
    if (midBand.empty()) return STRENGTH_MIN;
    float sum = 0.0f;
    for (float v : midBand) sum += v;
    float d = STRENGTH_RATIO * (sum / static_cast<float>(midBand.size()));
    if (d < STRENGTH_MIN) d = STRENGTH_MIN;
    if (d > STRENGTH_MAX) d = STRENGTH_MAX;
    return d;
}

void QimEncoder::encode(std::vector<float>& spectrum, float chip) const {
    if (spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN) return;
    if (!std::all_of(spectrum.begin(), spectrum.end(), [](float v) { return std::isfinite(v); })) return;

    // Magnitudes and signs; a zero counts as positive.
    std::vector<float> magnitude(spectrum);
    std::vector<float> sign(spectrum.size(), 1.0f);
    for (size_t k = 0; k < spectrum.size(); ++k) {
        if (spectrum[k] < 0.0f) {
            sign[k] = -1.0f;
            magnitude[k] = -magnitude[k];
        }
    }

    // The step comes from the band before any carrier moves.
    const float d = getStrength(getMidBand(magnitude));
    for (size_t k = EMBED_PTS_BEGIN; k < EMBED_PTS_BEGIN + EMBED_PTS_LEN; ++k) {
        magnitude[k] = ((std::floor(magnitude[k] / d) + 0.5f) + 0.25f * chip) * d;
    }
    // |x| x sign(x) == x, so every other bin comes back bit for bit.
    for (size_t k = 0; k < spectrum.size(); ++k) spectrum[k] = magnitude[k] * sign[k];
}

}  // namespace tolv::util::wm
