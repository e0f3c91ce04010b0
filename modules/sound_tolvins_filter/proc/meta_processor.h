#pragma once

namespace tolv::proc {

// Derives meta values before the stages run. `data` is the engine's array of object registries.
class IMetaProcessor {
public:
    virtual void process(void* data) = 0;
    virtual ~IMetaProcessor() = default;
};

}  // namespace tolv::proc
