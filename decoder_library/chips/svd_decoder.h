#pragma once
// Reads an SVD chip: the writer placed the largest singular value of 0.5 x bins 16..31 (a 4x4 matrix filled
// column by column) at a multiple of 10 steps (chip -1) or 5 more than a multiple of 10 steps (chip +1), with the
// step taken from the ladder 0.03, 0.003, ... that the value itself selects.
#include <cstddef>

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

    // The chip that decode() appends for a spectrum whose bins 16..31 are `band`.
    static float chipOf(const float* band);
    // The same, found without the decomposition whenever cheap bounds on the largest singular value leave no doubt
    // about the chip (the decomposition settles the rest): the value is the same as chipOf's for every band.
    static float fastChipOf(const float* band);
    // fastChipOf of `count` bands, four at a time in vector lanes.
    static void fastChipsOf(const float* const* bands, size_t count, float* chips);
    // The chip a largest singular value reads as: +1 or -1, 0 for a value that is not a number.
    static float chipOfSigma(float sigma);
};

}  // namespace tolv::util::wm
