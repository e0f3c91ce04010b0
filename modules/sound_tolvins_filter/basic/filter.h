#pragma once
// The contract of every processing element: one output frame per block, bypass, and string-keyed parameters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "basic/frame.h"

namespace tolv::basic {

class Filter {
public:
    Filter() = default;
    Filter(const Filter&) = default;
    Filter(Filter&&) = default;
    virtual ~Filter() = default;

    // Sets one named parameter from `length` bytes at `value`; returns the bytes taken, 0 for an unknown key.
    virtual size_t setParam(const std::string& key, const void* value, size_t length) = 0;
    // Writes one named parameter to `value`; returns the bytes written, 0 for an unknown key.
    virtual size_t getParam(const std::string& key, void* value) const = 0;
    // Returns the element to its initial signal state.
    virtual bool reset() = 0;
    virtual bool canBypass() const { return false; }
    // Makes ahead of need, on the caller's thread, what the element's first blocks on mono frames of `length`
    // samples at `rate` would otherwise make (its output and working frames), so that those blocks allocate
    // nothing. Nothing that is heard changes. An element without such frames keeps this default.
    virtual void prepareBlocks(uint32_t /*rate*/, size_t /*length*/) {}
    // Settles a new element (one no block has run), ahead of its first block and on the caller's thread, as its
    // first bypassed block over mono frames of `length` samples at `rate` would leave it, so that that block costs
    // no more than a later bypassed one. A first block that goes another way (processed, or after a key, a rate or
    // a frame shape that bypassed block would not have met) finds the element as a new one: the samples are the
    // same whether the element was settled or not. An element whose first bypassed block does no more than a later
    // one keeps this default.
    virtual void settleBypassed(uint32_t /*rate*/, size_t /*length*/) {}
    virtual void setSampleRate(uint32_t rate) { sampleRate_ = rate; }
    virtual const uint32_t& getSampleRate() const { return sampleRate_; }

    // Runs bypass_() when bypassed (or when the element asks to be), process_() otherwise.
    std::shared_ptr<const Frame> process() {
        if (isBypassed_ || canBypass()) return bypass_();
        return process_();
    }
    std::shared_ptr<const Frame> outputBuffer() const { return outputBuffer_; }
    // The output frame itself, for a caller that keeps its own reference or none: no reference count moves.
    const std::shared_ptr<Frame>& outputFrame() const { return outputBuffer_; }
    const bool& isBypassed() const { return isBypassed_; }
    // Lets go of the last output frame, for a node that stops running for a while: a frame it passed on from its
    // owner's turn-taking frames would otherwise stay held, and the owner would have to make a third one.
    void dropOutput() { outputBuffer_.reset(); }
    void setBypassed(bool bypassed) { isBypassed_ = bypassed; }

    template <typename T>
    size_t setSpecialParam(const std::string& key, T value) {
        return setParam(key, &value, sizeof(T));
    }

protected:
    virtual std::shared_ptr<const Frame> bypass_() = 0;
    virtual std::shared_ptr<const Frame> process_() = 0;

    bool isBypassed_ = false;
    uint32_t sampleRate_ = 0;
    std::shared_ptr<Frame> outputBuffer_;
};

}  // namespace tolv::basic
