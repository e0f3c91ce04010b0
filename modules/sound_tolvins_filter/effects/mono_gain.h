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
#include "filters/constant_output.h"

namespace tolv::effects {

class MonoGain : public basic::FilterNode {
public:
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

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // Output and working frames for the input block, and the working copy of it.
    void prepare(const basic::Frame& in);
    // Runs the gain filter over the working copy and returns its samples.
    const float* runGain(size_t length);

    std::shared_ptr<basic::FilterNode> gainFilter_;
    std::shared_ptr<filters::ConstantOutput> co_;
    std::shared_ptr<basic::Frame> inFrame_;
    std::shared_ptr<basic::Frame> ownOutput_;
    float gain_ = 0.0f;
    float lastGain_ = 0.0f;
    bool lastStatus_ = false;
    uint32_t samplingRate_ = detail::kInitialRate;
    uint32_t inBufLen_ = detail::kInitialLength;
};

}  // namespace tolv::effects
