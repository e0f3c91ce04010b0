/*
 * Unrolled half-band kernels, one instantiation per tap count, collected into function-pointer
 * tables that the two lookups index by taps − 1.
 */
#include "resampler/halfband_kernels.h"

#include <cassert>

namespace rsmp {
namespace {

template <int N>
void upKernel(const double* ring, int ringSize, int& pos, int steps, const double* c, double* out) {
    int i = pos;
    for (int s = 0; s < steps; ++s) {
        const double* x = ring + i + N - 1;  // x[0] is the current sample, x[1] the next
        double acc = 0.0;
        // The taps are symmetric pairs around the midpoint between x[0] and x[1]. With N = 2 at i
        // = 0, acc = c0·(ring[1] + ring[2]) + c1·(ring[0] + ring[3]).
        for (int j = 0; j < N; ++j) acc += c[j] * (x[-j] + x[1 + j]);
        // Each step writes two outputs, the sample passed through and then the interpolated one,
        // so out needs 2·steps slots.
        out[2 * s] = x[0];
        out[2 * s + 1] = acc;
        if (++i == ringSize) i = 0;
    }
    pos = i;
}

template <int N>
void downKernel(const double* even, const double* odd, int ringSize, int& pos, int steps, const double* c,
                double* out) {
    int i = pos;
    for (int s = 0; s < steps; ++s) {
        const double* o = odd + i + N;  // o[-1 - j] and o[j] sit at odd distances 2j + 1 from the centre
        double acc = 0.0;
        for (int j = 0; j < N; ++j) acc += c[j] * (o[-1 - j] + o[j]);
        // The centre even sample enters unweighted, and each step yields one output.
        out[s] = even[i + N] + acc;
        if (++i == ringSize) i = 0;
    }
    pos = i;
}

template <int... Ns>
struct KernelTables {
    static constexpr HbUpKernel up[] = {upKernel<Ns>...};
    static constexpr HbDownKernel down[] = {downKernel<Ns>...};
};
using Tables = KernelTables<1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14>;

}  // namespace

HbUpKernel halfbandUpKernel(int taps) {
    assert(taps >= 1 && taps <= kMaxHalfbandTaps);
    return Tables::up[taps - 1];
}

HbDownKernel halfbandDownKernel(int taps) {
    assert(taps >= 1 && taps <= kMaxHalfbandTaps);
    return Tables::down[taps - 1];
}

}  // namespace rsmp
