#pragma once
// Subnormal numbers (magnitudes below about 1.2e-38) cost many processors a hundred times the time of a normal
// operation, so a filter tail decaying towards silence can stall an audio callback. Two defences:
//  - ScopedFlushDenormals switches the current thread to flushing subnormals to zero for as long as it lives
//    (FTZ and DAZ in MXCSR on x86-64, FZ in FPCR on aarch64) and puts back exactly the mode it found, so a host
//    thread leaves an engine call in the state it entered it;
//  - flushTiny lets a recursive filter zero its own state long before it could reach the subnormal range, so the
//    filters stay fast when used without the guard.
// On other processors the guard does nothing and only flushTiny protects.
//
// A computation whose result must not depend on the mode (the watermark writer: a marked frame may hold subnormal
// samples beside a loud channel, and the reader computes without the flush) runs under ScopedHostFloatMode, which
// puts back the mode the outermost flush guard of the thread found, for as long as it lives.
#include <cmath>
#include <cstdint>

namespace tolv::simd {

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_M_ARM64)
inline constexpr bool kCanFlushDenormals = true;
#else
inline constexpr bool kCanFlushDenormals = false;
#endif

// The thread's floating-point control register (MXCSR or FPCR; 0 where there is none), to compare modes exactly.
uint64_t floatModeWord();
// True while arithmetic on this thread flushes subnormal results and inputs to zero.
bool denormalsAreFlushed();

class ScopedFlushDenormals {
public:
    ScopedFlushDenormals();
    ~ScopedFlushDenormals();
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    uint64_t saved_;
    bool outermost_;
};

// Inside a ScopedFlushDenormals of the same thread: the mode that guard found (the host's), until destroyed.
// Outside any such guard the thread is in its own mode already and nothing changes.
class ScopedHostFloatMode {
public:
    ScopedHostFloatMode();
    ~ScopedHostFloatMode();
    ScopedHostFloatMode(const ScopedHostFloatMode&) = delete;
    ScopedHostFloatMode& operator=(const ScopedHostFloatMode&) = delete;

private:
    uint64_t saved_;
    bool changed_;
};

// A state value this small is written as 0: 1e-20 lies 400 dB below full scale, far under anything audible and
// far above the subnormal range, so a decaying recursion stops there instead of crawling through subnormals.
inline constexpr float kFlushBelow = 1e-20f;

inline float flushTiny(float v) { return std::fabs(v) < kFlushBelow ? 0.0f : v; }

}  // namespace tolv::simd
