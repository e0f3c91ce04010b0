#pragma once
// Runs an element on blocks of a chosen processing length, whatever the length of the blocks reaching the path:
// an input re-blocking buffer cuts the incoming stream into processing blocks, the element runs once per
// processing block, and an output re-blocking buffer puts the element's output back together into blocks of the
// incoming length.
//
//   in_buffer_x --(receivers: element, then out_buffer_x)--> element --> out_buffer_x (last)
//
// The element is not registered in the path: the input buffer runs it, once per block it hands on.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "basic/receiver.h"
#include "basic/signal_path.h"
#include "filters/bufferx.h"
#include "filters/bufferx_condition.h"

namespace tolv::basic {

template <typename T, size_t length, size_t outChNum>
class BufferXSignalPath : public SignalPath {
    static_assert(std::is_base_of_v<FilterNode, T> && std::is_base_of_v<Receiver, T>,
                  "the element is a filter node that the input buffer can notify");
    static_assert(length > 0, "blocks must hold samples");

public:
    explicit BufferXSignalPath(const std::string& name) : SignalPath(name) {
        inBuf_ = std::make_shared<filters::BufferX>("in_buffer_x", length, length);
        inBuf_->setCondition(std::make_shared<filters::InBufferXCondition>());
        outBuf_ = std::make_shared<filters::BufferX>("out_buffer_x", length, length);
        outBuf_->setCondition(std::make_shared<filters::OutBufferXCondition>());
        element_ = std::make_shared<T>(name + "_filter");
        filter_ = element_;

        inBuf_->connect(filter_);
        filter_->connect(outBuf_);
        addFilter(inBuf_);
        addLast(outBuf_);
        inBuf_->addReceiver(element_);
        inBuf_->addReceiver(outBuf_);
    }
    // The input buffer's receivers and the element's input table hold each other; letting go of the receivers
    // frees the whole graph with the path.
    ~BufferXSignalPath() override {
        if (inBuf_) inBuf_->resetReceiver();
    }
    BufferXSignalPath(const BufferXSignalPath&) = delete;
    BufferXSignalPath& operator=(const BufferXSignalPath&) = delete;

    // "change_process_length": unsigned 64-bit processing length; returns 8 (0 when refused: a length of 0).
    // Every other key is the element's.
    size_t setParam(const std::string& key, const void* value, size_t size) override {
        if (key == "change_process_length") {
            if (!value) return 0;
            uint64_t len;
            std::memcpy(&len, value, sizeof len);
            return setProcessingLength(len) ? sizeof len : 0;
        }
        return filter_->setParam(key, value, size);
    }
    size_t getParam(const std::string& key, void* value) const override { return filter_->getParam(key, value); }
    // Always handed to the element (the buffers have no rate).
    void setSampleRate(uint32_t rate) override {
        sampleRate_ = rate;
        filter_->setSampleRate(rate);
    }
    // The samples per channel of the blocks the element sees; 0 is refused (false).
    bool setProcessingLength(size_t len) {
        if (len == 0) return false;
        return inBuf_->setSpecialParam<uint64_t>("output_size", len) != 0;
    }
    // Makes ahead of the first blocks what blocks of `channels` x `frameLength` at `rate` reaching the path would
    // make there: a path already wired to its input hands it on to the input buffer, both buffers take on their
    // shapes and rings, their frames and the element's are made for the processing length in force, and the
    // silence handed on before the element's first block. What is heard stays as it would have been: a block of
    // that shape takes on the same shapes, in the same order.
    void prepareInput(size_t channels, uint32_t rate, size_t frameLength) {
        if (!inputNodes_.empty() && inBuf_->inputNodes().empty()) inBuf_->addInput(inputNodes_.begin()->second);
        uint64_t processing = 0;
        inBuf_->getParam("output_size", &processing);
        inBuf_->prepareInput(channels, rate, frameLength);
        updateOutBufferX(frameLength);
        element_->prepareBlocks(rate, processing);
        outBuf_->prepareInput(outChNum, rate, processing);
        if (!silent_ || silent_->getSamplingRate() != rate || silent_->getBufferLength() != frameLength)
            silent_ = Frame::create(outChNum, rate, frameLength);
    }

    // The order is always the two buffers; the element runs from inside the first.
    void buildOrder() override {
        order_.clear();
        order_.emplace_back(inBuf_);
        order_.emplace_back(outBuf_);
    }

    std::shared_ptr<T> getElement() const { return element_; }

protected:
    std::shared_ptr<const Frame> process_() override {
        if (beSmoothed_ != isBypassed_) {
            beSmoothed_ = false;
            filter_->setBypassed(false);
        }
        return runBlock();
    }
    // Keeps re-blocking; the element decides what a bypassed block is.
    std::shared_ptr<const Frame> bypass_() override {
        if (beSmoothed_ != isBypassed_) {
            beSmoothed_ = true;
            filter_->setBypassed(true);
        }
        return runBlock();
    }

private:
    std::shared_ptr<const Frame> runBlock() {
        auto incoming = updateBufferX();
        SignalPath::process_();
        // Until the element has produced a block there is nothing to hand on but silence of the expected shape.
        if (!outputBuffer_ || !filter_->outputBuffer()) {
            const size_t rate = incoming ? incoming->getSamplingRate() : sampleRate_;
            const size_t len = incoming ? incoming->getBufferLength() : length;
            if (!silent_ || silent_->getSamplingRate() != rate || silent_->getBufferLength() != len) {
                silent_ = Frame::create(outChNum, rate, len);
            }
            outputBuffer_ = silent_;
        }
        return outputBuffer_;
    }

    // Feeds the incoming frame to the input ring and sizes the output blocks to the incoming length.
    std::shared_ptr<const Frame> updateBufferX() {
        if (inputNodes_.empty()) return nullptr;
        const auto& source = inputNodes_.begin()->second;
        if (inBuf_->inputNodes().empty()) inBuf_->addInput(source);
        inBuf_->acquireBuffer();
        auto incoming = source ? source->outputBuffer() : nullptr;
        if (incoming) updateOutBufferX(incoming->getBufferLength());
        return incoming;
    }
    void updateOutBufferX(size_t incomingLength) {
        outBuf_->setSpecialParam<uint64_t>("output_size", incomingLength);
    }

    std::shared_ptr<filters::BufferX> inBuf_;
    std::shared_ptr<filters::BufferX> outBuf_;
    std::shared_ptr<FilterNode> filter_;
    std::shared_ptr<T> element_;
    std::shared_ptr<Frame> silent_;
    bool beSmoothed_ = false;
};

}  // namespace tolv::basic
