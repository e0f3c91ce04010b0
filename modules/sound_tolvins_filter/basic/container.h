#pragma once
// A set of named filter nodes with one designated last node and a processing order computed backwards from it:
// sources first, the last node last. The container owns its nodes; the order and the last node are weak references.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basic/filter_node.h"
#include "basic/written_reserve.h"

namespace tolv::basic {

class Container {
public:
    Container() = default;
    Container(const Container&) = default;
    Container(Container&&) = default;
    virtual ~Container() = default;

    // Registers `filter` under its name; false (the registered node stays) when the name is taken or there is no
    // node.
    virtual bool addFilter(const std::shared_ptr<FilterNode>& filter);
    // addFilter and, when that succeeded, setLast.
    virtual bool addLast(const std::shared_ptr<FilterNode>& filter);
    // Makes `filter` the last node; it need not be registered.
    virtual bool setLast(const std::shared_ptr<FilterNode>& filter);
    // Erases the registration only: the order, the last node and all input tables stay as they are.
    virtual bool removeFilter(const std::string& name);
    // Breadth-first walk upstream from the last node through registered nodes; the order is the visit list
    // reversed, so the node visited last runs first. Without a (living) last node the order is left as it was.
    virtual void buildOrder();
    // Makes room for an order of `nodes` nodes, so that building one allocates nothing.
    void reserveOrder(size_t nodes) {
        reserveWritten(walkQueue_, nodes);
        reserveWritten(visited_, nodes);
    }

    std::shared_ptr<FilterNode> findFilter(const std::string& name) const;

protected:
    // A node of the order, or the last node: a weak reference and the node's address, so that running the order
    // every block only checks that an owner still keeps the node, without taking a reference count of its own for
    // each node (an atomic operation on a counter that lies beside every node).
    class OrderedNode {
    public:
        OrderedNode() = default;
        OrderedNode(const std::shared_ptr<FilterNode>& node) : ref_(node), node_(node.get()) {}  // NOLINT: implicit
        std::shared_ptr<FilterNode> lock() const { return ref_.lock(); }
        // The node while some owner keeps it, null once the last one has let go.
        FilterNode* alive() const { return ref_.expired() ? nullptr : node_; }
        // The node's address, whether or not it still lives; for identity checks only.
        const FilterNode* address() const { return node_; }

    private:
        std::weak_ptr<FilterNode> ref_;
        FilterNode* node_ = nullptr;
    };

    std::map<std::string, std::shared_ptr<FilterNode>> filters_;
    std::deque<OrderedNode> order_;
    OrderedNode lastFilter_;

private:
    // Scratch storage of the walk, kept so that rebuilding the order every block does not allocate.
    std::vector<std::shared_ptr<FilterNode>> walkQueue_;
    std::vector<std::shared_ptr<FilterNode>> visited_;
};

}  // namespace tolv::basic
