#pragma once
// The busy scene (moving sources in a reverberant user-defined room, an occluder, the near field, directivity, one
// source with its spatializer off, the watermark) rendered for a few seconds at one frame length, summed up two
// ways: the digest of every output bit, and the level of each channel in windows of a tenth of a second.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/busy_scene.h"
#include "Engine/output_digest.h"

namespace tavonuma::testing {

inline constexpr uint32_t kPinnedRate = 48000;
inline constexpr double kPinnedSeconds = 3.0;
inline constexpr size_t kPinnedWindow = kPinnedRate / 10;
// Levels below this count as this: the floor keeps a silent window a finite number.
inline constexpr double kPinnedFloorDb = -150.0;

struct PinnedRender {
    bool rendered = false;
    uint64_t digest = 0;
    // Per window, left then right, in dBFS.
    std::vector<double> levelsDb;
};

inline PinnedRender renderPinnedScene(uint32_t frameLen) {
    PinnedRender result;
    BusyScene scene(kPinnedRate, frameLen);
    if (!scene.ok()) return result;
    const auto blocks = static_cast<size_t>(kPinnedSeconds * kPinnedRate / frameLen);
    OutputDigest digest;
    std::vector<float> stereo;
    stereo.reserve(2 * blocks * frameLen);
    for (size_t k = 0; k < blocks; ++k) {
        scene.prepare(k);
        scene.render();
        digest.add(scene.output().data(), scene.output().size());
        stereo.insert(stereo.end(), scene.output().begin(), scene.output().end());
    }
    const size_t frames = stereo.size() / 2;
    for (size_t start = 0; start + kPinnedWindow <= frames; start += kPinnedWindow) {
        for (size_t channel = 0; channel < 2; ++channel) {
            double power = 0.0;
            for (size_t i = start; i < start + kPinnedWindow; ++i) {
                const double x = stereo[2 * i + channel];
                power += x * x;
            }
            const double db = 10.0 * std::log10(power / kPinnedWindow + 1e-300);
            result.levelsDb.push_back(std::max(db, kPinnedFloorDb));
        }
    }
    result.digest = digest.value();
    result.rendered = true;
    return result;
}

}  // namespace tavonuma::testing
