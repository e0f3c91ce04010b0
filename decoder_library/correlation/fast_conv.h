#pragma once
// Circular convolution of two blocks of one fixed length through the real FFT.
#include <cstdint>
#include <memory>
#include <vector>

namespace tolv::util::fft {

class IFourier;

class IConvolution {
public:
    virtual ~IConvolution() = default;
    // out[k] = sum over j of a[j] * b[(k - j) mod N]; a, b and out hold N floats each.
    virtual void filter(const float* a, const float* b, float* out) = 0;
    virtual void setSize(uint64_t n) = 0;
};

// Owns the FFT of the block length.
class FastConv : public IConvolution {
public:
    explicit FastConv(uint64_t n);
    ~FastConv() override;
    FastConv(const FastConv&) = delete;
    FastConv& operator=(const FastConv&) = delete;

    void setSize(uint64_t n) override;
    uint64_t getSize() const { return size_; }

protected:
    uint64_t size_;
    std::unique_ptr<IFourier> fft_;
};

// Convolution in the frequency domain: both blocks transformed, multiplied bin by bin (with the 1/N factor) and
// transformed back. The three work spectra are allocated once per length; filter() allocates nothing.
class TimeFilter : public FastConv {
public:
    explicit TimeFilter(uint64_t n);

    void filter(const float* a, const float* b, float* out) override;
    // New length: the FFT is resized and the work spectra replaced by zero-filled ones of that length.
    void setSize(uint64_t n) override;

private:
    void allocateBuffers();

    std::vector<float> spectrumA_;
    std::vector<float> spectrumB_;
    std::vector<float> product_;
};

}  // namespace tolv::util::fft
