#pragma once
// Test helper: a source node that outputs whatever block the test hands it, so a single element can be run
// block by block without a signal path around it.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"

namespace tolv::testing {

class BlockSource : public basic::FilterNode {
public:
    explicit BlockSource(const std::string& name = "source") : FilterNode(name) {}

    // Publishes a new mono (or `channels`-channel interleaved) frame holding `values`.
    void push(const std::vector<float>& values, size_t channels = 1, size_t rate = 48000) {
        auto frame = basic::Frame::create(channels, rate, values.size() / channels);
        frame->getRaw() = values;
        outputBuffer_ = frame;
        if (holdRecent_) recent_[next_++ % recent_.size()] = std::move(frame);
    }
    // From now on the last few pushed frames stay held here too, as the engine's input pools hold a source's
    // frames: an element that lets go of an input frame inside its block then never frees it, and a test counting
    // the block's heap calls sees the element's own.
    void holdRecentFrames() { holdRecent_ = true; }
    size_t setParam(const std::string&, const void*, size_t) override { return 0; }
    size_t getParam(const std::string&, void*) const override { return 0; }
    bool reset() override { return true; }

protected:
    std::shared_ptr<const basic::Frame> process_() override { return outputBuffer_; }
    std::shared_ptr<const basic::Frame> bypass_() override { return outputBuffer_; }

private:
    std::array<std::shared_ptr<const basic::Frame>, 4> recent_;
    size_t next_ = 0;
    bool holdRecent_ = false;
};

// Wires a source in front of `element` and feeds it block by block.
template <class Element>
struct Rig {
    std::shared_ptr<BlockSource> source = std::make_shared<BlockSource>();
    std::shared_ptr<Element> element;

    explicit Rig(std::shared_ptr<Element> e) : element(std::move(e)) { source->connect(element); }

    std::vector<float> run(const std::vector<float>& block, size_t channels = 1) {
        source->push(block, channels);
        auto out = element->process();
        return out ? out->getRaw() : std::vector<float>{};
    }
    // Runs a long signal through in blocks of `blockLen` and returns the whole output.
    std::vector<float> stream(const std::vector<float>& signal, size_t blockLen) {
        std::vector<float> out;
        out.reserve(signal.size());
        for (size_t pos = 0; pos < signal.size(); pos += blockLen) {
            const size_t n = std::min(blockLen, signal.size() - pos);
            auto y = run(std::vector<float>(signal.begin() + pos, signal.begin() + pos + n));
            out.insert(out.end(), y.begin(), y.end());
        }
        return out;
    }
};

}  // namespace tolv::testing
