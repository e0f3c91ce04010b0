#pragma once
// Quantisation index modulation: the magnitudes of 11 mid-band DCT bins move onto one of two interleaved lattices
// of step d, the quarter points for chip -1 and the three-quarter points for chip +1. The step follows the frame's
// own mid-band level, so the mark scales with the music.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "utility/watermark/watermark_encoder.h"

namespace tolv::util::wm {

class QimEncoder : public WatermarkEncoder {
public:
    static constexpr uint32_t EMBED_PTS_BEGIN = 14;
    static constexpr uint32_t EMBED_PTS_LEN = 11;
    static constexpr uint32_t SMOOTH_PTS = 5;
    static constexpr float STRENGTH_RATIO = 0.5f;
    static constexpr float STRENGTH_MAX = 0.2f;
    static constexpr float STRENGTH_MIN = 0.0002f;
    static constexpr uint32_t MID_FREQ_PTS_BEGIN = 9;
    static constexpr uint32_t MID_FREQ_PTS_LEN = 62;

    uint32_t getBandwidth() const override { return EMBED_PTS_LEN; }
    uint32_t getOffset() const override { return EMBED_PTS_BEGIN; }
    void encode(std::vector<float>& spectrum, float chip) const override;

    // Bins 9 .. 70, or 9 to the end of a shorter spectrum.
    static std::vector<float> getMidBand(const std::vector<float>& spectrum);
    // Lattice step: 0.5 x the mean of the band, raised to STRENGTH_MIN, then lowered to STRENGTH_MAX. An empty band
    // gives STRENGTH_MIN.
    static float getStrength(const std::vector<float>& midBand);
    // The same over `count` magnitudes at `band`.
    static float getStrength(const float* band, size_t count);
};

}  // namespace tolv::util::wm
