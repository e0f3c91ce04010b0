#pragma once
// Reads the QIM and the SVD chip of watermark frames straight from the samples, several neighbouring frames at a
// time.
//
// The chips are those of the plain route (the frame doubled, its whole DCT, the two decoders), frame by frame.
// Exact route: the same real FFT passes run on the same reordered samples, but only the coefficients the decoders
// read (bins 9 to 70) are finished from their output, and the SVD chip skips the decomposition where bounds on the
// singular value decide it. Sliding route (long frames, many neighbours): the coefficients come approximately from a
// sliding transform with a bound on their distance from the exact route's values; a frame whose chips are not the
// same for every spectrum within that bound goes the exact route.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <memory>

#include "scoring/sliding_bins.h"
#include "utility/fft/fft_kernel.h"

namespace kestrum {

class FrameChipReader {
public:
    // First and one past the last bin the decoders read.
    static constexpr size_t kFirstBin = SlidingBins::kFirstBin;
    static constexpr size_t kEndBin = SlidingBins::kEndBin;
    // Frames read by one call of read().
    static constexpr size_t kMostFrames = 128;
    // The sliding route serves frames of this length and more, read this many at a time or more.
    static constexpr uint32_t kSlidingFrameSize = 256;
    static constexpr size_t kSlidingRun = 16;

    // frameSize: one of the format's frame lengths (32 .. 1024). Throws std::invalid_argument for another.
    explicit FrameChipReader(uint32_t frameSize);
    ~FrameChipReader();
    FrameChipReader(const FrameChipReader&) = delete;
    FrameChipReader& operator=(const FrameChipReader&) = delete;

    uint32_t frameSize() const { return frameSize_; }
    // The chips of the `count` (at most kMostFrames) frames of frameSize() samples that start at first, first + 1,
    // ... into qim[0 .. count) and svd[0 .. count).
    void read(const float* first, size_t count, float* qim, float* svd);
    // The DCT coefficients of one frame (samples doubled) in bins kFirstBin .. min(kEndBin, frameSize) - 1 of a
    // spectrum of frameSize() values; the other bins of the returned spectrum are 0.
    const float* transform(const float* samples, size_t slot = 0);

private:
    // Frames read together in the exact route.
    static constexpr size_t kBatch = 8;

    // The transform of reordered_, which holds the frame's doubled samples in the DCT's order.
    const float* transformReordered(size_t slot);
    // The exact route for frames first + g of the `count` (at most kBatch) given.
    void readExact(const float* first, const size_t* frames, size_t count, float* qim, float* svd);
    void readSliding(const float* first, size_t count, float* qim, float* svd);

private:

    uint32_t frameSize_;
    const float* coeff_;  // the DCT table of the length: pairs (c cos, -c sin)
    tolv::util::fft::kernel::PlanRecord<float>* plan_ = nullptr;
    float* block_ = nullptr;  // one aligned allocation for the buffers below
    float* reordered_ = nullptr;
    float* z_ = nullptr;      // frameSize floats: re then im of Z
    float* work_ = nullptr;   // frameSize floats
    float* spectra_ = nullptr;  // kBatch spectra of frameSize floats
    // The doubled even and odd samples of the frames read together, forward and backward (frameSize / 2 + kBatch
    // floats each): each frame's reordering is two contiguous pieces of them.
    float* even_ = nullptr;
    float* odd_ = nullptr;
    float* evenBackward_ = nullptr;
    float* oddBackward_ = nullptr;
    // The steps of the real split that produce the FFT bins the decoders' coefficients come from.
    std::vector<size_t> splitSteps_;
    std::unique_ptr<SlidingBins> sliding_;
};

}  // namespace kestrum
