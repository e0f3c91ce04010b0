#pragma once
// The ramp with which a stage brings a signal in or out over one block: the weight of sample j of a block of n
// samples is j / (n - 1) up from silence, or 1 - j / (n - 1) down to it, computed as j times one rounded step, so
// that every stage ramping over a block uses the very same weights. A one-sample block has no room for a ramp: its
// sample keeps the starting gain (silent up, whole down).
#include <cstddef>
#include <vector>

namespace tavonuma {

// The n weights of the ramp into `weights`, which is resized only when n changes.
inline void blockRamp(bool up, size_t n, std::vector<float>& weights) {
    if (weights.size() != n) weights.assign(n, 0.0f);
    const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    for (size_t j = 0; j < n; ++j) {
        const float w = static_cast<float>(j) * step;
        weights[j] = up ? w : 1.0f - w;
    }
}

}  // namespace tavonuma
