#pragma once
// One linear gain on a mono block. The first processed block after construction or after a bypass ramps the dry
// input from the gain in force before (0 after construction, 1 after a bypass) to the new gain; the first
// bypassed block fades from the processed signal back to the dry one, and later bypassed blocks pass the input
// frame itself on.
#include <cstdint>
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "effects/effect_support.h"
#include "effects/inner_run_hold.h"
#include "effects/ramp_gains.h"

namespace tolv::effects {

class MonoGain : public basic::FilterNode {
public:
    void prepareBlocks(uint32_t rate, size_t length) override { path_.prepareBlocks(rate, length); }
    explicit MonoGain(const std::string& name);
    ~MonoGain() override;

    void setSampleRate(uint32_t rate) override;
    // Hands the stored gain to the inner gain filter again. Returns true.
    bool reset() override;
    // "gain": 32-bit float, linear; returns 4 (0, and nothing changes, for a value that is not finite or shorter
    // than 4 bytes). Any other key changes nothing and returns the size argument.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // "gain": 4 bytes; any other key 0.
    size_t getParam(const std::string& key, void* value) const override;
    // Where the ramp into the processed state takes its gains from, shared with other elements that run one after
    // the other on one thread; without it the element works them out itself. The samples are the same.
    void shareRampGains(RampGains* gains) { rampGains_ = gains; }

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // Around the gain filter.
    detail::InnerPath path_;
    InnerRunHold innerHold_;
    float gain_ = 0.0f;
    float lastGain_ = 0.0f;
    bool lastStatus_ = false;
    RampGains* rampGains_ = nullptr;
};

}  // namespace tolv::effects
