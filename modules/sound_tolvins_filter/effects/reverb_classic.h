#pragma once
// A late reverberation of the comb/allpass kind: eight damped feedback combs in parallel, summed by a mixer, then
// four allpasses in series and an output gain. It is a signal path, so it stands as one node inside another path.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "basic/signal_path.h"

namespace tolv::effects {

class ReverbClassic : public basic::SignalPath {
public:
    static constexpr size_t APF_CNT = 4;
    static constexpr size_t LPCBF_CNT = 8;
    static constexpr float DEFAULT_GAIN = 0.15f;
    static constexpr std::array<uint32_t, LPCBF_CNT> LPCF_DEFAULT_DELAY{1557, 1617, 1491, 1422,
                                                                       1277, 1356, 1188, 1116};
    static constexpr std::array<uint32_t, APF_CNT> APF_DEFAULT_DELAY{225, 341, 441, 556};

    // Builds and wires the inner nodes (named after the reverb: "_lpcb_j", "_mixer", "_apf_i", "_gain"); sets no
    // parameter: reset() or setPreset() tunes them.
    explicit ReverbClassic(const std::string& name);
    ~ReverbClassic() override;
    // The inner nodes belong to one reverb: a copy would share them.
    ReverbClassic(const ReverbClassic&) = delete;
    ReverbClassic& operator=(const ReverbClassic&) = delete;

    // "lategain" (float): output gain = value x 0.15. "preset" (int, a ReverbPreset): setPreset. "fbgain"
    // (float): the comb feedback the user preset applies next time. Keys match by exact length and bytes.
    // Returns the size argument, or 0 when the value is refused (a preset without a row, a gain that is not
    // finite): nothing changes then.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // Default delays and gains on every comb and allpass, default output gain. Returns true.
    bool reset() override;
    // Hands the rate to every inner node; combs and allpasses rescale their delays on a change of rate.
    void setSampleRate(uint32_t rate) override;
    // The container's order; then all eight combs read the reverb's own input.
    void buildOrder() override;

    // Defaults, then the preset's row (or, for the user preset, the stored comb feedback). False, and nothing
    // changed, for a preset without a row.
    bool setPreset(int preset);
    void setFeedbackGain(float gain);
    void setLateRvbGain(float gain);

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    void setInnerBypass(bool bypassed);

    std::array<std::shared_ptr<basic::FilterNode>, APF_CNT> apfs_;
    std::array<std::shared_ptr<basic::FilterNode>, LPCBF_CNT> lpcbfs_;
    std::shared_ptr<basic::FilterNode> gainFilter_;
    std::shared_ptr<basic::FilterNode> mixer_;
    float fbGain_ = 0.8f;
    float lateRvbGain_ = 1.0f;
};

}  // namespace tolv::effects
