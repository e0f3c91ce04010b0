/*
 * Doubles the rate: input is copied into a mirrored ring, and each kernel step past the taps_
 * samples kept as history yields two outputs. With consumeLatency_ the whole-sample delay is
 * dropped from the output's front. Without it the ring starts as if taps_ zeros were buffered, and
 * the delay, grown by 2 * taps_, is reported through latency().
 */
#include "resampler/dsp_hb_upsampler.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace rsmp {

DspHBUpsampler::DspHBUpsampler(double attenuation, int stageIndex, bool third, double q, bool consumeLatency)
    : consumeLatency_(consumeLatency) {
    const HalfbandSet set = selectHalfbandSet(attenuation, stageIndex, third);
    taps_ = set.taps;
    std::memcpy(coeffs_, set.coefficients, sizeof(double) * static_cast<std::size_t>(taps_));
    kernel_ = halfbandUpKernel(taps_);
    mirrorLength_ = 2 * taps_;
    // The previous fractional latency counts input samples, so twice as many outputs; e.g. q =
    // 0.75 gives 1 whole output and 0.5 carried.
    const double y = 2.0 * q;
    latency_ = static_cast<int>(y);
    fractionalLatency_ = y - latency_;
    if (consumeLatency_) {
        startPosition_ = kRing + 1 - taps_;
    } else {
        latency_ += 2 * taps_;
        startPosition_ = kRing + 1 - 2 * taps_;
    }
    clear();
}

void DspHBUpsampler::clear() {
    latencyLeft_ = consumeLatency_ ? latency_ : 0;
    buffered_ = consumeLatency_ ? 0 : taps_;
    writePosition_ = 0;
    // A start position of 512 (one tap) is ring position 0 read through the mirror tail.
    readPosition_ = startPosition_ % kRing;
    std::memset(ring_, 0, sizeof(ring_));
}

int DspHBUpsampler::inputLengthBeforeOutput(int pos) const {
    return static_cast<int>((pos + latency_ + fractionalLatency_) / 2) + taps_;
}

int DspHBUpsampler::process(double* in, int len, double*& out) {
    double* o = out;
    int produced = 0;
    while (len > 0) {
        // Limited so writing neither overtakes unread samples nor runs past the ring end.
        const int f = std::min({startPosition_ - buffered_, kRing - writePosition_, len});
        assert(f > 0);
        std::memcpy(ring_ + writePosition_, in, sizeof(double) * static_cast<std::size_t>(f));
        if (writePosition_ < mirrorLength_) {
            const int m = std::min(f, mirrorLength_ - writePosition_);
            std::memcpy(ring_ + kRing + writePosition_, in, sizeof(double) * static_cast<std::size_t>(m));
        }
        in += f;
        len -= f;
        writePosition_ = (writePosition_ + f) % kRing;
        buffered_ += f;
        // Steps beyond the taps_ kept as history, each writing two outputs.
        const int r = buffered_ - taps_;
        if (r > 0) {
            kernel_(ring_, kRing, readPosition_, r, coeffs_, o + produced);
            produced += 2 * r;
            buffered_ -= r;
        }
    }
    const int drop = std::min(latencyLeft_, produced);
    latencyLeft_ -= drop;
    out = o + drop;
    return produced - drop;
}

}  // namespace rsmp
