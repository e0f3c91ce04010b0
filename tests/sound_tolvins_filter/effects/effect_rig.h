#pragma once
// Test helpers for the per-source effects: an effect fed block by block from a source node, test signals, and
// the one-block transition weight the effects are specified to use.
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "block_source.h"

namespace tolv::effects::testing {

using basic::Frame;

template <class Effect>
struct EffectRig {
    std::shared_ptr<tolv::testing::BlockSource> source = std::make_shared<tolv::testing::BlockSource>();
    std::shared_ptr<Effect> fx;

    explicit EffectRig(uint32_t rate = 48000) : fx(std::make_shared<Effect>("fx")) {
        source->connect(fx);
        fx->setSampleRate(rate);
    }
    template <typename T>
    size_t set(const std::string& key, T value) {
        return fx->setParam(key, &value, sizeof value);
    }
    float get(const std::string& key) const {
        float v = -12345.0f;
        fx->getParam(key, &v);
        return v;
    }
    // Runs one block (processed, or bypassed) and returns the effect's output frame.
    std::shared_ptr<const Frame> run(const std::vector<float>& block, bool bypass = false, size_t channels = 1,
                                     size_t rate = 48000) {
        source->push(block, channels, rate);
        fx->setBypassed(bypass);
        return fx->process();
    }
    std::vector<float> samples(const std::vector<float>& block, bool bypass = false, size_t channels = 1) {
        auto out = run(block, bypass, channels);
        return out ? out->getRaw() : std::vector<float>{};
    }
    // The frame the source published last (the effect's input).
    std::shared_ptr<const Frame> input() const { return source->outputBuffer(); }
};

// The blend weight of sample i of an n-sample transition block: 0 first, then 1/(n - 1) added per sample as a
// float running sum; a one-sample block stands at 1.
inline std::vector<float> blendWeights(size_t n) {
    std::vector<float> w(n, 1.0f);
    if (n < 2) return w;
    const float step = 1.0f / static_cast<float>(n - 1);
    float acc = 0.0f;
    for (size_t i = 0; i < n; ++i, acc += step) w[i] = acc;
    return w;
}

// `n` samples of a sine of `freq` Hz at `rate`, starting at sample `start`.
inline std::vector<float> sine(size_t n, float amplitude = 0.5f, double freq = 440.0, size_t start = 0,
                               double rate = 48000.0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(6.283185307179586 * freq * double(start + i) / rate));
    return v;
}

// A deterministic block of varied values in (-0.8, 0.8).
inline std::vector<float> noise(size_t n, unsigned seed = 1) {
    std::vector<float> v(n);
    unsigned s = seed * 2654435761u + 12345u;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 1.6f;
    }
    return v;
}

inline std::vector<float> scaled(const std::vector<float>& v, float g) {
    std::vector<float> out(v);
    for (auto& x : out) x *= g;
    return out;
}

inline float maxStep(const std::vector<float>& v, size_t from = 0) {
    float m = 0.0f;
    for (size_t i = from + 1; i < v.size(); ++i) m = std::fmax(m, std::fabs(v[i] - v[i - 1]));
    return m;
}

inline float maxAbs(const std::vector<float>& v) {
    float m = 0.0f;
    for (float x : v) m = std::fmax(m, std::fabs(x));
    return m;
}

}  // namespace tolv::effects::testing
