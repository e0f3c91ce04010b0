#include "Engine/renderer/encoded_sum.h"

#include <algorithm>

namespace tavonuma {

void fadeWeights(SumKind kind, size_t length, std::vector<float>& weights) {
    const float step = length > 1 ? 1.0f / static_cast<float>(length - 1) : 0.0f;
    const bool in = kind == SumKind::FadeIn;
    const float start = in ? 0.0f : 1.0f;
    const float signedStep = in ? step : -step;
    if (weights.size() != length) weights.assign(length, 0.0f);
    for (size_t j = 0; j < length; ++j) weights[j] = start + static_cast<float>(j) * signedStep;
}

tolv::basic::Frame& EncodedSum::start(size_t channels, size_t rate, size_t length) {
    drop();
    auto& frame = *frames_.next(channels, rate, length);
    std::fill(frame.getRaw().begin(), frame.getRaw().end(), 0.0f);
    return frame;
}

std::shared_ptr<tolv::basic::Frame> EncodedSum::take(const std::vector<SumAddition>& additions, size_t channels,
                                                     size_t rate, size_t length) {
    const bool ready = ready_;
    ready_ = false;
    const auto& sum = frames_.current();
    if (!ready || !sum || sum->getChannelCount() != channels || sum->getSamplingRate() != rate ||
        sum->getBufferLength() != length || sum->getRaw().size() != channels * length || additions != additions_)
        return nullptr;
    return sum;
}

}  // namespace tavonuma
