#pragma once
// Reads an SVD chip: the writer placed the largest singular value of 0.5 x bins 16..31 (a 4x4 matrix filled
// column by column) at a multiple of 10 steps (chip -1) or 5 more than a multiple of 10 steps (chip +1), with the
// step taken from the ladder 0.03, 0.003, ... that the value itself selects.
#include "chips/watermark_decoder.h"

namespace tolv::util::wm {

class SvdDecoder : public WatermarkDecoder {
public:
    static constexpr unsigned EMBED_PTS_BEGIN = 16;
    static constexpr unsigned EMBED_PTS_LEN = 16;
    static constexpr float INPUT_SCALE = 0.5f;
    static constexpr float INITIAL_STR = 0.03f;
    static constexpr int LADDER_RUNGS = 6;  // 0.03 .. 3e-7; below them the step is 3e-8
    static constexpr float RATIO_THRESHOLD = 9.0f;
    static constexpr float MODULUS = 10.0f;
    static constexpr float ACCEPT_LOW = 2.5f;
    static constexpr float ACCEPT_HIGH = 7.5f;

    unsigned getBandwidth() const override { return EMBED_PTS_LEN; }
    unsigned getOffset() const override { return EMBED_PTS_BEGIN; }
    std::vector<float> getDecodeBand(const std::vector<float>& spectrum) const override;
    void setDecodeBand(std::vector<float>& spectrum, const std::vector<float>& band) const override;
    // +1 or -1; 0 when the band holds a value that is not finite or the decomposition fails.
    void decode(const std::vector<float>& spectrum, std::vector<float>& chips) const override;

    // The first rung of the ladder for which sigma / step >= 9; 3e-8 when none qualifies.
    static float getStrength(float sigma);
};

}  // namespace tolv::util::wm
