#include "chips/svd_decoder.h"

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <stdexcept>

#include "chips/svd_fast_chips.h"
#include "utility/simd/float4.h"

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

namespace {

// The matrix of a band, column by column: band value j at row j % 4, column j / 4; false when a value is not finite.
bool bandMatrix(const float* band, float* m) {
    for (unsigned j = 0; j < SvdDecoder::EMBED_PTS_LEN; ++j) {
        m[j] = SvdDecoder::INPUT_SCALE * band[j];
        if (!std::isfinite(m[j])) return false;
    }
    return true;
}

float exactChip(const float* values) {
    Eigen::Matrix4f m;
    for (unsigned j = 0; j < SvdDecoder::EMBED_PTS_LEN; ++j) {
        m(static_cast<Eigen::Index>(j % 4), static_cast<Eigen::Index>(j / 4)) = values[j];
    }
    // Only the singular values are read. The rotations that produce them do not depend on whether U and V are
    // accumulated as well, so they come out bit for bit as the writer's full decomposition gives them. A 4x4
    // divide-and-conquer decomposition hands its work to this Jacobi decomposition; calling it directly spares the
    // divide-and-conquer object's heap workspace.
    const Eigen::JacobiSVD<Eigen::Matrix4f> svd(m);
    if (svd.info() != Eigen::Success) return 0.0f;
    return SvdDecoder::chipOfSigma(svd.singularValues()(0));
}

}  // namespace

float SvdDecoder::chipOfSigma(float sigma) {
    const float step = getStrength(sigma);
    const float e = sigma / step;
    const float r = e - std::floor(e / MODULUS) * MODULUS;
    if (std::isnan(r)) return 0.0f;
    return r >= ACCEPT_LOW && r <= ACCEPT_HIGH ? 1.0f : -1.0f;
}

float SvdDecoder::chipOf(const float* band) {
    float m[EMBED_PTS_LEN];
    // The decomposition fills nothing for a value that is not finite, so there is no singular value to read.
    return bandMatrix(band, m) ? exactChip(m) : 0.0f;
}

float SvdDecoder::fastChipOf(const float* band) {
    float chip = 0.0f;
    fastChipsOf(&band, 1, &chip);
    return chip;
}

void SvdDecoder::fastChipsOf(const float* const* bands, size_t count, float* chips) {
    for (size_t first = 0; first < count; first += 4) {
        const size_t n = std::min<size_t>(4, count - first);
        // Bands with a value that is not finite read 0 (there is no singular value); the rest go four at a time,
        // missing lanes filled with a copy of a finite band and then ignored.
        const float* lanes[4] = {};
        size_t index[4];
        size_t used = 0;
        for (size_t i = 0; i < n; ++i) {
            float m[EMBED_PTS_LEN];
            if (!bandMatrix(bands[first + i], m)) {
                chips[first + i] = 0.0f;
                continue;
            }
            lanes[used] = bands[first + i];
            index[used++] = first + i;
        }
        if (used == 0) continue;
        for (size_t l = used; l < 4; ++l) lanes[l] = lanes[0];
        float laneChips[4];
        const int decided = svdChipsByBounds<tolv::simd::Native>(lanes, laneChips);
        for (size_t l = 0; l < used; ++l) chips[index[l]] = ((decided >> l) & 1) ? laneChips[l] : chipOf(lanes[l]);
    }
}

void SvdDecoder::decode(const std::vector<float>& spectrum, std::vector<float>& chips) const {
    assert(spectrum.size() >= EMBED_PTS_BEGIN + EMBED_PTS_LEN);
    chips.push_back(spectrum.size() < EMBED_PTS_BEGIN + EMBED_PTS_LEN ? 0.0f : chipOf(spectrum.data() + EMBED_PTS_BEGIN));
}

}  // namespace tolv::util::wm
