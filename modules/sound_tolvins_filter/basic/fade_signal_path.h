#pragma once
// Wraps one filter node T and a fader behind it. Whenever the filter is switched on or off (the path's bypass flag
// changes, or T starts or stops asking to be bypassed) the path runs exactly one transition block in which the
// filter runs and its output passes through the fader, so its contribution ramps in or out over that block.
// Outside transition blocks the fader is not in the processing order. The fade direction is the owner's to set
// ("in_out"); the path never sets it.
#include <cstdint>
#include <memory>
#include <string>

#include "basic/signal_path.h"
#include "filters/fader.h"

namespace tolv::basic {

template <typename T>
class FadeSignalPath : public SignalPath {
public:
    explicit FadeSignalPath(const std::string& name) : SignalPath(name) {
        filter_ = std::make_shared<T>(name + "_filter");
        fader_ = std::make_shared<filters::Fader>("fader");
        filter_->connect(fader_);
        addFilter(filter_);
        addLast(fader_);
    }
    ~FadeSignalPath() override = default;  // releases the fader, then the filter, then the path
    FadeSignalPath(const FadeSignalPath&) = delete;
    FadeSignalPath& operator=(const FadeSignalPath&) = delete;

    // "in_out" is the fader's; every other key is the filter's. Returns the callee's byte count.
    size_t setParam(const std::string& key, const void* value, size_t size) override {
        if (key == "in_out") return fader_->setParam(key, value, size);
        return filter_->setParam(key, value, size);
    }
    // Always answered by the filter.
    size_t getParam(const std::string& key, void* value) const override { return filter_->getParam(key, value); }
    // On a change, to the filter only; the fader has no rate.
    void setSampleRate(uint32_t rate) override {
        if (rate == sampleRate_) return;
        sampleRate_ = rate;
        filter_->setSampleRate(rate);
    }
    bool canBypass() const override { return filter_->canBypass(); }
    // The container's order; the path's first input feeds the filter.
    void buildOrder() override {
        Container::buildOrder();
        if (!order_.empty() && !inputNodes_.empty()) filter_->addInput(inputNodes_.begin()->second);
    }

    // The order with the fader in it and the fader's frames are made here: the first fade, in or out, then
    // allocates nothing. The fader is taken to see mono blocks, as the wrapped filter makes them. A path already
    // wired to its input hands that input on to the filter now, as its first run would, so that the filter can
    // make ready what reads it.
    void prepareBlocks(uint32_t rate, size_t length) override {
        // The walk also meets the inputs of the two nodes.
        reserveOrder(4);
        if (!inputNodes_.empty()) buildOrder();
        filter_->prepareBlocks(rate, length);
        fader_->prepareBlocks(rate, length);
    }

    // When false the filter stays bypassed and is never faded.
    void setEnable(bool enable) { enable_ = enable; }

protected:
    // The filter is wanted active.
    std::shared_ptr<const Frame> process_() override {
        if (!enable_) return run(true, filter_);
        if (stateChanged()) {
            beFaded_ = true;
            return run(false, fader_);
        }
        return run(false, filter_);
    }
    // The filter is wanted inactive.
    std::shared_ptr<const Frame> bypass_() override {
        if (enable_ && stateChanged()) {
            beFaded_ = false;
            return run(false, fader_);
        }
        return run(true, filter_);
    }

private:
    bool stateChanged() const { return isBypassed_ ? beFaded_ : filter_->canBypass() == beFaded_; }

    // A transition block runs the filter and the fader; otherwise the filter alone, bypassed or not.
    std::shared_ptr<const Frame> run(bool filterBypassed, const std::shared_ptr<FilterNode>& last) {
        filter_->setBypassed(filterBypassed);
        fader_->setBypassed(last != fader_);
        setLast(last);
        buildOrder();
        return runOrder();
    }

    std::shared_ptr<FilterNode> filter_;
    std::shared_ptr<FilterNode> fader_;
    bool enable_ = true;
    bool beFaded_ = false;
};

}  // namespace tolv::basic
