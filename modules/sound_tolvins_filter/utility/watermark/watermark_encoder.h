#pragma once
// One way of writing a chip (+1 or -1) into the DCT spectrum of one watermark frame. The watermark filter holds one
// encoder at a time and swaps it when the method changes.
#include <cstdint>
#include <vector>

namespace tolv::util::wm {

class WatermarkEncoder {
public:
    // Number of carrier bins.
    virtual uint32_t getBandwidth() const = 0;
    // First carrier bin.
    virtual uint32_t getOffset() const = 0;
    virtual ~WatermarkEncoder() = default;

    // A copy of the carrier bins (fewer when the spectrum ends inside the band).
    virtual std::vector<float> getEncodeBand(const std::vector<float>& spectrum) const;
    // Writes `band` over the carrier bins; stops at the end of either vector.
    virtual void setEncodeBand(std::vector<float>& spectrum, const std::vector<float>& band) const;
    // Embeds one chip in place. A spectrum too short for the method, or one holding a value that is not finite,
    // is left as it is.
    virtual void encode(std::vector<float>& spectrum, float chip) const = 0;
};

}  // namespace tolv::util::wm
