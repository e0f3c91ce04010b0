#pragma once
#include <memory>

namespace tolv::basic {

class Filter;

// An element that can take over another element's settings.
class Copyable {
public:
    virtual void copyFrom(const std::shared_ptr<Filter>& filter) = 0;
    virtual ~Copyable() = default;
};

}  // namespace tolv::basic
