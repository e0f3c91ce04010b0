/*
 * Cuts an excerpt into frames, reads chip streams at many alignments, and finds where each stream
 * peaks against the text's chips. PassReader builds chip readers per frame size and correlators
 * per correlation size the first time each is needed, then reuses them. read() gets the chips of
 * every frame for a run of neighbouring alignments, then correlates each pass's two streams.
 * scoreExcerpt drives an AlignmentSearch with those passes until concludeSearch settles on a
 * score.
 */
#include "scoring/pass_reader.h"

#include <algorithm>

#include "entry/rate_tables.h"
#include "scoring/decode_context.h"

namespace kestrum {

std::optional<TrialShape> trialShape(uint64_t sampleCount, uint64_t channels, uint32_t rate, uint64_t messageLength) {
    TrialShape shape;
    shape.frameSize = getFrameSize(rate);
    // Example: frameSize 256, 2 channels, 5120 samples: stride 512, 5120 >= 1024, so frameCount is
    // 5120 / 256 / 2 - 1 = 9.
    shape.stride = shape.frameSize * channels;
    // With fewer than two frames there is no alignment whose frames all lie inside the samples.
    if (channels == 0 || sampleCount < 2 * shape.stride || messageLength == 0) return std::nullopt;
    // The "- 1" keeps the last frame inside the samples at every alignment.
    shape.frameCount = sampleCount / shape.frameSize / channels - 1;
    shape.correlationSize = DecodeContext::correlationSize(shape.frameCount, messageLength);
    return shape;
}

FrameChipReader& PassReader::chipReader(uint32_t frameSize) {
    // operator[] inserts an empty entry on the first lookup, which is then filled.
    auto& reader = readers_[frameSize];
    if (!reader) reader = std::make_unique<FrameChipReader>(frameSize);
    return *reader;
}

StreamCorrelator& PassReader::correlator(uint64_t size) {
    auto& c = correlators_[size];
    // The correlator keeps reference_, which is why the reference has to outlive this object.
    if (!c) c = std::make_unique<StreamCorrelator>(reference_, size);
    return *c;
}

bool PassReader::read(const float* samples, const TrialShape& shape, uint64_t offset,
                      std::vector<AlignmentPass>& passes, const std::atomic<bool>* cancel) {
    FrameChipReader& reader = chipReader(static_cast<uint32_t>(shape.frameSize));
    const size_t frames = static_cast<size_t>(shape.frameCount);
    for (AlignmentPass& pass : passes) {
        pass.qimSeq.resize(frames);
        pass.svdSeq.resize(frames);
    }
    constexpr size_t kCancelCheck = 64;
    for (size_t i = 0; i < frames; ++i) {
        // Cancellation is checked every 64 frames; on false the passes are only partly filled.
        if (i % kCancelCheck == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
        // Frame i at alignment offset starts at stride * i + offset; pass g + j reads from one
        // sample further per j, matching read()'s frames one sample apart.
        const float* frame = samples + shape.stride * i + offset;
        // At most 128 alignments per call: 300 passes take calls of 128, 128 and 44.
        for (size_t g = 0; g < passes.size(); g += FrameChipReader::kMostFrames) {
            const size_t count = std::min(FrameChipReader::kMostFrames, passes.size() - g);
            float qim[FrameChipReader::kMostFrames], svd[FrameChipReader::kMostFrames];
            reader.read(frame + g, count, qim, svd);
            for (size_t j = 0; j < count; ++j) {
                passes[g + j].qimSeq[i] = qim[j];
                passes[g + j].svdSeq[i] = svd[j];
            }
        }
    }
    StreamCorrelator& c = correlator(shape.correlationSize);
    correlation_.resize(frames);
    for (AlignmentPass& pass : passes) {
        c.correlate(pass.qimSeq.data(), frames, correlation_.data(), frames);
        pass.qimIdx = peakIndex(correlation_, frames);
        // correlation_ is empty only when frames is 0, and the guard keeps the peak lookup from
        // indexing it.
        pass.qimPeak = correlation_.empty() ? 0.0f : correlation_[static_cast<size_t>(pass.qimIdx)];
        c.correlate(pass.svdSeq.data(), frames, correlation_.data(), frames);
        pass.svdIdx = peakIndex(correlation_, frames);
        pass.svdPeak = correlation_.empty() ? 0.0f : correlation_[static_cast<size_t>(pass.svdIdx)];
    }
    return true;
}

float scoreExcerpt(const std::vector<float>& samples, uint64_t channels, uint32_t rate,
                   const std::vector<float>& reference) {
    const auto shape = trialShape(samples.size(), channels, rate, reference.size());
    if (!shape) return 0.0f;
    // A fresh reader per call, so its readers and correlators are not shared between excerpts.
    PassReader reader(reference);
    AlignmentSearch search(shape->frameSize);
    float score = 0.0f;
    do {
        while (!search.done()) {
            // Each turn either lets the search take a pass it supplies itself or reads exactly one
            // alignment at nextOffset, with no cancel flag, so read completes.
            if (search.feedRecomputedPass()) continue;
            std::vector<AlignmentPass> pass(1);
            reader.read(samples.data(), *shape, search.nextOffset(), pass);
            search.feed(std::move(pass.front()));
        }
    } while (!concludeSearch(search, reference, score));
    return score;
}

}  // namespace kestrum
