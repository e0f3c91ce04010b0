#pragma once
// The real FFT object of the DSP library (see IFourier.h). Length 1024 after construction; `setSize` takes any
// length of at least 32 (smaller requests become 32) that is a multiple of 32 whose quotient by 32 has no prime
// factor other than 2, 3 and 5, and refuses any other with std::invalid_argument, keeping its previous plan.
// Every array argument may be unaligned. Not thread-safe: one object serves one caller at a time.
#include <cstddef>
#include <vector>

#include "utility/fft/IFourier.h"
#include "utility/fft/fourier_simd.h"

namespace tolv::util::fft {

class SimdFft : public IFourier {
public:
    SimdFft();
    ~SimdFft() override;
    SimdFft(const SimdFft&) = delete;
    SimdFft& operator=(const SimdFft&) = delete;

    // True when setSize(size) would be accepted without rounding (size >= 32).
    static bool isSupportedSize(size_t size);

    void setSize(const size_t& size) override;
    size_t getSize() const override { return size_; }
    // No effect: `mag` is left as it is.
    void getRealMagnitudeDb(const std::vector<float>& real_input, std::vector<float>& mag) override;
    void fastConv(const float* x1, const float* x2, float* y) override;
    void fastConvFilterFreq(const float* input, const float* filterFreq, float* y) override;
    void realFFT(const float* input, float* output) override;
    void iRealFFT(const float* input, float* output) override;
    void normalizeOrder(const float* input, float* output) override;
    void reverseOrder(const float* input, float* output) override;
    void multiplyComplexVector(const float* input, const float* input2, float* output) override;

private:
    struct Resources {
        SFFT_Setup* setup = nullptr;
        float* buff[4] = {nullptr, nullptr, nullptr, nullptr};
    };
    static bool init(size_t n, Resources& r);
    static void finalize(Resources& r);
    void adopt(size_t n, Resources& r);

    size_t size_ = 1024;
    float sizeInv_ = 1.0f / 1024.0f;
    SFFT_Setup* setup_ = nullptr;
    float* tmpBuff1_ = nullptr;
    float* tmpBuff2_ = nullptr;
    float* tmpBuff3_ = nullptr;
    float* work_ = nullptr;  // scratch of the kernel passes
};

}  // namespace tolv::util::fft
