#pragma once
// Singular-value modulation: 16 DCT bins, halved and read as a 4 x 4 matrix column by column, carry the chip in
// their largest singular value, which is moved to a multiple of 10 steps (chip -1) or to 5 more than a multiple of
// 10 steps (chip +1). The step is the first rung of 0.03, 0.003, ... at which the value spans at least 9 steps.
#include <cstdint>
#include <memory>
#include <vector>

#include "utility/watermark/svd.h"
#include "utility/watermark/watermark_encoder.h"

namespace tolv::util::wm {

class SvdEncoder : public WatermarkEncoder {
public:
    static constexpr uint32_t EMBED_PTS_BEGIN = 16;
    static constexpr uint32_t EMBED_PTS_LEN = 16;
    static constexpr uint32_t SMOOTH_PTS = 15;
    static constexpr float INITIAL_STR = 0.03f;
    static constexpr float PARITY_COEFF = 5.0f;
    static constexpr float PARITY_COEFF_DOUBLE = 10.0f;

    SvdEncoder() : svd_(std::make_shared<Svd>()) {}

    uint32_t getBandwidth() const override { return EMBED_PTS_LEN; }
    uint32_t getOffset() const override { return EMBED_PTS_BEGIN; }
    void encode(std::vector<float>& spectrum, float chip) const override;

    // The ladder rung for a largest singular value: 0.03f x 0.1f^k for the smallest k <= 6 with sigma / step >= 9,
    // else the lowest rung. Each rung is formed as (0.1f^k) x 0.03f in single precision; the reader's ladder, each
    // rung the previous one times 0.1f, gives the same values.
    float getStrength(const float& sigma) const;
    // The lattice point for a quotient e = round(sigma / step): the multiple of 10 nearest e (halves upward) for
    // chip -1, 10 floor(e / 10) + 5 for any other chip.
    static float quantise(float e, float chip);

private:
    std::shared_ptr<Svd> svd_;
};

}  // namespace tolv::util::wm
