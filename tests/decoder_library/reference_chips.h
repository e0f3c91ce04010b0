#pragma once
// The chips of one frame as the decoder first computed them, kept as the reference for its faster route: the frame
// doubled, its whole DCT through FDct, the QIM decoder, and the SVD decoder's largest singular value from Eigen's
// divide-and-conquer decomposition.
#include <Eigen/Dense>
#include <Eigen/SVD>
#include <cmath>
#include <vector>

#include "chips/qim_decoder.h"
#include "chips/svd_decoder.h"
#include "utility/dct/fdct.h"

namespace kestrum::test {

inline float referenceSvdChip(const std::vector<float>& spectrum) {
    using tolv::util::wm::SvdDecoder;
    Eigen::Matrix4f m;
    for (unsigned j = 0; j < SvdDecoder::EMBED_PTS_LEN; ++j) {
        const float v = SvdDecoder::INPUT_SCALE * spectrum[SvdDecoder::EMBED_PTS_BEGIN + j];
        if (!std::isfinite(v)) return 0.0f;
        m(static_cast<Eigen::Index>(j % 4), static_cast<Eigen::Index>(j / 4)) = v;
    }
    const Eigen::BDCSVD<Eigen::Matrix4f> svd(m);
    if (svd.info() != Eigen::Success) return 0.0f;
    const float sigma = svd.singularValues()(0);
    const float step = SvdDecoder::getStrength(sigma);
    const float e = sigma / step;
    const float r = e - std::floor(e / SvdDecoder::MODULUS) * SvdDecoder::MODULUS;
    if (std::isnan(r)) return 0.0f;
    return r >= SvdDecoder::ACCEPT_LOW && r <= SvdDecoder::ACCEPT_HIGH ? 1.0f : -1.0f;
}

class ReferenceChips {
public:
    void read(const float* frame, unsigned n, float& qim, float& svd) {
        doubled_.assign(frame, frame + n);
        for (float& v : doubled_) v *= 2.0f;
        dct_.dctfft(spectrum_, doubled_, n);
        chips_.clear();
        tolv::util::wm::QimDecoder().decode(spectrum_, chips_);
        qim = chips_.front();
        svd = referenceSvdChip(spectrum_);
    }

private:
    tolv::util::fdct::FDct dct_;
    std::vector<float> doubled_, spectrum_, chips_;
};

}  // namespace kestrum::test
