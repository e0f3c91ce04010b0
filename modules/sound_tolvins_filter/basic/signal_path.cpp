/*
 * Runs a container's nodes as a single filter node. process_ rebuilds the order when its length no
 * longer matches the registered nodes, then runOrder runs each node still alive and keeps the last
 * node's frame as this path's output.
 */
#include "basic/signal_path.h"

namespace tolv::basic {

size_t SignalPath::setParam(const std::string& /*key*/, const void* /*value*/, size_t /*length*/) { return 0; }

size_t SignalPath::getParam(const std::string& /*key*/, void* /*value*/) const { return 0; }

bool SignalPath::reset() {
    bool ok = true;
    // The call comes before && so that a failure never short-circuits the reset of later nodes.
    for (auto& [name, node] : filters_) ok = node->reset() && ok;
    outputBuffer_.reset();
    return ok;
}

void SignalPath::setSampleRate(uint32_t rate) {
    // An unchanged rate returns early, so the nodes are not told again.
    if (rate == sampleRate_) return;
    sampleRate_ = rate;
    for (auto& [name, node] : filters_) node->setSampleRate(rate);
}

void SignalPath::buildOrder() {
    Container::buildOrder();
    if (order_.empty() || inputNodes_.empty()) return;
    if (auto first = order_.front().lock()) first->addInput(inputNodes_.begin()->second);
}

std::shared_ptr<SignalPath> SignalPath::getFilter(const std::string& name) const {
    return std::dynamic_pointer_cast<SignalPath>(findFilter(name));
}

std::shared_ptr<const Frame> SignalPath::process_() {
    // Only a difference in count triggers a rebuild.
    if (order_.size() != filters_.size()) buildOrder();
    return runOrder();
}

std::shared_ptr<const Frame> SignalPath::runOrder() {
    // A node runs only while it lives; nothing in a node's run lets go of another node of the order.
    for (const auto& entry : order_) {
        if (FilterNode* node = entry.alive()) node->process();
    }
    const FilterNode* last = lastFilter_.alive();
    // Null when the last node is gone, and reset() also clears this.
    outputBuffer_ = last ? std::const_pointer_cast<Frame>(last->outputBuffer()) : nullptr;
    return outputBuffer_;
}

}  // namespace tolv::basic
