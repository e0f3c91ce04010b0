#pragma once
// The bound on how fast the engine's output may move while a host changes things between blocks.
//
// The test signal is a 100 Hz tone. Through the engine's linear parts it stays a tone, whose output moves by at
// most P * 2 sin(pi f / fs) from one sample to the next (P: the largest output amplitude). Every change the engine
// makes on a host's behalf is a linear ramp over one block (a fade, a gain or an encoder direction), and a ramp
// between two states whose outputs stay within +-P moves the output by at most 2P over its L - 1 steps. Where a
// ramp starts or ends the signal has a corner, whose content is broadband; the binaural filters give broadband
// content G times the gain they give the tone (G is measured below through the same interface), so the ramp term
// is taken G times:
//
//     largest step <= P * (2 sin(pi f / fs) + G * 2 / (L - 1))
//
// With G about 9.5 and L = 256 the bound is under a tenth of P. A click, a change made without a ramp, moves the
// output by up to P in one sample: about ten times the bound.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine_host.h"

namespace zentaro::e2e::clicks {

inline constexpr uint32_t kRate = 48000;
// The shortest block at this rate: every ramp is one block long, so this is where they are steepest.
inline constexpr uint32_t kFrameLen = 256;
inline constexpr double kToneHz = 100.0;
inline constexpr float kToneLevel = 0.1f;
inline constexpr size_t kBlocks = 240;  // 1.28 s
inline constexpr float kDistance = 2.0f;  // outside the near field

// One second of the tone.
inline std::vector<float> tone() { return sine(kRate, kToneLevel, kToneHz, 0, kRate); }

// `blocks` blocks of the tone that the host itself fades out over the block before `end` and, when `resume` is
// given, in again over block `resume`, silent between: a sound that ends (and starts) cleanly, so that any step
// around it is the engine's.
inline std::vector<float> toneWithGap(size_t blocks, size_t end, size_t resume = SIZE_MAX) {
    auto x = sine(blocks * kFrameLen, kToneLevel, kToneHz, 0, kRate);
    const float step = 1.0f / (kFrameLen - 1.0f);
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t k = i / kFrameLen;
        const float at = static_cast<float>(i % kFrameLen) * step;
        if (k + 1 == end) x[i] *= 1.0f - at;
        else if (k == resume) x[i] *= at;
        else if (k >= end && k < resume) x[i] = 0.0f;
    }
    return x;
}

// A reverberant room around the listener, and `source` sending to it.
inline void reverberantRoom(Host& h, int source) {
    h.source(source).enableFeature(REVERB);
    const int room = h.addRoom({0.0f, 0.0f, 0.0f}, {8.0f, 4.0f, 8.0f}, kChurch);
    h.engine().getRoom(room)->setParam(kRoomReverbLevel, 6.0f);
}

// G: the largest ratio, over a few directions and both ears, of the gain a static source's path gives white noise
// to the gain it gives the tone.
inline double broadbandOverToneGain() {
    double g = 0.0;
    for (double azimuth : {0.0, 45.0, 90.0, 135.0, 180.0}) {
        double gains[2][2];  // [noise, tone][ear]
        for (int kind : {0, 1}) {
            Host host(kRate, kFrameLen);
            const auto signal = kind == 0 ? noise(kRate, 3, kToneLevel / 4) : tone();
            placeAt(host.source(host.addSource(signal, 0.0f, 0.0f, 0.0f)), azimuth, kDistance);
            const auto out = host.render(kRate / kFrameLen);
            for (Ear e : {LEFT, RIGHT}) gains[kind][e] = rms(ear(out, e, kRate / 4)) / rms(signal);
        }
        for (Ear e : {LEFT, RIGHT}) g = std::max(g, gains[0][e] / gains[1][e]);
    }
    return g;
}

// The largest step the output of a scene whose largest amplitude is `peak` may take.
inline double bound(double peak, double g) {
    return peak * (2.0 * std::sin(M_PI * kToneHz / kRate) + g * 2.0 / (kFrameLen - 1.0));
}

}  // namespace zentaro::e2e::clicks
