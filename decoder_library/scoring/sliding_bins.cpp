#include "scoring/sliding_bins.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "resampler/fft_pool.h"
#include "utility/simd/double4.h"

namespace kestrum {
namespace {

// Rounding of the double-precision FFT and of each sliding step, per unit of the largest frame norm met and per
// step (double precision loses some 1e-15 of it per step).
constexpr double kSlidingError = 1e-12;
// Frames with a larger norm (garbage float files) are left to the single-precision transform.
constexpr double kLargestNorm = 1e15;

}  // namespace

SlidingBins::SlidingBins(uint32_t frameSize) : n_(frameSize) {
    int exponent = 0;
    while ((1u << exponent) < 2 * frameSize) ++exponent;
    if ((1u << exponent) != 2 * frameSize || frameSize < 2 * kVectorEnd) {
        throw std::invalid_argument("frame size not a power of two of at least 144");
    }
    fft_ = std::make_unique<rsmp::FftBlock>(exponent);
    input_.allocate(2 * static_cast<size_t>(frameSize));
    const double pi = 3.14159265358979323846;
    const double c = std::sqrt(2.0 / frameSize);
    for (size_t k = kVectorFirst; k < kVectorEnd; ++k) {
        rotRe_[k] = std::cos(pi * static_cast<double>(k) / frameSize);
        rotIm_[k] = std::sin(pi * static_cast<double>(k) / frameSize);
        sign_[k] = k % 2 == 0 ? 1.0 : -1.0;
        // y_k = c Re(e^(-i pi k / 2N) F_k) = c (cos(pi k / 2N) Re F_k + sin(pi k / 2N) Im F_k).
        weightRe_[k] = c * std::cos(pi * static_cast<double>(k) / (2.0 * frameSize));
        weightIm_[k] = c * std::sin(pi * static_cast<double>(k) / (2.0 * frameSize));
    }
}

SlidingBins::~SlidingBins() = default;

void SlidingBins::start(const float* frame) {
    frame_ = frame;
    // F_k of the frame is bin k of the 2N-point transform of the frame followed by N zeros.
    double* x = input_.data();
    energy_ = 0.0;
    nonzero_ = 0;
    for (uint32_t i = 0; i < n_; ++i) {
        x[i] = 2.0 * static_cast<double>(frame[i]);
        energy_ += x[i] * x[i];
        nonzero_ += frame[i] != 0.0f;
    }
    std::fill(x + n_, x + 2 * n_, 0.0);
    fft_->forward(x);  // [X0, X(N), Re X1, Im X1, ...]
    for (size_t k = kVectorFirst; k < kVectorEnd; ++k) {
        fRe_[k] = x[2 * k];
        fIm_[k] = x[2 * k + 1];
    }
    largest_ = std::sqrt(energy_);
    steps_ = 0;
    finishBins();
}

void SlidingBins::step() {
    // F_k(s + 1) = e^(i pi k / N) (F_k(s) - 2 x[s] + (-1)^k 2 x[s + N]).
    using B = tolv::simd::Native4d;
    const double out = 2.0 * static_cast<double>(frame_[0]);
    const double in = 2.0 * static_cast<double>(frame_[n_]);
    const B::V vOut = B::set1(out), vIn = B::set1(in);
    for (size_t k = kVectorFirst; k < kVectorEnd; k += 4) {
        const B::V re = B::add(B::sub(B::loadAligned(fRe_ + k), vOut), B::mul(B::loadAligned(sign_ + k), vIn));
        const B::V im = B::loadAligned(fIm_ + k);
        const B::V cr = B::loadAligned(rotRe_ + k), ci = B::loadAligned(rotIm_ + k);
        B::storeAligned(fRe_ + k, B::sub(B::mul(cr, re), B::mul(ci, im)));
        B::storeAligned(fIm_ + k, B::add(B::mul(cr, im), B::mul(ci, re)));
    }
    energy_ += in * in - out * out;
    nonzero_ += static_cast<size_t>(frame_[n_] != 0.0f) - static_cast<size_t>(frame_[0] != 0.0f);
    ++frame_;
    ++steps_;
    finishBins();
}

void SlidingBins::finishBins() {
    using B = tolv::simd::Native4d;
    for (size_t k = kVectorFirst; k < kVectorEnd; k += 4) {
        B::storeAligned(bins_ + k, B::add(B::mul(B::loadAligned(weightRe_ + k), B::loadAligned(fRe_ + k)),
                                          B::mul(B::loadAligned(weightIm_ + k), B::loadAligned(fIm_ + k))));
    }
    // The running energy drifts by rounding: it is bounded with the largest energy met.
    const double norm = std::sqrt(std::max(0.0, energy_) + 1e-12 * largest_ * largest_);
    largest_ = std::max(largest_, norm);
    if (!(largest_ <= kLargestNorm)) {
        error_ = std::numeric_limits<double>::infinity();
        return;
    }
    error_ = kTransformError * norm +
             kSlidingError * std::sqrt(static_cast<double>(n_)) * largest_ * static_cast<double>(steps_ + 1);
}

}  // namespace kestrum
