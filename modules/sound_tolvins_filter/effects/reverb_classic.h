#pragma once
// A late reverberation of the comb/allpass kind: eight damped feedback combs in parallel, summed by a mixer, then
// four allpasses in series and an output gain. It is a signal path, so it stands as one node inside another path.
//
// Its delays, feedback and damping are tuned at TUNED_RATE. At any other rate the delays are scaled to last as
// long in seconds, each comb's feedback is raised to the power that keeps its decay per second (its delay rounds to
// whole samples) and the damping low-pass keeps its corner frequency, so a room rings as long at every rate. At
// the tuned rate, and before any rate is set, every value is the tuned one as it stands.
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
    // The rate the delays, feedback and damping above and in the presets are tuned for.
    static constexpr uint32_t TUNED_RATE = 48000;

    // A tuned delay at `rate`: the nearest whole number of samples to the same time, at least 1; the tuned delay
    // itself at TUNED_RATE and at rate 0 (no rate set).
    static uint32_t delayAtRate(uint32_t tunedDelay, uint32_t rate);
    // The feedback per pass of a comb whose tuned delay `tunedDelay` runs as `delay` samples at `rate`, for the
    // same decay per second as `feedback` at the tuned rate.
    static float feedbackAtRate(float feedback, uint32_t tunedDelay, uint32_t delay, uint32_t rate);
    // The damping coefficient at `rate` whose one-pole low-pass has the corner frequency `damp` has at the tuned
    // rate.
    static float dampAtRate(float damp, uint32_t rate);

    // Builds and wires the inner nodes (named after the reverb: "_lpcb_j", "_mixer", "_apf_i", "_gain"); sets no
    // parameter: reset() or setPreset() tunes them.
    explicit ReverbClassic(const std::string& name);
    ~ReverbClassic() override;
    // The inner nodes belong to one reverb: a copy would share them.
    ReverbClassic(const ReverbClassic&) = delete;
    ReverbClassic& operator=(const ReverbClassic&) = delete;

    // "lategain" (float): output gain = value x 0.15. "preset" (int, a ReverbPreset): setPreset. "fbgain"
    // (float): the comb feedback the user preset applies next time. "clear" (any value): clearHistory. Keys match
    // by exact length and bytes.
    // Returns the size argument, or 0 when the value is refused (a preset without a row, a gain that is not
    // finite): nothing changes then.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    // Default delays (for the rate) and gains on every comb and allpass, default output gain. Returns true.
    bool reset() override;
    // Hands the rate to every inner node, then gives the combs and allpasses the tuned delays, feedback and damping
    // for the rate.
    void setSampleRate(uint32_t rate) override;
    // Makes every inner node's frames for mono blocks of `length` values at `rate`, and the order once the reverb
    // is wired to its input: the reverb's first blocks, and its first blocks after a long bypass, its first send
    // included, allocate nothing.
    void prepareBlocks(uint32_t rate, size_t length) override;
    // The container's order; then all eight combs read the reverb's own input.
    void buildOrder() override;

    // Defaults, then the preset's row (or, for the user preset, the stored comb feedback). False, and nothing
    // changed, for a preset without a row.
    bool setPreset(int preset);
    void setFeedbackGain(float gain);
    void setLateRvbGain(float gain);
    // Silences every comb and allpass: what was sent before no longer rings. The tuning stays.
    void clearHistory();

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    void setInnerBypass(bool bypassed);
    // Delays for the current rate on every comb and allpass.
    void applyDelays();
    // Comb feedback and damping, given at the tuned rate, on every comb for the current rate.
    void applyCombTuning(float feedback, float damp);

    // The comb tuning in force, at the tuned rate.
    float combFeedback_ = 0.8f;
    float combDamp_ = 0.2f;
    std::array<std::shared_ptr<basic::FilterNode>, APF_CNT> apfs_;
    std::array<std::shared_ptr<basic::FilterNode>, LPCBF_CNT> lpcbfs_;
    std::shared_ptr<basic::FilterNode> gainFilter_;
    std::shared_ptr<basic::FilterNode> mixer_;
    float fbGain_ = 0.8f;
    float lateRvbGain_ = 1.0f;
};

}  // namespace tolv::effects
