#pragma once
// Reads a QIM chip: the writer moved the magnitudes of bins 14..24 onto the quarter points (chip -1) or the
// three-quarter points (chip +1) of a step derived from the mean magnitude of bins 9..70. Each carrier bin votes
// for the lattice it lies near; more than six votes for one lattice decide the chip, anything else reads as 0.
#include <cstddef>

#include "chips/watermark_decoder.h"

namespace tolv::util::wm {

class QimDecoder : public WatermarkDecoder {
public:
    static constexpr unsigned EMBED_PTS_BEGIN = 14;
    static constexpr unsigned EMBED_PTS_LEN = 11;
    static constexpr unsigned MID_FREQ_PTS_BEGIN = 9;
    static constexpr unsigned MID_FREQ_PTS_LEN = 62;
    static constexpr float STRENGTH_RATIO = 0.5f;
    static constexpr float STRENGTH_MIN = 2e-4f;
    static constexpr float STRENGTH_MAX = 0.2f;
    static constexpr unsigned VOTES_TO_DECIDE = 6;  // strictly more than this many

    unsigned getBandwidth() const override { return EMBED_PTS_LEN; }
    unsigned getOffset() const override { return EMBED_PTS_BEGIN; }
    std::vector<float> getDecodeBand(const std::vector<float>& spectrum) const override;
    void setDecodeBand(std::vector<float>& spectrum, const std::vector<float>& band) const override;
    void decode(const std::vector<float>& spectrum, std::vector<float>& chips) const override;

    // Magnitudes from bin 9 on, at most 62 of them.
    static std::vector<float> getMidBand(const std::vector<float>& magnitudes);
    // Half the mean of the band, clamped to [STRENGTH_MIN, STRENGTH_MAX].
    static float getStrength(const std::vector<float>& midBand);
    // The chip that decode() appends, read from `size` coefficients (at least bins 9 to the end of the mid band,
    // min(size, 71) - 1, must be set; size at least 25).
    static float chipOf(const float* spectrum, size_t size);
    // The chip chipOf reads from a spectrum known only approximately: approx[b] (bins 9 .. min(size, 71) - 1) lies
    // within `error` of the value chipOf would be given. True, with the chip, when every spectrum within those
    // bounds reads the same chip (the single-precision rounding of chipOf's own steps included); false when it may
    // not.
    static bool certainChipOf(const double* approx, size_t size, double error, float& chip);
    // chipOf of `count` spectra, four at a time in vector lanes (the same chips).
    static void chipsOf(const float* const* spectra, size_t count, size_t size, float* chips);
};

}  // namespace tolv::util::wm
