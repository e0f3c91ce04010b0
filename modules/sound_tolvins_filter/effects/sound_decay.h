#pragma once
// Distance attenuation of a mono source. Each processed block derives one linear gain from the distance and the
// decay law and hands it to an inner gain filter, which ramps to it over the block. The first processed block
// after construction or after a bypass cross-fades from the dry input to the attenuated signal, the first bypassed
// block fades back, and later bypassed blocks pass the input frame itself on.
#include <cstdint>
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "effects/effect_support.h"
#include "effects/inner_run_hold.h"

namespace tolv::effects {

class SoundDecay : public basic::FilterNode {
public:
    void prepareBlocks(uint32_t rate, size_t length) override { path_.prepareBlocks(rate, length); }
    enum Mode : uint32_t { DOTSOURCE = 0, LINESOURCE = 1, LINEAR = 2, CONST = 3 };

    static constexpr float INIT_MIN_DB = -96.0f;
    static constexpr float MIN_DIST = 0.5f;
    static constexpr float MAX_DIST = 1000.0f;

    explicit SoundDecay(const std::string& name);
    ~SoundDecay() override;

    void setSampleRate(uint32_t rate) override;
    // Hands the gain filter a gain of 1. Returns true.
    bool reset() override;
    // "mode" (unsigned 32-bit Mode; any value is stored, one outside the four means no attenuation), "dist",
    // "min_dist", "max_dist" (32-bit floats) and "min_db" (32-bit float, dB: the floor becomes 10^(value/20)).
    // Every key returns the size argument; a value shorter than 4 bytes is not read.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // The five keys: 4 bytes; any other key 0. "min_db" reads 0 until it is set, while the floor in force is
    // -96 dB.
    size_t getParam(const std::string& key, void* value) const override;

    // The linear gain of the current distance under the current law.
    float calEstimatedGain() const;

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    bool lastStatus_ = false;
    // Around the gain filter.
    detail::InnerPath path_;
    InnerRunHold innerHold_;
    Mode mode_ = CONST;
    float distance_ = MIN_DIST;
    float weight_ = 1.0f;
    float minVolume_;
    float minDistance_ = MIN_DIST;
    float maxDistance_ = MAX_DIST;
    float minDB_ = 0.0f;
    // The level `minVolume_` was converted from.
    float minVolumeDb_ = INIT_MIN_DB;
};

}  // namespace tolv::effects
