#pragma once
// Pooled double-precision real FFT work objects: one plan and one work buffer per power-of-two size, shared by
// every filter design and block convolver of the process.
#include "resampler/aligned_doubles.h"
#include "resampler/critical_section.h"
#include "resampler/std_class_allocator.h"

struct SFFT_DoubleSetup;

namespace rsmp {

struct FftBlock : StdClassAllocator {
    int exponent = 0;
    int size = 0;         // N = 2^exponent
    double invSize = 0;   // 1 / N
    SFFT_DoubleSetup* plan = nullptr;
    AlignedDoubles work;  // N doubles of scratch for the transform
    FftBlock* next = nullptr;

    explicit FftBlock(int exponent);
    ~FftBlock();
    FftBlock(const FftBlock&) = delete;
    FftBlock& operator=(const FftBlock&) = delete;

    // In place, spectrum in canonical order: [X0, X(N/2), Re X1, Im X1, ...]. Unnormalised both ways.
    void forward(double* data);
    void backward(double* data);
};

class FftPool {
public:
    static constexpr int kExponents = 31;
    // The smallest size the real transform supports.
    static constexpr int kMinExponent = 5;

    explicit FftPool(CriticalSection& lock) : lock_(lock) {}
    ~FftPool();
    FftPool(const FftPool&) = delete;
    FftPool& operator=(const FftPool&) = delete;

    // A work object of size 2^exponent (kMinExponent .. 30), from the pool or newly made.
    FftBlock* acquire(int exponent);
    void release(FftBlock* block);

    static FftPool& shared();

private:
    CriticalSection& lock_;
    FftBlock* stacks_[kExponents] = {};
};

}  // namespace rsmp
