#include "filters/mixer.h"

#include "filters/frame_reuse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace tolv::filters {

bool Mixer::addInput(const std::shared_ptr<basic::FilterNode>& node) {
    if (!FilterNode::addInput(node)) return false;
    weights_.try_emplace(node->name(), 1.0f);
    return true;
}

size_t Mixer::setParam(const std::string& key, const void* value, size_t /*length*/) {
    if (!value) return 0;
    float weight;
    std::memcpy(&weight, value, sizeof weight);
    if (!std::isfinite(weight)) return 0;
    weights_[key] = weight;
    return sizeof weight;
}

size_t Mixer::getParam(const std::string& /*key*/, void* /*value*/) const { return 0; }

bool Mixer::reset() { return false; }

void Mixer::prepareBlocks(uint32_t rate, size_t length) {
    ownFrames_.prepare(1, rate, length);
    // Written, not only reserved: a block is then the first to touch none of its pages.
    if (mix_.size() < length) mix_.assign(length, 0.0f);
}

std::shared_ptr<const basic::Frame> Mixer::process_() {
    std::shared_ptr<const basic::Frame> first;
    size_t n = std::numeric_limits<size_t>::max();
    for (const auto& [name, node] : inputNodes_) {
        auto frame = node ? node->outputBuffer() : nullptr;
        if (!frame) continue;
        if (weights_.find(name) == weights_.end()) throw std::out_of_range("unordered_map::at: key not found");
        if (!first) first = frame;
        n = std::min(n, frame->getRaw().size());
    }
    if (!first) {
        outputBuffer_.reset();
        return nullptr;
    }

    mix_.assign(n, 0.0f);
    for (const auto& [name, node] : inputNodes_) {
        auto frame = node ? node->outputBuffer() : nullptr;
        if (!frame) continue;
        const float w = weights_.find(name)->second;
        const float* x = frame->getRaw().data();
        for (size_t i = 0; i < n; ++i) mix_[i] += w * x[i];
    }

    // Our own frame in the first input's shape, never one a bypass passed on nor one still held downstream.
    outputBuffer_ = ownFrames_.next(*first);
    outputBuffer_->setRaw(mix_);
    return outputBuffer_;
}

}  // namespace tolv::filters
