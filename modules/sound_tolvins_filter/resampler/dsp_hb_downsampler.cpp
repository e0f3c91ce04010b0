/*
 * Halves the rate: input samples are dealt into an even and an odd ring, each mirrored past its
 * end, and the half-band kernel yields one output per pair once taps_ - 1 pairs of history are
 * held. The whole-sample part of the incoming delay is dropped from the front of the output.
 */
#include "resampler/dsp_hb_downsampler.h"

#include <algorithm>
#include <cstring>

namespace rsmp {

DspHBDownsampler::DspHBDownsampler(double attenuation, int stageIndex, bool third, double q) {
    const HalfbandSet set = selectHalfbandSet(attenuation, stageIndex, third);
    taps_ = set.taps;
    std::memcpy(coeffs_, set.coefficients, sizeof(double) * static_cast<std::size_t>(taps_));
    kernel_ = halfbandDownKernel(taps_);
    mirrorLength_ = 2 * taps_ - 1;
    startPosition_ = kRing - taps_;
    capacity_ = kRing - 2 * taps_ + 1;
    // The previous fractional latency counts input samples, so half as many outputs; e.g. q = 0.6
    // gives 0 whole outputs dropped and 0.3 carried.
    const double h = q / 2.0;
    latency_ = static_cast<int>(h);
    fractionalLatency_ = h - latency_;
    clear();
}

void DspHBDownsampler::clear() {
    latencyLeft_ = latency_;
    pairs_ = 0;
    pending_ = false;
    evenWrite_ = 0;
    oddWrite_ = 0;
    readPosition_ = startPosition_;
    std::memset(even_, 0, sizeof(even_));
    std::memset(odd_, 0, sizeof(odd_));
}

int DspHBDownsampler::inputLengthBeforeOutput(int pos) const {
    // Twice the delayed output position, plus the 2 * taps_ - 1 inputs the first output needs.
    return static_cast<int>((pos + latency_ + fractionalLatency_) * 2) + 2 * taps_ - 1;
}

int DspHBDownsampler::process(double* in, int len, double*& out) {
    double* o = out;
    int produced = 0;
    while (len > 0) {
        // Deal samples alternately into the even and odd rings, at most `capacity_` pairs at a time.
        while (len > 0 && pairs_ < capacity_) {
            const double v = *in++;
            --len;
            if (!pending_) {
                even_[evenWrite_] = v;
                if (evenWrite_ < mirrorLength_) even_[kRing + evenWrite_] = v;
                if (++evenWrite_ == kRing) evenWrite_ = 0;
                pending_ = true;
            } else {
                odd_[oddWrite_] = v;
                if (oddWrite_ < mirrorLength_) odd_[kRing + oddWrite_] = v;
                if (++oddWrite_ == kRing) oddWrite_ = 0;
                pending_ = false;
                ++pairs_;
            }
        }
        // Each step consumes one pair beyond the taps_ - 1 kept as history, so exactly that
        // history remains afterwards.
        if (pairs_ > taps_ - 1) {
            const int steps = pairs_ - (taps_ - 1);
            kernel_(even_, odd_, kRing, readPosition_, steps, coeffs_, o + produced);
            produced += steps;
            pairs_ = taps_ - 1;
        }
    }
    const int drop = std::min(latencyLeft_, produced);
    latencyLeft_ -= drop;
    out = o + drop;
    return produced - drop;
}

}  // namespace rsmp
