#pragma once
// A block limiter: when a block's peak exceeds 0.92 in magnitude, the whole block (all channels, linked) is
// scaled so that the peak lands on 0.92. A change of gain between blocks follows two parabolas (slow start, slow
// end) over a ramp of P interleaved samples, during which the output is hard-clipped to +-0.97.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "basic/copyable.h"
#include "basic/filter_node.h"
#include "filters/frame_reuse.h"

namespace tolv::filters {

class Drc : public basic::FilterNode, public basic::Copyable {
public:
    void prepareBlocks(uint32_t rate, size_t length) override { prepareFrames(1, rate, length); }
    // Makes the output frames for blocks of `channels` x `length` at `rate` (an interleaved stereo mix, say), so
    // that the first such blocks allocate nothing.
    void prepareFrames(size_t channels, uint32_t rate, size_t length) { ownFrames_.prepare(channels, rate, length); }
    static constexpr float kThreshold = 0.92f;
    static constexpr float kClip = 0.97f;
    static constexpr int64_t kShortestRise = 48;

    explicit Drc(const std::string& name);
    ~Drc() override;

    // "block_len" and "chn_number" record a 32-bit int and restart the gain at 1.0. Returns the size argument
    // for every key.
    size_t setParam(const std::string& key, const void* value, size_t size) override;
    size_t getParam(const std::string& key, void* value) const override;
    // Restarts the gain at 1.0. Returns true.
    bool reset() override;
    // The limiter works on samples alone: ignored, not even stored.
    void setSampleRate(uint32_t rate) override;
    // Takes over another limiter's gain; anything else is ignored.
    void copyFrom(const std::shared_ptr<basic::Filter>& filter) override;

    // Limits n interleaved samples from `in` into `out`. Non-finite samples count as silence and come out as 0.
    void procBuffer(const float* in, float* out, size_t n);
    const float& getPreWeight() const { return prevWeight_; }
    int32_t blockLen() const { return blockLen_; }
    int32_t channels() const { return chn_; }

protected:
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // Takes the output frame to fill; true when the input's shape differs from the last output's.
    bool prepareOutput(const basic::Frame& in);

    OutputFrames ownFrames_;

    float prevWeight_ = 1.0f;
    int32_t blockLen_ = 1024;
    int32_t chn_ = 1;
};

}  // namespace tolv::filters
