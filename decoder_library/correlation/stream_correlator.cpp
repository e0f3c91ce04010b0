/*
 * Keeps, per reference, the spectra of the reversed mean-free reference and of a window of nR
 * ones, and the reference energy. Each sequence is then centred, squared and run through
 * normalizedCrossCorrelation's three convolutions against those spectra. All ten work arrays are
 * slices of one aligned block that every correlate call reuses.
 */
#include "correlation/stream_correlator.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "correlation/normalized_cross_correlation.h"

namespace kestrum {
namespace {

constexpr size_t kBuffers = 10;

// The mean of the values, accumulated in order in single precision.
float meanOf(const float* v, size_t n) {
    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) sum += v[i];
    return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

}  // namespace

StreamCorrelator::StreamCorrelator(const std::vector<float>& reference, uint64_t N)
    : n_(static_cast<size_t>(N)), refLength_(reference.size()) {
    if (refLength_ == 0 || refLength_ > n_ || !isCorrelationSize(N)) {
        throw std::invalid_argument("reference and correlation size do not fit");
    }
    fft_.setSize(n_);
    // One allocation for ten slices of N floats. The walk below hands them out in the order of the
    // list.
    block_ = static_cast<float*>(::sfft_aligned_malloc(kBuffers * n_ * sizeof(float)));
    if (block_ == nullptr) throw std::bad_alloc();
    float* p = block_;
    for (float** b : {&reversedSpectrum_, &windowSpectrum_, &centred_, &squares_, &spectrumA_, &spectrumB_, &product_,
                      &c_, &s2_, &s1_}) {
        *b = p;
        p += n_;
    }
    // The reversed, mean-free reference and the window of nR ones, both zero-padded to N.
    const float mean = meanOf(reference.data(), refLength_);
    // centred_ and squares_ serve here as scratch space for the reversed reference and the window.
    // Only the spectra built from them are kept.
    std::fill(centred_, centred_ + n_, 0.0f);
    std::fill(squares_, squares_ + n_, 0.0f);
    for (size_t i = 0; i < refLength_; ++i) {
        const float r = reference[i] - mean;
        // Index nR - 1 - i reverses the reference within its first nR slots, matching std::reverse
        // in normalizedCrossCorrelation.
        centred_[refLength_ - 1 - i] = r;
        energy_ += r * r;
        squares_[i] = 1.0f;
    }
    fft_.realFFT(centred_, reversedSpectrum_);
    fft_.realFFT(squares_, windowSpectrum_);
}

StreamCorrelator::~StreamCorrelator() { ::sfft_aligned_free(block_); }

void StreamCorrelator::correlate(const float* sequence, size_t length, float* out, size_t count) {
    length = std::min(length, n_);
    count = std::min(count, n_);
    const float mean = meanOf(sequence, length);
    for (size_t i = 0; i < length; ++i) {
        centred_[i] = sequence[i] - mean;
        squares_[i] = centred_[i] * centred_[i];
    }
    // The tail is cleared on every call because the last sequence, or the constructor's scratch
    // values, may still be there.
    std::fill(centred_ + length, centred_ + n_, 0.0f);
    std::fill(squares_ + length, squares_ + n_, 0.0f);

    // The three convolutions of normalizedCrossCorrelation, each product formed in the same operand order.
    fft_.realFFT(centred_, spectrumA_);
    fft_.multiplyComplexVector(spectrumA_, reversedSpectrum_, product_);
    fft_.iRealFFT(product_, c_);
    fft_.realFFT(squares_, spectrumB_);
    fft_.multiplyComplexVector(spectrumB_, windowSpectrum_, product_);
    fft_.iRealFFT(product_, s2_);
    // spectrumA_ still holds the centred sequence's spectrum, so the third convolution needs no
    // third forward transform.
    fft_.multiplyComplexVector(spectrumA_, windowSpectrum_, product_);
    fft_.iRealFFT(product_, s1_);

    const float windowCount = static_cast<float>(refLength_);
    for (size_t k = 0; k < count; ++k) {
        const float variance = s2_[k] - s1_[k] * s1_[k] / windowCount;
        const float p = variance * energy_;
        out[k] = p == 0.0f ? 0.0f : c_[k] / std::sqrt(p);
    }
}

}  // namespace kestrum
