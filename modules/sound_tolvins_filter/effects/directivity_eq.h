#pragma once
// Off-axis darkening of a mono source: one low-pass biquad whose cut-off is set per block. The first processed
// block after construction or after a bypass cross-fades from the dry input to the filtered signal, the first
// bypassed block fades back, and later bypassed blocks pass the input frame itself on.
#include <cstdint>
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "effects/effect_support.h"
#include "filters/biquad_filter.h"

namespace tolv::effects {

class DirectivityEq : public basic::FilterNode {
public:
    void prepareBlocks(uint32_t rate, size_t length) override { path_.prepareBlocks(rate, length); }
    explicit DirectivityEq(const std::string& name);
    ~DirectivityEq() override;

    // Passes the rate to the low-pass; the next "lpf_freq" designs it for that rate.
    void setSampleRate(uint32_t rate) override;
    // Nothing to restart. Returns true.
    bool reset() override;
    // "lpf_freq": 32-bit float, Hz: the low-pass cut-off (gain 0 dB, quality factor 0.7). Every key returns the
    // size argument; a value shorter than 4 bytes is not read.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // "lpf_freq": 4 bytes; any other key 0.
    size_t getParam(const std::string& key, void* value) const override;

    // The low-pass, for running the filters of several sources side by side ahead of their blocks.
    filters::BiQuadFilter& lowPass();

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    void setBiquadLPF(float gain, float freq, float q);

    // Around the low-pass biquad.
    detail::InnerPath path_;
    float dirLpfGain_ = 0.0f;
    float dirLpfFreq_ = 15000.0f;
    float dirLpfQ_ = 0.7f;
    bool lastStatus_ = false;
};

}  // namespace tolv::effects
