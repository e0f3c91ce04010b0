#pragma once
// Test signals marked by the engine's watermark filter, as the engine's last stage marks its output.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"
#include "watermark_stream.h"

namespace kestrum::test {

using tolv::test::watermarkStereo;

inline uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}

// White noise, independent in the two channels.
inline std::vector<float> broadband(size_t frames, float level, uint32_t seed) {
    std::vector<float> out(2 * frames);
    for (float& s : out) s = level * (static_cast<float>(nextRandom(seed) >> 8) / 8388608.0f - 1.0f);
    return out;
}

// A chord of decaying notes retriggered twice a second over a quiet noise floor, slightly different per channel.
inline std::vector<float> musicLike(size_t frames, uint32_t rate, uint32_t seed) {
    std::vector<float> out(2 * frames);
    const double partials[] = {196.0, 246.9, 293.7, 392.0, 587.3, 1174.7};
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double env = std::exp(-3.0 * std::fmod(t, 0.5));
        double v = 0.0;
        for (double f : partials) v += std::sin(2.0 * M_PI * f * t) / 8.0;
        const double n0 = (static_cast<double>(nextRandom(seed) >> 8) / 8388608.0 - 1.0) * 0.02;
        const double n1 = (static_cast<double>(nextRandom(seed) >> 8) / 8388608.0 - 1.0) * 0.02;
        out[2 * i] = static_cast<float>(0.5 * env * v + n0);
        out[2 * i + 1] = static_cast<float>(0.4 * env * v + n1);
    }
    return out;
}

}  // namespace kestrum::test
