#pragma once
// Frame handling, the one-block transition weight and parameter reading shared by the per-source effects.
//
// Every effect keeps its output frames and its working copies apart from the frames it is handed: it writes only
// into frames it made itself. Its output frames take turns (filters::OutputFrames), so a frame it published is
// never written while a consumer still holds it; the working copies never leave the effect and are refilled in
// place. The audio path allocates only when a rate, a length or a channel count changes.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "basic/filter_node.h"
#include "basic/frame.h"
#include "filters/constant_output.h"
#include "filters/frame_reuse.h"

namespace tolv::effects::detail {

// The shape the working frames start with, before the first block tells the real one.
inline constexpr uint32_t kInitialRate = 48000;
inline constexpr uint32_t kInitialLength = 1024;

// The weight of a one-block blend: 0 at the first sample, growing by 1/(N - 1) after each sample as a running
// float sum, so that it stands at 1 on the last. A one-sample block completes the transition at once: its single
// weight is the end weight, so the block after it continues without a step.
class BlendWeight {
public:
    explicit BlendWeight(size_t length)
        : step_(length > 1 ? 1.0f / static_cast<float>(length - 1) : 0.0f), w_(length > 1 ? 0.0f : 1.0f) {}
    // The weight of the current sample; moves on to the next one.
    float next() {
        const float w = w_;
        w_ += step_;
        return w;
    }

private:
    float step_;
    float w_;
};

// The first block after a change from dry to processed: y = (1 - w) dry + w wet over one block.
inline void fadeToWet(const float* dry, const float* wet, float* y, size_t n) {
    BlendWeight w(n);
    for (size_t i = 0; i < n; ++i) {
        const float wi = w.next();
        y[i] = (1.0f - wi) * dry[i] + wi * wet[i];
    }
}

// The first block after a change from processed to dry: y = w dry + (1 - w) wet over one block.
inline void fadeToDry(const float* dry, const float* wet, float* y, size_t n) {
    BlendWeight w(n);
    for (size_t i = 0; i < n; ++i) {
        const float wi = w.next();
        y[i] = wi * dry[i] + (1.0f - wi) * wet[i];
    }
}

// A mono working frame that follows the input's rate and length: the next of `frames`, which becomes their
// current(). A working copy goes to the effect's inner nodes, and one of them may pass it on: the copies take turns
// like output frames, so a copy handed on is never refilled while something still holds it. `rate` and `length`
// are the reference values of the frame in hand.
inline basic::Frame& workFrame(filters::OutputFrames& frames, uint32_t& rate, uint32_t& length, size_t inRate,
                               size_t inLength) {
    rate = static_cast<uint32_t>(inRate);
    length = static_cast<uint32_t>(inLength);
    return *frames.next(1, inRate, inLength);
}

// Copies the first samples of `in` into the mono frame `out` (its length), zero-filling what `in` lacks; nothing
// to do when both are the same frame.
inline void copyMono(const basic::Frame& in, basic::Frame& out) {
    if (&in == &out) return;
    const auto& x = in.getRaw();
    auto& y = out.getRaw();
    const size_t n = std::min(x.size(), y.size());
    std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), y.begin());
    std::fill(y.begin() + static_cast<std::ptrdiff_t>(n), y.end(), 0.0f);
}

// Makes `from` an input of `to` unless it already is (connecting again would allocate on the audio path). The
// usual case, `from` as the one input, is told without hashing or comparing the name: an input is always kept
// under the name its node had when it was added, and a node's name never changes.
inline void ensureConnected(const std::shared_ptr<basic::FilterNode>& from,
                            const std::shared_ptr<basic::FilterNode>& to) {
    const auto& inputs = to->inputNodes();
    if (inputs.size() == 1 && inputs.begin()->second == from) return;
    if (inputs.count(from->name()) == 0) from->connect(to);
}

// The samples of an inner node's output when it holds at least `n` of them. An inner node fed with the working
// frame always does; should it not, the caller's `fallback` (the dry signal) stands in rather than reading past an
// end.
inline const float* innerSamples(const basic::Filter& node, size_t n, const float* fallback) {
    const auto& out = node.outputFrame();
    assert(out && out->getRaw().size() >= n);
    return (out && out->getRaw().size() >= n) ? out->getRaw().data() : fallback;
}

// The signal path of a mono effect built around one inner node: the inner node runs over each block, and the
// result goes into the effect's own output frame. A mono block of exactly its length is read where it is (it is
// published, so nothing writes it while it is held); any other block is first copied into a working frame. The
// effect keeps its own maths; this keeps the frames, the running of the inner node and the one-block fades on
// entering and leaving the processed state.
class InnerPath {
public:
    explicit InnerPath(std::shared_ptr<basic::FilterNode> inner)
        : inner_(std::move(inner)),
          co_(std::make_shared<filters::ConstantOutput>("constant", nullptr)) {
        inFrame_.next(1, kInitialRate, kInitialLength);
        holdSource(inFrame_.current());
        co_->connect(inner_);
    }

    basic::FilterNode& inner() { return *inner_; }
    // Makes the output frames, and the inner node's, for mono blocks of `length` samples at `rate`.
    void prepareBlocks(uint32_t rate, size_t length) {
        ownOutput_.prepare(1, rate, length);
        inner_->prepareBlocks(rate, length);
    }

    // The block the inner node will run over (`in` itself, or the working copy of it) and the output frame for
    // it. Returns the block length.
    size_t prepare(const std::shared_ptr<const basic::Frame>& in) {
        const size_t n = in->getBufferLength();
        if (in->getChannelCount() == 1 && in->getRaw().size() == n) {
            // Exactly what the working copy would hold, with the same shape; a published frame, never refilled.
            holdSource(in);
        } else {
            copyMono(*in, workFrame(inFrame_, samplingRate_, inBufLen_, in->getSamplingRate(), n));
            holdSource(inFrame_.current());
        }
        ownOutput_.next(1, in->getSamplingRate(), n);
        return n;
    }

    // Runs the inner node over the prepared block; returns its `length` samples.
    const float* run(size_t length) {
        ensureConnected(co_, inner_);
        inner_->process();
        return innerSamples(*inner_, length, dry());
    }

    // The prepared block's samples.
    const float* dry() const { return source_->getRaw().data(); }
    float* out() { return ownOutput_.current()->getRaw().data(); }
    const std::shared_ptr<basic::Frame>& output() const { return ownOutput_.current(); }

    // A processed block of `n` inner samples `wet`: the first one after dry output (`entering`) fades from the dry
    // copy to them, later ones are them. Returns the frame to publish: for a later block, the inner node's own
    // frame when `wet` is exactly its samples (the inner node never refills a frame somebody holds), else a copy.
    std::shared_ptr<basic::Frame> processed(const float* wet, size_t n, bool entering) {
        float* y = out();
        if (entering) {
            fadeToWet(dry(), wet, y, n);
            return ownOutput_.current();
        }
        if (const auto& own = inner_->outputFrame(); own && own->getRaw().data() == wet &&
                                                     own->getChannelCount() == 1 && own->getBufferLength() == n &&
                                                     own->getRaw().size() == n)
            return std::const_pointer_cast<basic::Frame>(own);
        std::copy(wet, wet + n, y);
        return ownOutput_.current();
    }

    // A bypassed block: the first one after processing (`leaving`) still runs the inner node and fades from its
    // result back to the dry copy; later ones pass the input frame itself on, with no working copy needed.
    // Returns the frame to publish.
    std::shared_ptr<basic::Frame> bypassed(const std::shared_ptr<const basic::Frame>& in, bool leaving) {
        if (!leaving) {
            // A block the path no longer reads is not kept from its owner while the effect stays bypassed.
            if (source_ != inFrame_.current().get()) holdSource(inFrame_.current());
            return std::const_pointer_cast<basic::Frame>(in);
        }
        const size_t n = prepare(in);
        const float* wet = run(n);
        fadeToDry(dry(), wet, out(), n);
        return ownOutput_.current();
    }

private:
    // The constant node that feeds the inner node holds the block, and so keeps it alive for the run: the path's
    // own pointer to it needs no reference of its own.
    template <typename F>
    void holdSource(const std::shared_ptr<F>& frame) {
        co_->setOutputBuffer(frame);
        source_ = frame.get();
    }

    std::shared_ptr<basic::FilterNode> inner_;
    std::shared_ptr<filters::ConstantOutput> co_;
    filters::OutputFrames inFrame_;
    // The block of this run: the working copy, or the frame handed in; held by co_.
    const basic::Frame* source_ = nullptr;
    filters::OutputFrames ownOutput_;
    uint32_t samplingRate_ = kInitialRate;
    uint32_t inBufLen_ = kInitialLength;
};

// Whether `key` is the name `literal`, told by length first.
template <size_t N>
bool keyIs(const std::string& key, const char (&literal)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), literal, N - 1) == 0;
}

// Reads a 4-byte parameter value; false, and nothing read, for a null pointer or a size too small to hold it.
template <typename T>
bool readValue(const void* value, size_t size, T& out) {
    static_assert(sizeof(T) == 4);
    if (value == nullptr || size < sizeof(T)) return false;
    std::memcpy(&out, value, sizeof(T));
    return true;
}

}  // namespace tolv::effects::detail
