/*
 * Copies a slice of the stored samples, clipped to the buffer.
 */
#include "wav/audio_buffer.h"

#include <algorithm>

namespace kestrum {

std::vector<float> AudioBuffer::copyRange(size_t from, size_t to) const {
    to = std::min(to, samples_.size());
    // Also covers a start beyond the end.
    if (to <= from) return {};
    return {samples_.begin() + static_cast<std::ptrdiff_t>(from), samples_.begin() + static_cast<std::ptrdiff_t>(to)};
}

}  // namespace kestrum
