#pragma once
// Adds any number of named inputs, each with its own weight, value by value over the stored values.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic/filter_node.h"
#include "filters/frame_reuse.h"

namespace tolv::filters {

class Mixer : public basic::FilterNode {
public:
    explicit Mixer(const std::string& name) : FilterNode(name) {}
    ~Mixer() override = default;

    basic::JsonValue toJson() const override { return Node::toJson(); }
    bool fromJson(const basic::JsonValue& value) override { return Node::fromJson(value); }

    // Registers the input and gives it weight 1.0 unless a weight was set for its name before.
    bool addInput(const std::shared_ptr<basic::FilterNode>& node) override;
    bool canBypass() const override { return false; }
    // Makes the output frames and the sum for mono blocks of `length` values at `rate`, so that the first mixed
    // block allocates nothing.
    void prepareBlocks(uint32_t rate, size_t length) override;
    // Any key names an input: its weight becomes the 32-bit float value (the entry is made when missing);
    // returns 4. A weight that is not finite is refused (0).
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    // Knows no keys to read.
    size_t getParam(const std::string& key, void* value) const override;
    // Nothing to reset: false.
    bool reset() override;

protected:
    // Weighted sum over the inputs that have a frame, as many values as the shortest of them holds, zeros after.
    // The output frame takes the shape of the first such input. Throws std::out_of_range for an input that has no
    // weight (registered around addInput).
    std::shared_ptr<const basic::Frame> process_() override;

private:
    std::unordered_map<std::string, float> weights_;
    std::vector<float> mix_;  // kept between blocks so that mixing does not allocate
    // The frame this mixer fills; its output is its first input's frame itself while bypassed.
    OutputFrames ownFrames_;
};

}  // namespace tolv::filters
