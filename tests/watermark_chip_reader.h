#pragma once
// A minimal reader of the watermark format for tests: it reads one chip per frame from the sum of the two
// channels, with the frame grid known, by the decoder's rules (QIM by lattice votes with the step recomputed from
// the received spectrum, SVD by the residue of the largest singular value on the reader's ladder).
#include <Eigen/SVD>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "utility/dct/fdct.h"
#include "utility/watermark/database.h"

namespace wmtest {

// -1, +1, or 0 when fewer than seven of the eleven carriers agree.
inline float readQimChip(const std::vector<float>& spectrum) {
    std::vector<float> mag(spectrum.size());
    for (size_t k = 0; k < spectrum.size(); ++k) mag[k] = std::fabs(spectrum[k]);
    float sum = 0.0f;
    size_t count = 0;
    for (size_t k = 9; k < 71 && k < mag.size(); ++k, ++count) sum += mag[k];
    float d = 0.5f * (sum / static_cast<float>(count));
    d = std::min(std::max(d, 0.0002f), 0.2f);
    int low = 0;
    int high = 0;
    for (size_t b = 14; b < 25; ++b) {
        const float x = spectrum[b];
        const float s = x > 0.0f ? 1.0f : -1.0f;
        const float k = std::floor(mag[b] / d);
        const float h = std::fabs(x - s * ((k + 0.25f) * d));
        const float g = std::fabs(x - s * ((k + 0.75f) * d));
        if (h < d / 4 && h < g) {
            ++low;
        } else if (g < d / 4 && g < h) {
            ++high;
        }
    }
    if (low <= 6 && high <= 6) return 0.0f;
    if (low > high) return -1.0f;
    return high > low ? 1.0f : 0.0f;
}

inline float readSvdChip(const std::vector<float>& spectrum) {
    Eigen::Matrix4f m;
    for (int j = 0; j < 16; ++j) m.data()[j] = 0.5f * spectrum[16 + j];
    const Eigen::BDCSVD<Eigen::Matrix4f> svd(m, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const float sigma = svd.singularValues()(0);
    float step = 0.03f;
    for (int rung = 0; rung < 6 && sigma / step < 9.0f; ++rung) step *= 0.1f;
    const float e = sigma / step;
    const float r = e - std::floor(e / 10.0f) * 10.0f;
    if (std::isnan(r)) return 0.0f;
    return (r >= 2.5f && r <= 7.5f) ? 1.0f : -1.0f;
}

struct ChipStreams {
    std::vector<float> qim;
    std::vector<float> svd;
};

// Both chip streams of an interleaved stereo stream, one value per whole frame of n samples.
inline ChipStreams readChips(const std::vector<float>& stereo, uint32_t n) {
    tolv::util::fdct::FDct dct;
    ChipStreams streams;
    std::vector<float> frame(n);
    for (size_t start = 0; 2 * (start + n) <= stereo.size(); start += n) {
        for (uint32_t i = 0; i < n; ++i) {
            const float mono = (stereo[2 * (start + i)] + stereo[2 * (start + i) + 1]) * 0.5f;
            frame[i] = mono * 2.0f;
        }
        const std::vector<float> spectrum = dct.dctfft(frame, n);
        streams.qim.push_back(readQimChip(spectrum));
        streams.svd.push_back(readSvdChip(spectrum));
    }
    return streams;
}

// The symbol whose code correlates best with 35 read chips.
inline char nearestSymbol(const float* chips) {
    char best = '?';
    float bestScore = -1e9f;
    for (const auto& [symbol, code] : utils::wm::watermarkMap) {
        float score = 0.0f;
        for (size_t i = 0; i < code.size(); ++i) score += chips[i] * code[i];
        if (score > bestScore) {
            bestScore = score;
            best = symbol;
        }
    }
    return best;
}

}  // namespace wmtest
