#pragma once
// One mono source in front of the listener, driven through the public interface only: each block the host hands
// in a frame of a 100 Hz tone, ticks the source and takes the stereo output.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine_api/tavo_numa_engine.h"

namespace tavonuma::testing {

class HostBlock {
public:
    HostBlock(uint32_t rate, uint32_t frameLen)
        : engine_(createEngine(0, rate, frameLen)), rate_(rate), frameLen_(frameLen), in_(frameLen), out_(2 * frameLen) {
        if (!engine_) return;
        engine_->createListener();
        source_ = engine_->createSource(1);
        TavonumaProperty& s = *engine_->getSource(source_);
        s.setParam(3, -6.0f);  // gain, dB
        s.setPosition(1.0f, 0.0f, 3.0f);
    }
    ~HostBlock() { destroyEngine(&engine_); }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    bool ok() const { return engine_ != nullptr && source_ >= 0; }
    TavonumaEngine& engine() { return *engine_; }
    TavonumaProperty& source() { return *engine_->getSource(source_); }
    TavonumaProperty& listener() { return *engine_->getListener(0); }

    // The host's side of block k: the tone's next frame in, the tick.
    void prepare(size_t k) {
        for (uint32_t i = 0; i < frameLen_; ++i) {
            const double t = static_cast<double>(k * frameLen_ + i) / rate_;
            in_[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 100.0 * t));
        }
        engine_->fillInputData(source_, in_.data(), frameLen_, 1);
        engine_->updateSourceCount(source_);
    }
    void render() { engine_->getEngineOut(out_.data(), static_cast<int>(frameLen_)); }
    const std::vector<float>& output() const { return out_; }

private:
    TavonumaEngine* engine_;
    uint32_t rate_;
    uint32_t frameLen_;
    int source_ = -1;
    std::vector<float> in_, out_;
};

}  // namespace tavonuma::testing
