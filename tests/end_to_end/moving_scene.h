#pragma once
// A moving scene rendered through the engine's public interface: a listener carrying a watermark text at a given
// master gain, and four sources on the move, whose spectrum and level change all the time; and a quiet decode of
// a recording of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine_host.h"
#include "kestrum_dll.h"

namespace zentaro::e2e {

// The decoder's result code for `text` in the recording at `path`; its trace (standard output) is swallowed.
inline int decode(const std::string& text, const std::string& path) {
    float seconds = -1.0f;
    testing::internal::CaptureStdout();
    const int code = startDecode(text.c_str(), path.c_str(), &seconds);
    testing::internal::GetCapturedStdout();
    return code;
}

// Notes of a few partials, retriggered with a decaying envelope: material whose spectrum and level move.
inline std::vector<float> notes(size_t n, uint32_t rate, double fundamental, double perSecond) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (int k = 1; k <= 6; ++k) v += std::sin(2.0 * M_PI * fundamental * k * t) / k;
        out[i] = static_cast<float>(0.15 * std::exp(-4.0 * std::fmod(t, 1.0 / perSecond)) * v);
    }
    return out;
}

// A listener carrying `text` at `masterGainDb` and four sources on the move: one circling at three units, one
// crossing in front, one passing close by the head with its near field on, one plain (spatializer off) that
// drifts. Empty when the engine refuses the rate or the frame length.
inline std::vector<float> renderMovingScene(uint32_t rate, uint32_t frameLen, double seconds, const std::string& text,
                                            float masterGainDb = 0.0f) {
    Host host(rate, frameLen);
    if (!host.ok()) return {};
    tavonuma::ListenerProp lp;
    lp.gain = masterGainDb;
    lp.watermarkEnable = 1;
    lp.watermarkString = text;
    host.listener().setParam(-1, &lp);

    const auto len = static_cast<size_t>(seconds * rate);
    const int circling = host.addSource(notes(len, rate, 220.0, 2.0), 0.0f, 0.0f, 3.0f);
    const int crossing = host.addSource(noise(len, 7, 0.08f), -4.0f, 0.0f, 2.0f);
    const int passing = host.addSource(notes(len, rate, 330.0, 3.0), -1.0f, 0.2f, 1.0f);
    host.source(passing).enableFeature(NEARFIELD);
    const int plain = host.addSource(notes(len, rate, 147.0, 1.5), 0.0f, 0.0f, 5.0f);
    host.source(plain).disableFeature(SPATIALIZER);

    const size_t blocks = len / frameLen;
    return host.render(blocks, [&](size_t k) {
        const double t = static_cast<double>(k) / static_cast<double>(blocks);  // 0 .. 1 over the render
        placeAt(host.source(circling), 360.0 * t, 3.0);
        host.source(crossing).setPosition(static_cast<float>(-4.0 + 8.0 * t), 0.0f, 2.0f);
        host.source(passing).setPosition(static_cast<float>(-1.0 + 2.0 * t), 0.2f, static_cast<float>(1.0 - 2.0 * t));
        host.source(plain).setPosition(0.0f, 0.0f, static_cast<float>(5.0 - t));
    });
}

}  // namespace zentaro::e2e
