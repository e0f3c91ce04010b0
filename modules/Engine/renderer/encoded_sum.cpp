/*
 * Each block's sum starts as a zeroed frame from the reused output frames. The mixer gets it only
 * once, and only when it was finished and both its shape and its list of noted additions match the
 * caller's exactly.
 */
#include "Engine/renderer/encoded_sum.h"

#include <algorithm>

namespace tavonuma {

tolv::basic::Frame& EncodedSum::start(size_t channels, size_t rate, size_t length) {
    drop();
    auto& frame = *frames_.next(channels, rate, length);
    std::fill(frame.getRaw().begin(), frame.getRaw().end(), 0.0f);
    return frame;
}

std::shared_ptr<tolv::basic::Frame> EncodedSum::take(const std::vector<SumAddition>& additions, size_t channels,
                                                     size_t rate, size_t length) {
    // ready_ is cleared before any check, so a mismatch uses up the sum too, and a second take in
    // the same block returns null.
    const bool ready = ready_;
    ready_ = false;
    const auto& sum = frames_.current();
    if (!ready || !sum || sum->getChannelCount() != channels || sum->getSamplingRate() != rate ||
        sum->getBufferLength() != length || sum->getRaw().size() != channels * length || additions != additions_)
        return nullptr;
    return sum;
}

}  // namespace tavonuma
