#pragma once

namespace tolv::basic {

// Something told by a Notify that new data is ready.
class Receiver {
public:
    virtual ~Receiver() = default;
    virtual void update() = 0;
};

}  // namespace tolv::basic
