#pragma once
// One stage of the engine's chain: takes the frame map of its input stage together with the engine's meta pools and
// publishes a frame map of its own (one frame per object id, or one frame under key 0 for mixing stages).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "basic/flat_map.h"
#include "basic/frame.h"

namespace tolv::proc {

// Frames by object id, in ascending id order; the frames are shared and never modified once published. The map is
// one sorted array, so that every stage's walk over the sources reads consecutive memory.
using FrameMap = basic::FlatMap<int, std::shared_ptr<const basic::Frame>>;

class AudioRenderer {
public:
    // `pools` points at the engine's array of four pointers, in the order source, room, occluder and listener pool;
    // element i points at the engine's shared pointer to that pool.
    virtual void process(const FrameMap& frames, const void* pools) = 0;
    // The map published by the last process(); it stays valid, and unchanged, until the stage's next process().
    virtual const FrameMap& getOutput() const = 0;
    // Forgets everything the stage keeps for object `id` (called when the object is destroyed), so that a later
    // object given the same id starts from a clean state and per-id state stays bounded. Stages without per-id
    // state keep this default.
    virtual void release(int /*id*/) {}
    // Object `id` has just been created and will take part in the next blocks: the stage prepares now, on the
    // caller's thread, what the object will need, so that the audio thread never builds it (many objects may
    // appear in one block). Called outside the block cycle, like release(). Stages without per-id state keep this
    // default.
    virtual void reserve(int /*id*/) {}
    // Object `id` is being destroyed; its release() follows, at once or after a last block. The stage prepares
    // now, on the caller's thread, whatever that release would otherwise have to build, so that a release inside
    // the block cycle allocates nothing. Stages without per-id state keep this default.
    virtual void restock(int /*id*/) {}
    // The blocks the stage's objects are given: mono frames of `frameLen` samples at `rate`. What reserve()
    // prepares for a new object is made for them. Told once by the engine, after the chain is built; a stage
    // that was not told prepares no frames ahead.
    virtual void setBlockShape(uint32_t rate, size_t frameLen) {
        blockRate_ = rate;
        blockLength_ = frameLen;
    }
    virtual ~AudioRenderer() = default;

    void setBypassed(bool bypassed) { isBypassed_ = bypassed; }
    const bool& isBypassed() const { return isBypassed_; }

protected:
    bool isBypassed_ = false;
    uint32_t blockRate_ = 0;
    size_t blockLength_ = 0;
};

}  // namespace tolv::proc
