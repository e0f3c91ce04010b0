#pragma once
// The delay line shared by the comb and allpass nodes: a whole number of samples (at least 1, at most
// kMaxDelay), read and written at one position that always lies inside the line.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "utility/simd/denormals.h"

namespace tolv::filters::line {

// About 21 s at 48 kHz: far above any reverb delay, and a bound on what a parameter can make the line allocate.
constexpr uint32_t kMaxDelay = 1u << 20;

// A decaying feedback loop would otherwise spend its tail in subnormal numbers: its values are flushed.
using simd::flushTiny;

inline uint32_t clampDelay(uint32_t delay) { return std::clamp<uint32_t>(delay, 1u, kMaxDelay); }

// The delay for a new sampling rate: trunc(new / old x delay) in single precision. The first rate (old rate 0)
// and a rate of 0 give no ratio: the delay stays.
inline uint32_t rescaledDelay(uint32_t delay, uint32_t oldRate, uint32_t newRate) {
    if (oldRate == 0 || newRate == 0) return delay;
    const float scaled = static_cast<float>(newRate) / static_cast<float>(oldRate) * static_cast<float>(delay);
    if (!(scaled >= 1.0f)) return 1;
    if (scaled >= static_cast<float>(kMaxDelay)) return kMaxDelay;
    return static_cast<uint32_t>(scaled);
}

// Resizes the line to `delay` values (zeros appended, or values dropped from the end) and brings the position
// back inside it.
inline void resize(std::vector<float>& buffer, uint32_t& curIndex, uint32_t delay) {
    buffer.resize(delay, 0.0f);
    curIndex %= delay;
}

// Writes n values into the line from curIndex on, wrapping, and advances curIndex past them.
inline void feed(std::vector<float>& buffer, uint32_t& curIndex, const float* x, size_t n) {
    const size_t size = buffer.size();
    for (size_t i = 0; i < n; ++i) {
        buffer[curIndex] = x[i];
        if (++curIndex >= size) curIndex = 0;
    }
}

}  // namespace tolv::filters::line
