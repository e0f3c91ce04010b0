#pragma once
// A filter node that is also a container: each block it runs its nodes in the container's order and hands on the
// last node's frame. A whole path can therefore stand as one node inside another path; its own first input is
// linked to the first node of its order so that the outer graph feeds the inner one.
#include <memory>
#include <string>

#include "basic/container.h"
#include "basic/filter_node.h"

namespace tolv::basic {

class SignalPath : public FilterNode, public Container {
public:
    explicit SignalPath(const std::string& name) : FilterNode(name) {}
    // Member-wise: a copy shares the nodes of the original; a moved-to path has no shared owner until given one.
    SignalPath(const SignalPath&) = default;
    SignalPath(SignalPath&&) = default;
    ~SignalPath() override = default;

    // A plain path knows no keys.
    size_t setParam(const std::string& key, const void* value, size_t length) override;
    size_t getParam(const std::string& key, void* value) const override;
    // Resets every registered node in name order (all of them, even after a failure), drops the output frame and
    // returns whether all succeeded.
    bool reset() override;
    // On a change of rate: stores it and hands it to every registered node in name order.
    void setSampleRate(uint32_t rate) override;
    // The container's order, then the path's first input becomes an input of the first node of the order.
    void buildOrder() override;

    // The registered node of that name when it is a signal path, null otherwise.
    std::shared_ptr<SignalPath> getFilter(const std::string& name) const;
    std::shared_ptr<SignalPath> operator[](const std::string& name) const { return getFilter(name); }

protected:
    // Rebuilds the order when its length differs from the number of registered nodes, runs every living node of
    // the order and outputs the last node's frame (null when there is no last node).
    std::shared_ptr<const Frame> process_() override;
    // Runs every living node of the order as it stands and outputs the last node's frame.
    std::shared_ptr<const Frame> runOrder();
};

}  // namespace tolv::basic
