#pragma once
// Orthonormal DCT-III, the exact inverse of FDct:  x_n = Σ_k c_k·y_k·cos(π·(2n+1)·k/(2N)).
// The same lengths as FDct; any other length, or an input shorter than N, gives an empty result. The work vectors
// are rebuilt only when N changes, so the form that writes into a caller's vector allocates nothing per block once
// that vector has room.
#include <memory>
#include <vector>

#include "utility/fft/simd_fft.h"

namespace tolv::util::idct {

class IDct {
public:
    IDct();

    std::vector<float> idctfft(const std::vector<float>& data, unsigned int frameSize);
    // Writes the N samples to `out`; `out` is left empty when refused.
    void idctfft(std::vector<float>& out, const std::vector<float>& data, unsigned int frameSize);

protected:
    // W_k = c_k·y_k·e^(+iθ_k) made Hermitian: 2N floats, complex values Z_0 … Z_(N−1).
    std::vector<float> multiplyIDctCoeff(const std::vector<float>& data, unsigned int frameSize);
    // x_(2i) = v_i, x_(2i+1) = v_(N−1−i).
    std::vector<float> reverseDataReorganize(const std::vector<float>& data, unsigned int frameSize);

private:
    bool prepare(unsigned int frameSize);
    void hermitianInto(const float* data, float* z) const;

    unsigned int frameSize_ = 0;
    std::shared_ptr<tolv::util::fft::SimdFft> mFFT_;
    const float* idctCoeffReal_ = nullptr;
    const float* idctCoeffImag_ = nullptr;
    std::vector<float> ownReal_, ownImag_;  // tables of a length outside the constant set
    std::vector<float> z_, s_, v_;           // work vectors of the current length
};

}  // namespace tolv::util::idct
