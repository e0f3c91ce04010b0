#pragma once
// A named graph node. The name is the node's identity in a container and in its consumers' input tables.
#include <string>

namespace tolv::basic {

// The serialisation hooks exchange a JSON document as text; no node carries a serialised form yet.
struct JsonValue {
    std::string text = "{}";
};

class Node {
public:
    explicit Node(std::string name) : name_(std::move(name)) {}
    Node(const Node&) = default;
    Node(Node&&) = default;
    virtual ~Node() = default;

    virtual JsonValue toJson() const { return {}; }
    virtual bool fromJson(const JsonValue& /*value*/) { return false; }

    const std::string& name() const { return name_; }

protected:
    const std::string name_;
};

}  // namespace tolv::basic
