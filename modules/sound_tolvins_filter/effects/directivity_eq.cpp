/*
 * Runs a mono source through one low-pass biquad kept inside an InnerPath. setParam redesigns the
 * biquad when "lpf_freq" arrives. process_ and bypass_ hand each input block to the path.
 * lastStatus_ records whether the previous block was processed, and that decides which block gets
 * the one-block cross-fade.
 */
#include "effects/directivity_eq.h"

#include <cstring>

#include "effects/effect_support.h"
#include "filters/biquad_filter.h"
#include "filters/frame_reuse.h"

namespace tolv::effects {

DirectivityEq::DirectivityEq(const std::string& name)
    : FilterNode(name), path_(std::make_shared<filters::BiQuadFilter>(name + "_lpf")) {
    reset();
}

DirectivityEq::~DirectivityEq() = default;

// Only the biquad learns the rate; its coefficients are recomputed by the next "lpf_freq".
void DirectivityEq::setSampleRate(uint32_t rate) {
    path_.inner().setSampleRate(rate);
    reset();
}

bool DirectivityEq::reset() { return true; }

filters::BiQuadFilter& DirectivityEq::lowPass() { return static_cast<filters::BiQuadFilter&>(path_.inner()); }

void DirectivityEq::setBiquadLPF(float gain, float freq, float q) {
    lowPass().setLP(gain, freq, q);
}

size_t DirectivityEq::setParam(const std::string& key, const void* value, size_t size) {
    // The biquad is redesigned only on a readable 4-byte value; gain 0 and Q 0.7 never change.
    if (detail::keyIs(key, "lpf_freq") && detail::readValue(value, size, dirLpfFreq_)) {
        setBiquadLPF(dirLpfGain_, dirLpfFreq_, dirLpfQ_);
    }
    // The size comes back whether or not the key matched or the value was read.
    return size;
}

size_t DirectivityEq::getParam(const std::string& key, void* value) const {
    if (key != "lpf_freq" || value == nullptr) return 0;
    std::memcpy(value, &dirLpfFreq_, sizeof dirLpfFreq_);
    return sizeof dirLpfFreq_;
}

std::shared_ptr<const basic::Frame> DirectivityEq::process_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    // With no input, the previous output frame is published again, which is null before any block.
    if (!in) return outputBuffer_;
    const size_t n = path_.prepare(in);
    const float* f = path_.run(n);
    // !lastStatus_ makes the first processed block after construction or bypass fade in from dry.
    outputBuffer_ = path_.processed(f, n, !lastStatus_);
    lastStatus_ = true;
    return outputBuffer_;
}

std::shared_ptr<const basic::Frame> DirectivityEq::bypass_() {
    const auto in = filters::firstInputFrame(inputNodes_);
    if (!in) return outputBuffer_;
    // A true lastStatus_ means the previous block was processed, so this block fades back to dry.
    outputBuffer_ = path_.bypassed(in, lastStatus_);
    lastStatus_ = false;
    return outputBuffer_;
}

}  // namespace tolv::effects
