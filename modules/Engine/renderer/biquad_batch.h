#pragma once
// Gathers the biquads that a stage's paths are about to run and runs them ahead eight at a time, side by side in
// vector lanes (each filter then takes its block when its path runs, with the same bits). A group waits until it
// has eight filters of one block length; the last group runs ahead only when it has two or more, a lone filter
// gaining nothing from the lanes.
#include <cstddef>
#include <memory>
#include <utility>

#include "basic/frame.h"
#include "filters/biquad_filter.h"
#include "filters/biquad_lanes.h"
#include "proc/audio_renderer.h"

namespace tavonuma {

class BiquadBatch {
public:
    // `filter` will run next on the samples of `input`.
    void add(tolv::filters::BiQuadFilter& filter, std::shared_ptr<const tolv::basic::Frame> input) {
        if (!input) return;
        if (count_ > 0 && input->getBufferLength() != inputs_[0]->getBufferLength()) run();
        filters_[count_] = &filter;
        inputs_[count_] = std::move(input);
        if (++count_ == kGroup) run();
    }
    // Runs the group left over.
    void finish() {
        if (count_ > 1) run();
        clear();
    }
    ~BiquadBatch() { clear(); }

private:
    void run() {
        tolv::filters::BiQuadFilter::prepareSideBySide(filters_, inputs_, count_);
        clear();
    }
    void clear() {
        for (size_t k = 0; k < count_; ++k) inputs_[k].reset();
        count_ = 0;
    }

    static constexpr size_t kGroup = tolv::filters::kMaxBiquadLanes;

    tolv::filters::BiQuadFilter* filters_[kGroup] = {};
    std::shared_ptr<const tolv::basic::Frame> inputs_[kGroup];
    size_t count_ = 0;
};

// What a path is about to filter: the biquad and the frame it will run on (no biquad: nothing to run ahead).
using RunAhead = std::pair<tolv::filters::BiQuadFilter*, std::shared_ptr<const tolv::basic::Frame>>;

// Runs ahead, eight at a time, the biquad that `pick(path, frame)` names for each path of `paths` (pointers to the
// paths by id, a stage's path table) that is about to run (not bypassed) on one of `frames`.
template <class PathMap, class Pick>
void runAhead(const PathMap& paths, const tolv::proc::FrameMap& frames, Pick pick) {
    BiquadBatch batch;
    for (const auto& [id, frame] : frames) {
        const auto entry = paths.find(id);
        if (entry == paths.end() || entry->second->isBypassed()) continue;
        auto [filter, input] = pick(*entry->second, frame);
        if (filter != nullptr) batch.add(*filter, std::move(input));
    }
    batch.finish();
}

}  // namespace tavonuma
