#include "chips/svd_decoder.h"

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>

namespace tolv::util::wm {

std::vector<float> SvdDecoder::getDecodeBand(const std::vector<float>& spectrum) const {
    if (spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN) throw std::out_of_range("spectrum too short");
    return {spectrum.begin() + EMBED_PTS_BEGIN, spectrum.begin() + EMBED_PTS_BEGIN + EMBED_PTS_LEN};
}

void SvdDecoder::setDecodeBand(std::vector<float>& spectrum, const std::vector<float>& band) const {
    assert(spectrum.size() >= EMBED_PTS_BEGIN + EMBED_PTS_LEN && band.size() >= EMBED_PTS_LEN);
    for (unsigned i = 0; i < EMBED_PTS_LEN; ++i) spectrum[EMBED_PTS_BEGIN + i] = band[i];
}

float SvdDecoder::getStrength(float sigma) {
    float step = INITIAL_STR;
    for (int rung = 0; rung < LADDER_RUNGS; ++rung) {
        if (sigma / step >= RATIO_THRESHOLD) return step;
        step *= 0.1f;
    }
    return step;
}

void SvdDecoder::decode(const std::vector<float>& spectrum, std::vector<float>& chips) const {
    assert(spectrum.size() >= EMBED_PTS_BEGIN + EMBED_PTS_LEN);
    if (spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN) {
        chips.push_back(0.0f);
        return;
    }
    Eigen::Matrix4f m;
    for (unsigned j = 0; j < EMBED_PTS_LEN; ++j) {
        const float v = INPUT_SCALE * spectrum[EMBED_PTS_BEGIN + j];
        // The decomposition fills nothing for such input, so there is no singular value to read.
        if (!std::isfinite(v)) {
            chips.push_back(0.0f);
            return;
        }
        m(static_cast<Eigen::Index>(j % 4), static_cast<Eigen::Index>(j / 4)) = v;
    }
    // Only the singular values are read. The rotations that produce them do not depend on whether U and V are
    // accumulated as well, so they come out bit for bit as the writer's full decomposition gives them.
    const Eigen::BDCSVD<Eigen::Matrix4f> svd(m);
    if (svd.info() != Eigen::Success) {
        chips.push_back(0.0f);
        return;
    }
    const float sigma = svd.singularValues()(0);
    const float step = getStrength(sigma);
    const float e = sigma / step;
    const float r = e - std::floor(e / MODULUS) * MODULUS;
    if (std::isnan(r)) {
        chips.push_back(0.0f);
    } else {
        chips.push_back(r >= ACCEPT_LOW && r <= ACCEPT_HIGH ? 1.0f : -1.0f);
    }
}

}  // namespace tolv::util::wm
