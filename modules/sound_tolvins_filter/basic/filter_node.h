#pragma once
// A named graph node that is also a filter. A node owns its inputs (strong references from consumer to
// producer); the containing signal path runs every node, a node never runs its inputs itself.
#include <memory>
#include <string>
#include <unordered_map>

#include "basic/filter.h"
#include "basic/node.h"

namespace tolv::basic {

class FilterNode : public Node, public Filter, public std::enable_shared_from_this<FilterNode> {
public:
    using InputTable = std::unordered_map<std::string, std::shared_ptr<FilterNode>>;

    explicit FilterNode(const std::string& name) : Node(name) { inputNodes_.max_load_factor(1.0f); }
    FilterNode(const FilterNode&) = default;
    FilterNode(FilterNode&&) = default;
    ~FilterNode() override = default;

    // Makes this node an input of `filter` (upstream to downstream). Throws std::bad_weak_ptr when this node is
    // not owned by a shared pointer.
    virtual bool connect(const std::shared_ptr<FilterNode>& filter) { return filter->addInput(shared_from_this()); }
    // Inserts `filter` under its name; false when an input of that name is already present (it stays). Asking
    // again for an input that is there allocates nothing, so a path may reconnect its nodes every block.
    virtual bool addInput(const std::shared_ptr<FilterNode>& filter) {
        if (!filter) return false;
        return inputNodes_.try_emplace(filter->name(), filter).second;
    }
    virtual bool removeInput(const std::string& name) { return inputNodes_.erase(name) > 0; }

    const InputTable& inputNodes() const { return inputNodes_; }

protected:
    // Passes the first input's frame object on untouched. The first input is the table's first entry, so with
    // several inputs it depends on the hash order of the names. Without an input there is nothing to pass on:
    // null, and the output frame is left as it is.
    std::shared_ptr<const Frame> bypass_() override {
        if (inputNodes_.empty()) return nullptr;
        const auto& first = inputNodes_.begin()->second;
        if (!first) return nullptr;
        outputBuffer_ = std::const_pointer_cast<Frame>(first->outputBuffer());
        return outputBuffer_;
    }

    InputTable inputNodes_;
};

}  // namespace tolv::basic
