#pragma once
// Keeps receivers in registration order (duplicates allowed) and tells them when new data is ready.
#include <algorithm>
#include <memory>
#include <vector>

#include "basic/receiver.h"

namespace tolv::basic {

class Notify {
public:
    virtual ~Notify() = default;

    virtual void addReceiver(const std::shared_ptr<Receiver>& filter) { receiverList_.push_back(filter); }
    // Erases the first registration of that object; the others keep their order.
    virtual bool removeReceiver(const std::shared_ptr<Receiver>& filter) {
        auto it = std::find(receiverList_.begin(), receiverList_.end(), filter);
        if (it == receiverList_.end()) return false;
        receiverList_.erase(it);
        return true;
    }
    virtual const std::vector<std::shared_ptr<Receiver>>& getReceiver() const { return receiverList_; }
    virtual void notifyReceiver() const {
        for (const auto& r : receiverList_) {
            if (r) r->update();
        }
    }
    virtual void resetReceiver() { receiverList_.clear(); }

protected:
    std::vector<std::shared_ptr<Receiver>> receiverList_;
};

}  // namespace tolv::basic
