#pragma once
// A host of the shared engine library for tests that listen to what a parameter does: one listener at the origin,
// one mono source at 0 dB playing a fixed signal, rendered block by block and split into the two ears.
#include <engine_api/tavo_numa_engine.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace host_api {

struct Ears {
    std::vector<float> left, right;
};

struct EngineCloser {
    void operator()(tavonuma::TavonumaEngine* engine) const { tavonuma::destroyEngine(&engine); }
};

// `signal(n)` gives the source's n-th sample; `setUp(engine, listener, source)` places the scene before the
// first block. Returns `blocks` blocks of both ears.
inline Ears renderSource(uint32_t rate, uint32_t frame, size_t blocks, const std::function<float(size_t)>& signal,
                         const std::function<void(tavonuma::TavonumaProperty&, tavonuma::TavonumaProperty&)>& setUp) {
    Ears ears;
    std::unique_ptr<tavonuma::TavonumaEngine, EngineCloser> engine(tavonuma::createEngine(0, rate, frame));
    if (!engine || engine->createListener() != 0) return ears;
    const int id = engine->createSource(1);
    if (id < 0) return ears;
    setUp(*engine->getListener(0), *engine->getSource(id));
    std::vector<float> in(frame), out(2 * frame);
    for (size_t b = 0; b < blocks; ++b) {
        for (uint32_t i = 0; i < frame; ++i) in[i] = signal(b * frame + i);
        engine->fillInputData(id, in.data(), frame, 1);
        engine->updateSourceCount(id);
        engine->getEngineOut(out.data(), static_cast<int>(frame));
        for (uint32_t i = 0; i < frame; ++i) {
            ears.left.push_back(out[2 * i]);
            ears.right.push_back(out[2 * i + 1]);
        }
    }
    return ears;
}

// Mean power in dB of v from sample `from` on; `highs` weighs it by a first difference, which stresses the high
// frequencies.
inline double levelDb(const std::vector<float>& v, size_t from, bool highs = false) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = from + (highs ? 1 : 0); i < v.size(); ++i, ++n) {
        const double x = highs ? double{v[i]} - v[i - 1] : double{v[i]};
        sum += x * x;
    }
    return 10.0 * std::log10(sum / static_cast<double>(n ? n : 1) + 1e-30);
}

// Uniform noise in [-amplitude, amplitude], the same sequence on every call.
inline std::function<float(size_t)> noise(float amplitude) {
    auto state = std::make_shared<uint32_t>(12345u);
    return [state, amplitude](size_t) {
        *state = *state * 1664525u + 1013904223u;
        return amplitude * (static_cast<float>(*state >> 8) / 8388608.0f - 1.0f);
    };
}

}  // namespace host_api
