#pragma once
// Designed low-pass filters, shared read-only by the block convolvers through a process-wide cache.
#include <vector>

#include "resampler/aligned_doubles.h"
#include "resampler/critical_section.h"
#include "resampler/std_class_allocator.h"

namespace rsmp {

class FftPool;

struct FirFilter : StdClassAllocator {
    // Key.
    double normFreq = 0;        // cut-off as a fraction of the Nyquist frequency of the filter's rate
    double transitionBand = 0;  // percent
    double attenuation = 0;     // dB
    int phaseMode = 0;          // 0 linear phase, otherwise minimum phase
    double gain = 1;
    // Cache bookkeeping.
    int refCount = 0;
    // Design.
    bool linearPhase = true;
    int latency = 0;              // samples
    double fractionalLatency = 0;
    int kernelLength = 0;         // odd
    int blockBits = 0;            // FFT length N = 2 << blockBits
    // Spectrum of N points in canonical order, scaled by gain / (N * tap sum). For a linear-phase filter every
    // imaginary slot holds a copy of its real slot, so filtering is an element-wise product.
    AlignedDoubles spectrum;
    FirFilter* next = nullptr;

    int fftLength() const { return 2 << blockBits; }
    bool matches(double f, double tb, double att, int phase, double g) const {
        return normFreq == f && transitionBand == tb && attenuation == att && phaseMode == phase && gain == g;
    }
    // Designs the kernel and its spectrum from the key. Throws std::invalid_argument for requests outside the
    // design's range.
    void build(FftPool& pool);
};

struct FirDesign;
// The linear-phase taps of a request with the calibration table applied (what FirFilter::build starts from).
std::vector<double> designFirTaps(double normFreq, double transitionBand, double attenuation,
                                  FirDesign* designOut = nullptr);

// Replaces the L taps by the minimum-phase kernel of the same magnitude response (folded real cepstrum on an FFT
// of at least lengthFactor * L points); returns its group delay at DC through groupDelayOut.
void makeMinimumPhase(double* kernel, int length, int lengthFactor, double* groupDelayOut, FftPool& pool);

class FirFilterCache {
public:
    static constexpr int kTrimThreshold = 96;

    FirFilterCache(CriticalSection& lock, FftPool& pool) : lock_(lock), pool_(pool) {}
    ~FirFilterCache();
    FirFilterCache(const FirFilterCache&) = delete;
    FirFilterCache& operator=(const FirFilterCache&) = delete;

    // A filter with the given key and its reference count raised by one; designed on a miss.
    FirFilter* acquire(double normFreq, double transitionBand, double attenuation, int phaseMode, double gain);
    void release(FirFilter* filter);

    int entryCount() const { return count_; }
    static FirFilterCache& shared();

private:
    CriticalSection& lock_;
    FftPool& pool_;
    FirFilter* head_ = nullptr;
    int count_ = 0;
};

}  // namespace rsmp
