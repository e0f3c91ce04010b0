/*
 * Copies out and writes back the carrier bins at the offset and width each encoder reports,
 * clamping both to the spectrum.
 */
#include "utility/watermark/watermark_encoder.h"

#include <algorithm>

namespace tolv::util::wm {

std::vector<float> WatermarkEncoder::getEncodeBand(const std::vector<float>& spectrum) const {
    const size_t begin = std::min<size_t>(getOffset(), spectrum.size());
    const size_t end = std::min<size_t>(begin + getBandwidth(), spectrum.size());
    return std::vector<float>(spectrum.begin() + begin, spectrum.begin() + end);
}

void WatermarkEncoder::setEncodeBand(std::vector<float>& spectrum, const std::vector<float>& band) const {
    const size_t begin = std::min<size_t>(getOffset(), spectrum.size());
    // begin is clamped first, so spectrum.size() - begin cannot wrap. With 20 bins and offset 16,
    // at most 4 values are written.
    const size_t count = std::min({band.size(), size_t{getBandwidth()}, spectrum.size() - begin});
    std::copy_n(band.begin(), count, spectrum.begin() + begin);
}

}  // namespace tolv::util::wm
