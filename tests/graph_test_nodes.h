#pragma once
// Small filter nodes for graph tests: they record when they run, so tests can see order, bypass and state.
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "basic/receiver.h"

namespace tolv::testing {

using basic::Frame;

// Outputs a new frame per block: its first input's samples times "gain" (4-byte float, default 1), or a mono
// frame of `length` samples of value `gain` when it has no input frame. Logs "<name>" for each processed block and
// "<name>:bypass" for each bypassed one.
class ScaleNode : public basic::FilterNode, public basic::Receiver {
public:
    explicit ScaleNode(const std::string& name, std::vector<std::string>* log = nullptr, float gain = 1.0f)
        : FilterNode(name), log_(log), gain_(gain) {}

    size_t setParam(const std::string& key, const void* value, size_t /*length*/) override {
        if (key != "gain") return 0;
        gain_ = *static_cast<const float*>(value);
        return 4;
    }
    size_t getParam(const std::string& key, void* value) const override {
        if (key != "gain") return 0;
        *static_cast<float*>(value) = gain_;
        return 4;
    }
    bool reset() override {
        ++resets;
        return resetResult;
    }
    void setSampleRate(uint32_t rate) override {
        ++sampleRateCalls;
        FilterNode::setSampleRate(rate);
    }
    bool canBypass() const override { return asksForBypass; }
    void update() override { process(); }

    int processRuns = 0;
    int bypassRuns = 0;
    int resets = 0;
    int sampleRateCalls = 0;
    bool resetResult = true;
    bool asksForBypass = false;
    size_t length = 4;

protected:
    std::shared_ptr<const Frame> process_() override {
        ++processRuns;
        if (log_) log_->push_back(name_);
        std::shared_ptr<const Frame> in;
        if (!inputNodes_.empty()) in = inputNodes_.begin()->second->outputBuffer();
        auto out = in ? Frame::create(in->getChannelCount(), in->getSamplingRate(), in->getBufferLength())
                      : Frame::create(1, 48000, length);
        auto& raw = out->getRaw();
        for (size_t i = 0; i < raw.size(); ++i) raw[i] = in ? in->getRaw()[i] * gain_ : gain_;
        outputBuffer_ = out;
        return outputBuffer_;
    }
    std::shared_ptr<const Frame> bypass_() override {
        ++bypassRuns;
        if (log_) log_->push_back(name_ + ":bypass");
        return FilterNode::bypass_();
    }

private:
    std::vector<std::string>* log_;
    float gain_;
};

// A mono frame holding `values`.
inline std::shared_ptr<Frame> monoFrame(std::vector<float> values, size_t rate = 48000) {
    auto f = Frame::create(1, rate, values.size());
    f->getRaw() = std::move(values);
    return f;
}

}  // namespace tolv::testing
