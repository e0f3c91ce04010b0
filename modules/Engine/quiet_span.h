#pragma once
// Whether a signal has died away: how long it has stayed below -120 dBFS, far below anything a listener can hear,
// counted up to one second. A tail that has stayed that quiet for a second holds nothing that could still sound.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tavonuma {

class QuietSpan {
public:
    static constexpr float kQuietPeak = 1e-6f;  // -120 dBFS

    // The largest magnitude among n samples (a NaN among them is passed over).
    static float peakOf(const float* x, size_t n) {
        float peak = 0.0f;
        for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(x[i]));
        return peak;
    }

    // Notes `samples` more samples (per channel) at `rate` whose peak is `peak`: a quiet stretch adds to the span,
    // anything louder starts it again.
    void note(float peak, uint64_t samples, uint64_t rate) {
        if (!(peak < kQuietPeak)) {
            samples_ = 0;
        } else if (samples_ < rate) {
            samples_ += samples;
        }
    }
    // Starts the span again, as after a sound.
    void restart() { samples_ = 0; }
    // Counts the signal as quiet for a second already (a chain that has never sounded).
    void settle(uint64_t rate) { samples_ = rate; }
    // Whether the signal has stayed quiet for a second at `rate`.
    bool lastedASecond(uint64_t rate) const { return samples_ >= rate; }

private:
    uint64_t samples_ = 0;
};

}  // namespace tavonuma
