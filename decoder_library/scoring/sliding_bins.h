#pragma once
// The DCT coefficients the chip decoders read (bins 9 to 70), approximately and cheaply, for frames that start one
// sample apart: a double-precision FFT gives them for the first frame, and each later frame's follow from the
// previous frame's by one rotation per bin (a sliding transform).
//
// With each approximation comes a bound on its distance from the coefficient that the decoder's own single-precision
// transform computes for the frame: the rounding of that transform (kTransformError times the frame's norm; its
// normwise error bound is about 75 rounding units, the largest seen is below 4) plus the rounding of the
// approximation itself.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "resampler/aligned_doubles.h"

namespace rsmp {
struct FftBlock;
}

namespace kestrum {

class SlidingBins {
public:
    static constexpr size_t kFirstBin = 9;
    static constexpr size_t kEndBin = 71;
    // Distance allowed between the single-precision transform's coefficient and the exact one, per unit of the
    // doubled frame's Euclidean norm.
    static constexpr double kTransformError = 128.0 / 16777216.0;

    // frameSize: a power of two from 128 to 1024 (the bins read must lie below half of it).
    explicit SlidingBins(uint32_t frameSize);
    ~SlidingBins();
    SlidingBins(const SlidingBins&) = delete;
    SlidingBins& operator=(const SlidingBins&) = delete;

    // The frame of frameSize samples that starts at `frame`.
    void start(const float* frame);
    // On to the frame one sample later; frame[frameSize] (one past the current frame) must be readable.
    void step();

    // Approximate coefficients, indexed by bin (kFirstBin .. min(kEndBin, frameSize) - 1).
    const double* bins() const { return bins_; }
    // The bound on |approximation - single-precision coefficient| for every bin of the current frame; infinite when
    // the frame holds values too large to bound.
    double error() const { return error_; }
    // True when every sample of the current frame is zero (counted exactly).
    bool silent() const { return nonzero_ == 0; }

private:
    void finishBins();

    uint32_t n_;
    const float* frame_ = nullptr;
    std::unique_ptr<rsmp::FftBlock> fft_;  // 2n points
    rsmp::AlignedDoubles input_;           // its 2n values
    // Bins are handled four at a time from kVectorFirst to kVectorEnd (bins 8 and 71 ride along unused).
    static constexpr size_t kVectorFirst = 8;
    static constexpr size_t kVectorEnd = 72;
    // Per bin: e^(i pi k / n), (-1)^k, and the weights of Re and Im of F_k in the coefficient.
    alignas(32) double rotRe_[kVectorEnd] = {};
    alignas(32) double rotIm_[kVectorEnd] = {};
    alignas(32) double sign_[kVectorEnd] = {};
    alignas(32) double weightRe_[kVectorEnd] = {};
    alignas(32) double weightIm_[kVectorEnd] = {};
    // F_k = sum of 2 x[n] e^(-i pi k n / N) over the current frame.
    alignas(32) double fRe_[kVectorEnd] = {};
    alignas(32) double fIm_[kVectorEnd] = {};
    alignas(32) double bins_[kVectorEnd] = {};
    double energy_ = 0.0;     // sum of (2 x)^2 over the current frame
    double largest_ = 0.0;    // the largest frame norm since start(), for the sliding's own rounding
    size_t steps_ = 0;
    size_t nonzero_ = 0;      // samples of the current frame that are not zero
    double error_ = 0.0;
};

}  // namespace kestrum
