#pragma once
// Multiplies its input by a gain. Whenever the gain changes the block ramps linearly from the old gain at its
// first sample to the new one at its last; the first block after construction or after a bypass fades in from 0.
#include <memory>
#include <string>

#include "basic/filter_node.h"
#include "filters/bypass_shape.h"
#include "filters/frame_reuse.h"
#include "basic/receiver.h"

namespace tolv::filters {

class GainFilter : public basic::FilterNode, public basic::Receiver {
public:
    void prepareBlocks(uint32_t rate, size_t length) override { ownFrames_.prepare(1, rate, length); }
    explicit GainFilter(const std::string& name) : FilterNode(name) {}
    ~GainFilter() override = default;

    basic::JsonValue toJson() const override { return Node::toJson(); }
    bool fromJson(const basic::JsonValue& value) override { return Node::fromJson(value); }

    // "gain": 32-bit float, linear factor; returns 4. A value that is not finite is refused (0).
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    // The "gain" key without its name: false, and nothing changed, for a value that is not finite.
    bool setGain(float gain);
    // "gain": writes the gain asked for; returns 4.
    size_t getParam(const std::string& key, void* value) const override;
    // Drops the output frame (the next block makes a fresh one); the ramp state stays.
    bool reset() override;
    // The gain does not depend on the rate.
    void setSampleRate(uint32_t rate) override;
    // Runs one block and drops the result.
    void update() override;
    // One processed mono block of `length` samples from `x` into `y`, for an owner that keeps the frames: the
    // samples a processed block over such a frame gives, and the same ramp state afterwards. The filter's own
    // output frame is left as it was.
    void runInto(const float* x, float* y, size_t length);
    // The ramp state a processed block leaves, without its samples: for an owner that makes that block's samples
    // by its own arithmetic and needs the filter only to go on from where such a block ends.
    void skipBlock();
    // Whether a bypassed block over a frame shaped like `in` would change nothing but the frame passed on: the
    // filter is bypassed, its last block passed on a frame of that shape, and the gain has not changed since.
    bool bypassSettled(const basic::Frame& in) const;

protected:
    // The input frame itself is passed on; the next processed block fades in from 0.
    std::shared_ptr<const basic::Frame> bypass_() override;
    std::shared_ptr<const basic::Frame> process_() override;

private:
    // The block's samples: `total` values of `channels` interleaved, `length` sample-frames; then the ramp state
    // moves on.
    void apply(const float* x, float* y, size_t total, size_t channels, size_t length);

    // The frame this filter fills; its output is the input frame itself while bypassed.
    OutputFrames ownFrames_;
    BypassShape bypassShape_;
    float gain_ = 0.0f;
    float lastGain_ = 0.0f;
    bool lastStatus_ = false;
};

}  // namespace tolv::filters
