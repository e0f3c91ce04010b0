#pragma once
// A host of the engine that uses nothing but its public interface: it makes an engine, places a listener,
// sources, rooms and occluders, feeds each source its signal block by block and collects the interleaved stereo
// output. Beside it, the measures the end-to-end tests read that output with.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "sound_tolvins_filter/codec/codec_rig.h"
#include "sound_tolvins_filter/effects/effect_rig.h"

namespace zentaro::e2e {

using tavonuma::TavonumaEngine;
using tavonuma::TavonumaProperty;
// n samples of uniform noise in [-amplitude, amplitude] from `seed`.
using tolv::codec::testing::noise;
// sine(n, amplitude, freq, start, rate).
using tolv::effects::testing::sine;
using tolv::effects::testing::maxAbs;
using tolv::effects::testing::maxStep;

// Feature numbers of a source's enableFeature / disableFeature.
enum SourceFeature : int { SPATIALIZER = 0, REVERB = 1, OCCLUSION = 2, DECAY = 3, DIRECTIVITY = 4, NEARFIELD = 5 };
// The listener's only feature: the watermark.
constexpr int kWatermark = 0;
// Parameter keys used here.
constexpr int kSourceGain = 3;       // dB
constexpr int kListenerGain = 0;     // dB
constexpr int kRoomPreset = 0;       // tolv::util::rvb::ReverbPreset
constexpr int kRoomReverbLevel = 17;  // dB
constexpr int kOccluderMaterial = 0;
constexpr int kOccluderStrategy = 6;
constexpr int kOccluderType = 8;
// Room presets.
constexpr uint32_t kChurch = 3;

struct EngineDeleter {
    void operator()(TavonumaEngine* engine) const { tavonuma::destroyEngine(&engine); }
};
using EnginePtr = std::unique_ptr<TavonumaEngine, EngineDeleter>;

class Host {
public:
    // An engine of type 0 with its listener at the origin, facing +z.
    Host(uint32_t rate, uint32_t frameLen) : frameLen_(frameLen), engine_(tavonuma::createEngine(0, rate, frameLen)) {
        if (engine_) engine_->createListener();
    }

    bool ok() const { return engine_ != nullptr; }
    TavonumaEngine& engine() { return *engine_; }
    TavonumaProperty& listener() { return *engine_->getListener(0); }
    TavonumaProperty& source(int id) { return *engine_->getSource(id); }

    // A mono source at (x, y, z), at 0 dB, spatialised, with nothing else switched on; it plays `signal` from the
    // next block on, looping.
    int addSource(std::vector<float> signal, float x, float y, float z) {
        const int id = engine_->createSource(1);
        if (id < 0) return id;
        TavonumaProperty& s = source(id);
        s.setParam(kSourceGain, 0.0f);
        s.setPosition(x, y, z);
        s.setRotation(0.0f, 0.0f, 0.0f, 1.0f);
        playing_.push_back({id, std::move(signal), 0});
        return id;
    }
    // The source stays but plays silence from the next block on.
    void mute(int id) {
        for (auto& p : playing_) {
            if (p.id == id) std::fill(p.signal.begin(), p.signal.end(), 0.0f);
        }
    }
    // While paused, the host gives the source neither samples nor ticks (its signal runs on unheard, as a live
    // stream would); stop() pauses it for good.
    void pause(int id, bool paused) {
        for (auto& p : playing_) {
            if (p.id == id) p.paused = paused;
        }
    }
    void stop(int id) { pause(id, true); }
    void destroy(int id) {
        engine_->destroySource(id);
        playing_.erase(std::remove_if(playing_.begin(), playing_.end(), [id](const Playing& p) { return p.id == id; }),
                       playing_.end());
    }

    // An enabled, axis-aligned room of `size` centred at `centre`.
    int addRoom(std::array<float, 3> centre, std::array<float, 3> size, uint32_t preset) {
        const int id = engine_->createRoom();
        TavonumaProperty& room = *engine_->getRoom(id);
        room.setPosition(centre[0], centre[1], centre[2]);
        room.setSize(size[0], size[1], size[2]);
        room.setParam(kRoomPreset, static_cast<float>(preset));
        return id;
    }

    // An axis-aligned box occluder, its coverage counted with one ray.
    int addBoxOccluder(std::array<float, 3> centre, std::array<float, 3> size, tavonuma::Material material) {
        const int id = engine_->createOccluder();
        TavonumaProperty& occ = *engine_->getOccluder(id);
        occ.setPosition(centre[0], centre[1], centre[2]);
        occ.setSize(size[0], size[1], size[2]);
        occ.setParam(kOccluderType, 1.0f);
        occ.setParam(kOccluderStrategy, 0.0f);
        occ.setParam(kOccluderMaterial, static_cast<float>(material));
        return id;
    }

    // One block: every source gets its next frame and its tick, then the output is appended to `out`.
    void renderBlock(std::vector<float>& out) {
        input_.resize(frameLen_);
        for (auto& p : playing_) {
            for (float& x : input_) {
                x = p.signal.empty() ? 0.0f : p.signal[p.next];
                if (++p.next >= p.signal.size()) p.next = 0;
            }
            if (p.paused) continue;
            engine_->fillInputData(p.id, input_.data(), frameLen_, 1);
            engine_->updateSourceCount(p.id);
        }
        const size_t at = out.size();
        out.resize(at + 2 * frameLen_);
        engine_->getEngineOut(out.data() + at, static_cast<int>(frameLen_));
    }

    // `blocks` blocks; `beforeBlock(k)` may change the scene before block k.
    std::vector<float> render(size_t blocks, const std::function<void(size_t)>& beforeBlock = {}) {
        std::vector<float> out;
        out.reserve(blocks * 2 * frameLen_);
        for (size_t k = 0; k < blocks; ++k) {
            if (beforeBlock) beforeBlock(k);
            renderBlock(out);
        }
        return out;
    }

private:
    struct Playing {
        int id;
        std::vector<float> signal;
        size_t next;
        bool paused = false;
    };
    uint32_t frameLen_;
    EnginePtr engine_;
    std::vector<Playing> playing_;
    std::vector<float> input_;
};

// Places `p` `distance` units from the origin at `azimuthDeg` on the horizontal plane: azimuth 0 lies ahead (+z),
// 90 on the listener's left (-x), 270 on the right.
inline void placeAt(TavonumaProperty& p, double azimuthDeg, double distance) {
    const double a = azimuthDeg * M_PI / 180.0;
    p.setPosition(static_cast<float>(-distance * std::sin(a)), 0.0f, static_cast<float>(distance * std::cos(a)));
}

// ---- measures of an interleaved stereo output ---------------------------------------------------------------

enum Ear : size_t { LEFT = 0, RIGHT = 1 };

// One ear of interleaved stereo, frames [from, to).
inline std::vector<float> ear(const std::vector<float>& stereo, Ear e, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, stereo.size() / 2);
    std::vector<float> out;
    for (size_t i = from; i < to; ++i) out.push_back(stereo[2 * i + e]);
    return out;
}

inline double rms(const std::vector<float>& x) {
    double e = 0.0;
    for (float v : x) e += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(e / static_cast<double>(x.size()));
}

inline double db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// Brightness: the level of the first difference over the level of the signal, about 1.4 for white noise and
// smaller the darker the sound.
inline double brightness(const std::vector<float>& x) {
    std::vector<float> d(x.size() > 1 ? x.size() - 1 : 0);
    for (size_t i = 0; i < d.size(); ++i) d[i] = x[i + 1] - x[i];
    const double level = rms(x);
    return level > 0.0 ? rms(d) / level : 0.0;
}

// A linear-phase low pass (windowed sinc, 129 taps), the output aligned with the input.
inline std::vector<float> lowPass(const std::vector<float>& x, double cutoffHz, double rate) {
    constexpr int kHalf = 64;
    std::array<double, 2 * kHalf + 1> h{};
    double sum = 0.0;
    for (int k = -kHalf; k <= kHalf; ++k) {
        const double window = 0.5 + 0.5 * std::cos(M_PI * k / (kHalf + 1));
        const double sinc = k == 0 ? 2.0 * cutoffHz / rate : std::sin(2.0 * M_PI * cutoffHz * k / rate) / (M_PI * k);
        sum += h[k + kHalf] = window * sinc;
    }
    std::vector<float> y(x.size());
    const auto n = static_cast<long>(x.size());
    for (long i = 0; i < n; ++i) {
        double acc = 0.0;
        for (long k = std::max<long>(-kHalf, i - n + 1); k <= std::min<long>(kHalf, i); ++k) acc += h[k + kHalf] * x[i - k];
        y[i] = static_cast<float>(acc / sum);
    }
    return y;
}

// The lag, within +-maxLag samples, at which `b` best matches `a` (b[i + lag] ~ a[i]): positive when b lags
// behind a.
inline int lagOf(const std::vector<float>& a, const std::vector<float>& b, int maxLag) {
    int best = 0;
    double bestSum = -1e300;
    const int n = static_cast<int>(std::min(a.size(), b.size()));
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (int i = std::max(0, -lag); i < n && i + lag < n; ++i) sum += static_cast<double>(a[i]) * b[i + lag];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

}  // namespace zentaro::e2e
