#pragma once
// One alignment pass of the scoring: the QIM and SVD chip of every frame of a mono excerpt at one alignment, and
// where each chip stream correlates best with the text's chips.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "correlation/stream_correlator.h"
#include "scoring/alignment_search.h"
#include "scoring/frame_chips.h"

namespace kestrum {

// How an excerpt is cut into frames for the scoring.
struct TrialShape {
    uint64_t frameSize = 0;         // fs: samples per frame
    uint64_t frameCount = 0;        // nFrames: frames read per alignment
    uint64_t correlationSize = 0;   // N
    uint64_t stride = 0;            // samples from one frame's start to the next (fs x channels)
};

// The shape for `sampleCount` samples of `channels` channels at `rate`, a message of `messageLength` chips; empty
// when there is nothing to score (fewer than two frames, or no message), which scores 0.
std::optional<TrialShape> trialShape(uint64_t sampleCount, uint64_t channels, uint32_t rate, uint64_t messageLength);

// The tools of one thread: a chip reader per frame length and a correlator per correlation size, kept for every
// pass that thread reads. `reference` (the text's chips) must outlive the object.
class PassReader {
public:
    explicit PassReader(const std::vector<float>& reference) : reference_(reference) {}

    // The passes at alignments offset, offset + 1, ... (one per element of `passes`), read frame by frame across
    // them, so that the samples of neighbouring alignments are read while they are at hand. False (passes
    // incomplete) once `cancel` is set.
    bool read(const float* samples, const TrialShape& shape, uint64_t offset, std::vector<AlignmentPass>& passes,
              const std::atomic<bool>* cancel = nullptr);

private:
    FrameChipReader& chipReader(uint32_t frameSize);
    StreamCorrelator& correlator(uint64_t size);

    const std::vector<float>& reference_;
    std::map<uint32_t, std::unique_ptr<FrameChipReader>> readers_;
    std::map<uint64_t, std::unique_ptr<StreamCorrelator>> correlators_;
    std::vector<float> correlation_;
};

// The whole scoring of one excerpt (mono samples at `rate`) on the calling thread.
float scoreExcerpt(const std::vector<float>& samples, uint64_t channels, uint32_t rate,
                   const std::vector<float>& reference);

}  // namespace kestrum
