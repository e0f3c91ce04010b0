/*
 * Gives the owned FFT its block length and, in TimeFilter, keeps three work spectra of that same
 * length. filter() transforms both blocks, multiplies them bin by bin and transforms back. A
 * length change goes through setSize, so the transform and the spectra are always resized
 * together.
 */
#include "correlation/fast_conv.h"

#include "utility/fft/simd_fft.h"

namespace tolv::util::fft {

FastConv::FastConv(uint64_t n) : size_(n), fft_(std::make_unique<SimdFft>()) {
    const size_t size = static_cast<size_t>(n);
    fft_->setSize(size);
}

FastConv::~FastConv() = default;

void FastConv::setSize(uint64_t n) {
    size_ = n;
    const size_t size = static_cast<size_t>(n);
    fft_->setSize(size);
}

TimeFilter::TimeFilter(uint64_t n) : FastConv(n) { allocateBuffers(); }

void TimeFilter::setSize(uint64_t n) {
    FastConv::setSize(n);
    allocateBuffers();
}

void TimeFilter::allocateBuffers() {
    spectrumA_.assign(static_cast<size_t>(size_), 0.0f);
    spectrumB_.assign(static_cast<size_t>(size_), 0.0f);
    product_.assign(static_cast<size_t>(size_), 0.0f);
}

// The inputs are only read. The two spectra stay separate because the product needs both of them
// at once.
void TimeFilter::filter(const float* a, const float* b, float* out) {
    fft_->realFFT(a, spectrumA_.data());
    fft_->realFFT(b, spectrumB_.data());
    fft_->multiplyComplexVector(spectrumA_.data(), spectrumB_.data(), product_.data());
    fft_->iRealFFT(product_.data(), out);
}

}  // namespace tolv::util::fft
