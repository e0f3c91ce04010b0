#pragma once
// Half-band kernels unrolled per tap count n (1 .. 14).
#include "resampler/halfband_sets.h"

namespace rsmp {

// Upsampler: per step at ring position i, the sample ring[i + n - 1] and the value halfway to the next one.
// Reads ring[i .. i + 2n - 1]; i wraps modulo `ringSize`, the ring's mirror tail makes the reads contiguous.
using HbUpKernel = void (*)(const double* ring, int ringSize, int& pos, int steps, const double* c, double* out);
// Downsampler: per step at i, e[i + n] plus the odd samples around it weighted by the set.
using HbDownKernel = void (*)(const double* even, const double* odd, int ringSize, int& pos, int steps,
                              const double* c, double* out);

HbUpKernel halfbandUpKernel(int taps);
HbDownKernel halfbandDownKernel(int taps);

}  // namespace rsmp
