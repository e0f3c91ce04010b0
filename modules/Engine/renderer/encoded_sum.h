#pragma once
// The sum of the per-source ambisonic frames, made by the encoder stage while each frame is still in the cache
// and handed to the ambisonic mixer, which would otherwise read every frame back once all of them were written.
//
// Both stages describe the additions they make (or would make) as a list: which frame, added whole or faded in or
// out over the block. The mixer takes the encoder stage's sum only when that list is exactly its own and the sum
// has the shape of the frame it would make; the additions are the same operations in the same order either way,
// so the samples are the same bits. Anything else (a stage left out, a source that produced no frame, a frame of
// another size) leaves the mixer to make the sum itself from the frames.
#include <cstddef>
#include <memory>
#include <vector>

#include "Engine/renderer/block_ramp.h"
#include "basic/frame.h"
#include "basic/written_reserve.h"
#include "filters/frame_reuse.h"

namespace tavonuma {

// How a source's frame goes into the sum: whole, or weighted sample by sample from 0 up to 1 or from 1 down to 0
// across the block (the same weights in every channel block).
enum class SumKind { Whole, FadeIn, FadeOut };

struct SumAddition {
    const tolv::basic::Frame* frame;
    SumKind kind;
    bool operator==(const SumAddition& other) const { return frame == other.frame && kind == other.kind; }
};

class EncodedSum {
public:
    // Starts this block's sum of `channels` blocks of `length` samples at `rate`, all zero, with no additions
    // yet: a frame nobody but this object holds.
    tolv::basic::Frame& start(size_t channels, size_t rate, size_t length);
    // Notes that `frame` went into the sum, after the additions noted before.
    void noteAddition(const tolv::basic::Frame* frame, SumKind kind) { additions_.push_back({frame, kind}); }
    // The sum is complete for this block.
    void finish() { ready_ = true; }
    // No sum for this block.
    void drop() { ready_ = false; additions_.clear(); }
    // Makes room for `count` additions a block, written now so that a block filling it touches no new page.
    void reserve(size_t count) { tolv::basic::reserveWritten(additions_, count); }
    // Makes the sum's frames for `channels` blocks of `length` samples at `rate` ahead of the first block.
    void prepare(size_t channels, size_t rate, size_t length) {
        frames_.prepare(channels, rate, length);
        preparedChannels_ = channels;
    }
    // The channel count the frames were last prepared for (0 before), the shape of the sums to come.
    size_t preparedChannels() const { return preparedChannels_; }

    // The finished sum when it is the one made by exactly `additions` into a zero frame of `channels` x
    // `length` at `rate`, else null. Either way the sum is used up: a later call returns null until the next
    // block's sum is finished.
    std::shared_ptr<tolv::basic::Frame> take(const std::vector<SumAddition>& additions, size_t channels, size_t rate,
                                             size_t length);

private:
    tolv::filters::OutputFrames frames_;
    std::vector<SumAddition> additions_;
    size_t preparedChannels_ = 0;
    bool ready_ = false;
};

}  // namespace tavonuma
