/*
 * Moves samples between the interleaved layout and per-channel vectors, and averages frames to
 * mono. Deinterleave and downmix count only whole frames, so leftover samples are ignored.
 */
#include "wav/sample_layout.h"
#include <algorithm>

namespace kestrum {

std::vector<std::vector<float>> deinterleave(const std::vector<float>& samples, size_t channels) {
    if (channels == 0) return {};
    // For example, 7 samples over 2 channels give 3 frames, and the seventh sample is dropped.
    const size_t frames = samples.size() / channels;
    std::vector<std::vector<float>> out(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels; ++c) out[c][i] = samples[i * channels + c];
    }
    return out;
}

std::vector<float> interleave(const std::vector<std::vector<float>>& channels) {
    if (channels.empty()) return {};
    const size_t count = channels.size();
    // The first vector fixes the frame count; a longer later vector is cut to it.
    const size_t frames = channels.front().size();
    std::vector<float> out(count * frames, 0.0f);
    for (size_t c = 0; c < count; ++c) {
        const size_t n = std::min(frames, channels[c].size());
        for (size_t i = 0; i < n; ++i) out[i * count + c] = channels[c][i];
    }
    return out;
}

std::vector<float> downmixToMono(const std::vector<float>& samples, size_t channels) {
    // Zero channels return empty before the division below.
    if (channels == 0) return {};
    const size_t frames = samples.size() / channels;
    const float n = static_cast<float>(channels);
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels; ++c) sum += samples[i * channels + c];
        out[i] = sum / n;
    }
    return out;
}

}  // namespace kestrum
