#pragma once
// A mono source heard through or around occluders. Two paths, chosen by "absorb":
//  - frequency-dependent: a cover path (high shelf, low pass, gain) summed with a direct path (gain), so the
//    occluded share is filtered and the free share is not; its first processed block after a bypass cross-fades
//    from the dry input;
//  - frequency-free: the direct gain alone, smoothed only by the gain filter's own ramp.
// The first bypassed block after processing fades back to the dry input; later bypassed blocks publish the input's
// samples: a copy in the effect's own frame while the inner nodes still settle, then the input frame itself.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "effects/effect_support.h"
#include "filters/biquad_filter.h"
#include "filters/bypass_shape.h"
#include "filters/constant_output.h"

namespace tolv::effects {

class Occlusion : public basic::FilterNode {
public:
    void prepareBlocks(uint32_t rate, size_t length) override;
    explicit Occlusion(const std::string& name);
    ~Occlusion() override;

    // Passes the rate to the inner nodes and restarts them; the gains in force stay in force.
    void setSampleRate(uint32_t rate) override;
    // Hands the cover gain filter 0 and the direct gain filter 1. Returns true.
    bool reset() override;
    // Keys (one 32-bit float each): "absorb" (0.5 or more, or not a number: frequency-free path), "free_gain",
    // "hsf_gain", "hsf_freq", "hsf_q", "lpf_freq", "lpf_q", "lf_gain", "drywet". Every key returns the size
    // argument; a value shorter than 4 bytes is not read.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // The nine keys: 4 bytes; any other key 0.
    size_t getParam(const std::string& key, void* value) const override;

    void setOccPath(float absorb);
    void setFreeGain(float gain);
    void setBiquadHSF(float gain, float freq, float q);
    void setBiquadLPF(float gain, float freq, float q);
    void setLfGain(float gain);
    void setCoverGain(float drywet);
    // Sets the bypass flag of the four inner nodes.
    void setFreqDepPath(bool bypassed);
    // Sets the bypass flag of the direct gain filter.
    void setFreqFreePath(bool bypassed);

    // The cover path's filters, for running the filters of several sources side by side, and whether a processed
    // block runs them (the frequency-dependent path).
    filters::BiQuadFilter& highShelf();
    filters::BiQuadFilter& lowPass();
    bool filtersByFrequency() const { return occMode_ == 0; }
    // Fills the working frame and runs the inner nodes bypassed, as the first bypassed block does: that block
    // then finds them settled and hands its input on, as a later bypassed block does.
    void settleBypassed(uint32_t rate, size_t length) override;

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    void prepare(const basic::Frame& in);
    // Whether the inner nodes of the current path are bypassed and settled for blocks like `in`: running them
    // bypassed once more would change nothing.
    bool innerNodesSettled(const basic::Frame& in) const;
    // Runs the inner nodes of the current path bypassed, so that they restart cleanly when processing resumes.
    void runInnerNodesBypassed();
    // Called by everything that may change the inner nodes, and by every block that prepares its frames: blocks
    // no longer find the inner nodes settled, and an element settled ahead of its first block stands as a new one
    // again (standAsNew). Setting the inner nodes' bypass flags alone only forgets that they were settled.
    void unsettle() {
        settledFor_.forget();
        if (settledAhead_) standAsNew();
    }
    // Out of line and out of the way of the blocks' own code: it runs once in an element's life at most.
    [[gnu::cold, gnu::noinline]] void standAsNew();
    // Runs both paths and sums them into the mix frame, or into `mix`; returns the sum's samples.
    const float* runFreqDependent(size_t length);
    const float* runFreqDependent(size_t length, float* mix);
    const float* runDirect(size_t length);
    void handDirectGain(float gain);
    void handCoverGain(float gain);

    std::shared_ptr<basic::FilterNode> hsf_;
    std::shared_ptr<basic::FilterNode> lpf_;
    std::shared_ptr<basic::FilterNode> coverPathGainFilter_;
    std::shared_ptr<basic::FilterNode> directGainFilter_;
    std::shared_ptr<filters::ConstantOutput> co_;
    filters::OutputFrames inFrame_;
    // The sum of the two paths where a fade still blends it with the dry input. It never leaves the effect, so
    // one buffer serves every block: it needs no second frame to take turns with, as the published frames do.
    std::vector<float> mix_;
    filters::OutputFrames ownOutput_;
    float absorbMode_ = 0.5f;
    float freeGain_ = 1.0f;
    float hsfGain_ = 0.0f;
    float hsfFreq_ = 1000.0f;
    float hsfQ_ = 0.7f;
    float lpfGain_ = 0.0f;
    float lpfFreq_ = 15000.0f;
    float lpfQ_ = 0.7f;
    float lfGain_ = 1.0f;
    float coverGain_ = -1.0f;
    float coverPathGain_ = 1.0f;
    float directGain_ = 1.0f;
    bool lastOccStatus_ = false;
    uint32_t occMode_ = 0;
    uint32_t lastOccMode_ = 0;
    uint32_t samplingRate_ = detail::kInitialRate;
    uint32_t inBufLen_ = detail::kInitialLength;
    bool bypassStatus_ = false;
    // Blocks of this shape found the inner nodes settled, and nothing has reached the inner nodes since: every
    // call that may change them forgets it (unsettle).
    filters::BypassShape settledFor_;
    // settleBypassed ran, and no block yet: the bypassed block it stands for has not come. Until it does, the
    // settling is given up by anything else that reaches the element.
    bool settledAhead_ = false;
    // The gains last handed to the two gain filters, so that a restart of the inner nodes keeps them in force.
    float coverHanded_ = 0.0f;
    float directHanded_ = 1.0f;
};

}  // namespace tolv::effects
