#pragma once
// The candidate-rate trials of one decode, run on worker threads with the verdict of the sequential order.
//
// Every trial (resampling the excerpt to a rate, then reading one alignment pass after another) is split into
// tasks that the workers take in trial order: the passes of the first unfinished rate first, then, when all of its
// passes are taken, the next rate's. Each rate's alignment search takes the passes in offset order, so it decides
// exactly as a search that reads them one by one. The trials stop as soon as the result is known: the first rate in
// trial order whose score reaches the threshold, with every rate before it below.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "excerpt/resample_excerpt.h"

namespace kestrum {

struct TrialsResult {
    size_t tried = 0;    // rates tried in trial order, the deciding one included
    float score = 0.0f;  // the score of the last rate tried
};

// `samples` (interleaved, `channels` channels at `sourceRate`) and `reference` (the text's chips) are only read.
// `onTrial` is called on the calling thread with each rate, in trial order, when its trial begins in that order.
// Worker threads are created and joined inside the call. Throws what a worker threw (std::bad_alloc ...).
TrialsResult runRateTrials(const std::vector<float>& samples, size_t channels, uint32_t sourceRate,
                           const ExcerptBounds& bounds, const std::vector<uint32_t>& rates,
                           const std::vector<float>& reference, unsigned threads,
                           const std::function<void(uint32_t)>& onTrial);

// The score from which a rate's trial ends the trials.
inline constexpr float kDetectionThreshold = 0.35f;

}  // namespace kestrum
