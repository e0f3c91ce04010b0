#pragma once
// Reads the chip that the watermark writer embedded into the DCT spectrum of one frame. Decoders are stateless.
#include <vector>

namespace tolv::util::wm {

class WatermarkDecoder {
public:
    virtual unsigned getBandwidth() const = 0;
    virtual unsigned getOffset() const = 0;
    virtual ~WatermarkDecoder() = default;
    // A copy of the carrier bins; throws std::out_of_range when the spectrum is too short.
    virtual std::vector<float> getDecodeBand(const std::vector<float>& spectrum) const = 0;
    // Writes a band over the carrier bins.
    virtual void setDecodeBand(std::vector<float>& spectrum, const std::vector<float>& band) const = 0;
    // Appends exactly one value (-1, 0 or +1) to `chips`; the spectrum is only read.
    virtual void decode(const std::vector<float>& spectrum, std::vector<float>& chips) const = 0;
};

}  // namespace tolv::util::wm
