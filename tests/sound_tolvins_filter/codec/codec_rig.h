#pragma once
// Test rigs for the ambisonic encoder and the binaural decoder: an element fed by a constant-output node, planar
// frames, and a direct time-domain reference of the decoder's filtering.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "basic/frame.h"
#include "codec/ambisonic_she_hrtf_params.h"
#include "filters/constant_output.h"

namespace tolv::codec::testing {

template <typename Element>
struct Rig {
    std::shared_ptr<filters::ConstantOutput> input = std::make_shared<filters::ConstantOutput>("input", nullptr);
    std::shared_ptr<Element> element = std::make_shared<Element>("element");
    Rig() { input->connect(element); }
    std::vector<float> run(const std::shared_ptr<basic::Frame>& frame) {
        input->setOutputBuffer(frame);
        auto out = element->process();
        return out ? out->getRaw() : std::vector<float>{};
    }
};

// A frame of `channels` channels of n samples each, filled channel after channel from `samples`.
inline std::shared_ptr<basic::Frame> planarFrame(size_t channels, uint32_t rate, size_t n,
                                                 const std::vector<float>& samples) {
    auto f = basic::Frame::create(channels, rate, n);
    std::copy(samples.begin(), samples.begin() + std::min(samples.size(), channels * n), f->getRaw().begin());
    return f;
}

inline std::vector<float> noise(size_t n, uint32_t seed, float amplitude = 1.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(gen);
    return v;
}

// y = x * h over the whole stream (double accumulation), y as long as x.
inline std::vector<double> convolve(const std::vector<double>& x, const float* h, size_t taps) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < taps && k <= n; ++k) y[n] += static_cast<double>(h[k]) * x[n - k];
    return y;
}

// The two ear signals of a planar stream of `channels` channels (channel c of stream sample i at [c][i]) filtered
// by the decode taps of the set and summed, then by the headset taps when `headset` is not 0.
inline std::pair<std::vector<double>, std::vector<double>> referenceDecode(
    const std::vector<std::vector<double>>& stream, uint32_t hrtfModel, uint32_t rate, uint32_t headset = 0) {
    const size_t b = AmbisonicSheParams::getFrameLen(rate);
    std::vector<double> l(stream[0].size(), 0.0), r(stream[0].size(), 0.0);
    for (size_t c = 0; c < stream.size() && c < 16; ++c) {
        const auto yl = convolve(stream[c], AmbisonicSheParams::getDecodeTaps(hrtfModel, rate, false) + c * b, b);
        const auto yr = convolve(stream[c], AmbisonicSheParams::getDecodeTaps(hrtfModel, rate, true) + c * b, b);
        for (size_t i = 0; i < l.size(); ++i) l[i] += yl[i], r[i] += yr[i];
    }
    if (headset != 0) {
        l = convolve(l, AmbisonicSheParams::getInvTaps(headset, rate), b);
        r = convolve(r, AmbisonicSheParams::getInvTaps(headset, rate), b);
    }
    return {l, r};
}

}  // namespace tolv::codec::testing
