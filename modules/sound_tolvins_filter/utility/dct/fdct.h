#pragma once
// Orthonormal DCT-II of a block of N samples through one real FFT of length N:
//   y_k = c_k · Σ_n x_n·cos(π·(2n+1)·k/(2N)),  c_0 = 1/√N, c_k = √(2/N).
// N may be any length the real FFT accepts (32, 64, 128, 256, 512, 1024 use the library's constant tables;
// other such lengths get tables computed from the same formulas); any other length, or an input shorter than N,
// gives an empty result. The FFT plan and the work vectors are rebuilt only when N changes, so the form that writes
// into a caller's vector allocates nothing per block once that vector has room. One object serves one caller at a
// time.
#include <memory>
#include <vector>

#include "utility/fft/simd_fft.h"

namespace tolv::util::fdct {

class FDct {
public:
    FDct();

    std::vector<float> dctfft(const std::vector<float>& data, unsigned int frameSize);
    // Writes the N coefficients to `out` (coefficient k is bin k); `out` is left empty when refused.
    void dctfft(std::vector<float>& out, const std::vector<float>& data, unsigned int frameSize);

protected:
    // v_i = x_(2i), v_(N/2+i) = x_(N−1−2i).
    std::vector<float> dataReorganize(const std::vector<float>& data, unsigned int frameSize);
    // Element-wise product of the 2N floats of a full spectrum with the table of length N (frameSize = 2N).
    std::vector<float> multiplyDctCoeff(const std::vector<float>& data, unsigned int frameSize);

private:
    bool prepare(unsigned int frameSize);
    void reorganizeInto(const float* data, float* v) const;


    unsigned int frameSize_ = 0;
    std::shared_ptr<tolv::util::fft::SimdFft> mFFT_;
    const float* dctCoeff_ = nullptr;
    std::vector<float> ownCoeff_;  // tables of a length outside the constant set
    std::vector<float> v_, s_, spectrum_;  // work vectors of the current length
};

}  // namespace tolv::util::fdct
