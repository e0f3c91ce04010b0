#pragma once
// normalizedCrossCorrelation of many sequences with one reference at one block length, bit for bit, with the
// reference's share of the work done once: the spectra of the reversed reference and of the window, and the
// reference's energy, are kept, so each sequence costs two forward and three inverse transforms instead of six and
// three. One object serves one thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "utility/fft/simd_fft.h"

namespace kestrum {

class StreamCorrelator {
public:
    // reference: at least one value, at most N; N: a correlation size (see isCorrelationSize). Throws
    // std::invalid_argument otherwise.
    StreamCorrelator(const std::vector<float>& reference, uint64_t N);
    ~StreamCorrelator();
    StreamCorrelator(const StreamCorrelator&) = delete;
    StreamCorrelator& operator=(const StreamCorrelator&) = delete;

    uint64_t size() const { return n_; }
    // Values 0 .. count - 1 of normalizedCrossCorrelation(sequence, reference, N) into out; the sequence holds at
    // most N values and count is at most N.
    void correlate(const float* sequence, size_t length, float* out, size_t count);

private:
    size_t n_;
    size_t refLength_;
    float energy_ = 0.0f;
    tolv::util::fft::SimdFft fft_;
    // N floats each, 64-byte aligned, in one block.
    float* block_ = nullptr;
    float* reversedSpectrum_;
    float* windowSpectrum_;
    float* centred_;
    float* squares_;
    float* spectrumA_;
    float* spectrumB_;
    float* product_;
    float* c_;
    float* s2_;
    float* s1_;
};

}  // namespace kestrum
