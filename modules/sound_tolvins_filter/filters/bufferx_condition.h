#pragma once
// When a re-blocking buffer may hand on a block. Sizes are counts of floats (samples per channel x channels).
#include <cstddef>
#include <memory>

#include "basic/frame.h"

namespace tolv::filters {

class BufferXCondition {
public:
    virtual ~BufferXCondition() = default;
    // `output` is the buffer's current output frame (null before its first block).
    virtual bool canPop(const std::shared_ptr<basic::Frame>& output, size_t queued, size_t inputSize,
                        size_t outputSize) = 0;
};

// Input side: hands on as many blocks as the ring holds. Before the very first block, when the output block is
// larger than and not a multiple of the input block, one extra input block is held back so that later blocks
// always find enough.
class InBufferXCondition : public BufferXCondition {
public:
    bool canPop(const std::shared_ptr<basic::Frame>& output, size_t queued, size_t inputSize,
                size_t outputSize) override {
        size_t need = outputSize;
        if (inputSize != 0 && inputSize < outputSize && !output && outputSize % inputSize != 0) {
            need = outputSize + inputSize;
        }
        return queued >= need;
    }
};

// Output side: exactly one block per run (yes, then no), whatever the ring holds.
class OutBufferXCondition : public BufferXCondition {
public:
    bool canPop(const std::shared_ptr<basic::Frame>& /*output*/, size_t /*queued*/, size_t /*inputSize*/,
                size_t /*outputSize*/) override {
        const bool answer = !flip_;
        flip_ = !flip_;
        return answer;
    }

private:
    bool flip_ = false;
};

}  // namespace tolv::filters
