#pragma once
// Banks of short fractional-delay filters for the interpolator, shared through a process-wide cache.
#include "resampler/aligned_doubles.h"
#include "resampler/critical_section.h"
#include "resampler/std_class_allocator.h"

namespace rsmp {

struct FracBankClass {
    double kaiserBeta;
    double windowPower;
    double reachedAttenuation;  // also the class threshold
};

// The class for an attenuation: the number of thresholds it exceeds strictly, capped at the family's last class.
const FracBankClass& fracBankClass(double attenuation, bool third, int* classIndex = nullptr);

struct FracFilterBank : StdClassAllocator {
    int positionCount = 0;       // rows used: one per phase (rational) or per grid step (continuous)
    int coefficientsPerTap = 1;  // 1 rational, 3 continuous (value, slope, curvature)
    int extraRows = 2;
    double reachedAttenuation = 0;
    bool third = false;
    bool continuous = false;
    int filterLength = 0;        // L, even
    int stride = 0;              // L * coefficientsPerTap
    // Row r: rational, the L taps for the fractional position r / positionCount; continuous, three blocks of L
    // (value, first- and second-order coefficient in the position between rows r and r + 1).
    AlignedDoubles table;
    FracFilterBank* next = nullptr;
    int refCount = 0;

    const double* row(int r) const { return table.data() + static_cast<long>(r) * stride; }
    void build(double kaiserBeta, double windowPower);
};

class FracFilterBankCache {
public:
    static constexpr int kTrimThreshold = 12;

    explicit FracFilterBankCache(CriticalSection& lock) : lock_(lock) {}
    ~FracFilterBankCache();
    FracFilterBankCache(const FracFilterBankCache&) = delete;
    FracFilterBankCache& operator=(const FracFilterBankCache&) = delete;

    // Rational banks are reference-counted and trimmed; continuous banks stay until the cache goes away.
    FracFilterBank* acquire(int positionCount, int coefficientsPerTap, int extraRows, double attenuation, bool third,
                            bool continuous);
    void release(FracFilterBank* bank);

    int rationalCount() const { return rationalCount_; }
    static FracFilterBankCache& shared();

private:
    CriticalSection& lock_;
    FracFilterBank* rational_ = nullptr;
    FracFilterBank* continuous_ = nullptr;
    int rationalCount_ = 0;
};

}  // namespace rsmp
