/*
 * Registers filter nodes by name and derives a run order by walking upstream, breadth-first, from
 * the last node. Reversing the visit list makes producers run before their consumers. The order
 * only changes when buildOrder runs, so it must be rebuilt after addLast, setLast or removeFilter.
 */
#include "basic/container.h"

#include <algorithm>

namespace tolv::basic {

bool Container::addFilter(const std::shared_ptr<FilterNode>& filter) {
    if (!filter) return false;
    // emplace fails on a taken name, so the earlier node keeps it.
    return filters_.emplace(filter->name(), filter).second;
}

bool Container::addLast(const std::shared_ptr<FilterNode>& filter) {
    if (!addFilter(filter)) return false;
    return setLast(filter);
}

bool Container::setLast(const std::shared_ptr<FilterNode>& filter) {
    lastFilter_ = filter;
    return true;
}

bool Container::removeFilter(const std::string& name) { return filters_.erase(name) > 0; }

std::shared_ptr<FilterNode> Container::findFilter(const std::string& name) const {
    auto it = filters_.find(name);
    return it == filters_.end() ? nullptr : it->second;
}

void Container::buildOrder() {
    auto last = lastFilter_.lock();
    if (!last) return;

    order_.clear();
    walkQueue_.clear();
    visited_.clear();
    auto isVisited = [this](const std::shared_ptr<FilterNode>& node) {
        return std::find(visited_.begin(), visited_.end(), node) != visited_.end();
    };

    walkQueue_.push_back(std::move(last));
    for (size_t front = 0; front < walkQueue_.size(); ++front) {
        // Copy: pushing below may move the queue's storage.
        std::shared_ptr<FilterNode> node = walkQueue_[front];
        // An unregistered node is skipped, along with every node reachable only through it, so an
        // unregistered last node yields an empty order.
        if (!node || filters_.find(node->name()) == filters_.end()) continue;
        // A node reached from two consumers sits in the queue twice and is taken only once.
        if (isVisited(node)) continue;
        for (const auto& [name, input] : node->inputNodes()) {
            if (!isVisited(input)) walkQueue_.push_back(input);
        }
        visited_.push_back(std::move(node));
    }

    // For C fed by B, which is fed by A, the walk visits C, B, A and the order is A, B, C.
    for (auto it = visited_.rbegin(); it != visited_.rend(); ++it) order_.emplace_back(*it);
    walkQueue_.clear();
    visited_.clear();
}

}  // namespace tolv::basic
