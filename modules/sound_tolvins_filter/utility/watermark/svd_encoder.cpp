#include "utility/watermark/svd_encoder.h"

#include <algorithm>
#include <cmath>

namespace tolv::util::wm {

namespace {
constexpr float LADDER_RATIO = 0.1f;  // single precision: the reader's rungs are built the same way
constexpr float LADDER_MIN_QUOTIENT = 9.0f;
constexpr float LADDER_LAST_COEFF = 0.00001f;
}  // namespace

float SvdEncoder::getStrength(const float& sigma) const {
    float coeff = 1.0f;
    float step = INITIAL_STR;
    float quotient = sigma / INITIAL_STR;
    while (quotient < LADDER_MIN_QUOTIENT) {
        coeff = coeff * LADDER_RATIO;
        step = coeff * INITIAL_STR;
        quotient = sigma / step;
        if (coeff < LADDER_LAST_COEFF) break;
    }
    return step;
}

float SvdEncoder::quantise(float e, float chip) {
    const float shifted = e + PARITY_COEFF;
    if (chip == -1.0f) {
        return shifted - (shifted - PARITY_COEFF_DOUBLE * std::floor(shifted / PARITY_COEFF_DOUBLE));
    }
    return shifted - (e - PARITY_COEFF_DOUBLE * std::floor(e / PARITY_COEFF_DOUBLE));
}

void SvdEncoder::encode(std::vector<float>& spectrum, float chip) const {
    if (spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN) return;
    if (!std::all_of(spectrum.begin(), spectrum.end(), [](float v) { return std::isfinite(v); })) return;

    // Bin 16 + j, halved, fills storage position j: row j mod 4, column j div 4.
    float* m = svd_->getM().data();
    for (uint32_t j = 0; j < EMBED_PTS_LEN; ++j) m[j] = 0.5f * spectrum[EMBED_PTS_BEGIN + j];

    svd_->decompose();
    const float sigma = svd_->getS()(0, 0);
    const float step = getStrength(sigma);
    const float e = std::round(sigma / step);  // halves away from zero
    svd_->getS()(0, 0) = step * quantise(e, chip);
    svd_->compose();

    // Every other bin goes through the halving and doubling too: 2 x (0.5 x v) == v for every normal value, so
    // they come back unchanged.
    const float* composed = svd_->getM().data();
    for (size_t k = 0; k < spectrum.size(); ++k) {
        const bool carrier = k >= EMBED_PTS_BEGIN && k < EMBED_PTS_BEGIN + EMBED_PTS_LEN;
        const float half = carrier ? composed[k - EMBED_PTS_BEGIN] : 0.5f * spectrum[k];
        spectrum[k] = 2.0f * half;
    }
}

}  // namespace tolv::util::wm
