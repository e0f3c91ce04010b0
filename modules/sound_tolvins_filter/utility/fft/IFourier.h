#pragma once
// The FFT interface of the DSP library: a real transform of a length chosen at run time, with spectrum order
// conversion, spectrum products and fast convolution. Spectra in "internal order" are N floats whose layout
// belongs to the implementation; `normalizeOrder` turns one into the full complex spectrum of 2N floats
// (X_0 … X_(N−1), re then im) and `reverseOrder` turns that back. Transforms are unnormalised.
#include <cstddef>
#include <vector>

namespace tolv::util::fft {

class IFourier {
public:
    virtual ~IFourier() = default;

    virtual void setSize(const size_t& size) = 0;
    virtual size_t getSize() const = 0;
    virtual void getRealMagnitudeDb(const std::vector<float>& real_input, std::vector<float>& mag) = 0;
    // Second half (N/2 samples) of the circular convolution of two blocks of N samples.
    virtual void fastConv(const float* x1, const float* x2, float* y) = 0;
    // The same with the second operand given as an internal-order spectrum (from realFFT).
    virtual void fastConvFilterFreq(const float* input, const float* filterFreq, float* y) = 0;
    virtual void realFFT(const float* input, float* output) = 0;
    virtual void iRealFFT(const float* input, float* output) = 0;
    virtual void normalizeOrder(const float* input, float* output) = 0;
    virtual void reverseOrder(const float* input, float* output) = 0;
    // Bin-by-bin complex product of two internal-order spectra, scaled by 1/N.
    virtual void multiplyComplexVector(const float* input, const float* input2, float* output) = 0;
};

}  // namespace tolv::util::fft
