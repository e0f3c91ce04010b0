#pragma once
// The limiter's block loops as templates over a vector backend, so every backend can be run and compared. Every
// value that is not finite is read as 0; the results are those of the plain loops, value for value.
#include <cmath>
#include <cstddef>

#include "utility/simd/float4.h"

namespace tolv::filters::kernels {

// The plain reading of one value: itself when finite, 0 otherwise.
inline float finiteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The same for four values: v - v is 0 exactly for a finite v (infinity and NaN give NaN).
template <class B>
typename B::V finiteOrZero(typename B::V v) {
    return B::select(B::equal(B::sub(v, v), B::zero()), v, B::zero());
}

// The smallest and the largest of the first `n` (> 0) values as read. Lanes keep their own extremes and meet at
// the end: the values are those of one pass in order, up to the sign of a zero extreme.
template <class B>
void blockExtremes(const float* in, size_t n, float& smallest, float& largest) {
    size_t i = 0;
    float lo = finiteOrZero(in[0]);
    float hi = lo;
    if (n >= 4) {
        typename B::V vlo = finiteOrZero<B>(B::load(in));
        typename B::V vhi = vlo;
        for (i = 4; i + 4 <= n; i += 4) {
            const typename B::V v = finiteOrZero<B>(B::load(in + i));
            vlo = B::min(vlo, v);
            vhi = B::max(vhi, v);
        }
        lo = B::lane(vlo, 0);
        hi = B::lane(vhi, 0);
        for (int k = 1; k < 4; ++k) {
            lo = B::lane(vlo, k) < lo ? B::lane(vlo, k) : lo;
            hi = B::lane(vhi, k) > hi ? B::lane(vhi, k) : hi;
        }
    }
    for (; i < n; ++i) {
        const float v = finiteOrZero(in[i]);
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    smallest = lo;
    largest = hi;
}

// The first index at which the values as read equal `value`, or n.
inline size_t firstIndexOf(const float* in, size_t n, float value) {
    for (size_t i = 0; i < n; ++i)
        if (finiteOrZero(in[i]) == value) return i;
    return n;
}

// The last index at which the values as read equal `value`, or n.
inline size_t lastIndexOf(const float* in, size_t n, float value) {
    for (size_t i = n; i > 0; --i)
        if (finiteOrZero(in[i - 1]) == value) return i - 1;
    return n;
}

// out[i] = in[i] * gain as read, for i < n; a gain of exactly 1 copies the values as read.
template <class B>
void scaleAsRead(const float* in, float* out, size_t n, float gain) {
    size_t i = 0;
    if (gain == 1.0f) {
        for (; i + 4 <= n; i += 4) B::store(out + i, finiteOrZero<B>(B::load(in + i)));
        for (; i < n; ++i) out[i] = finiteOrZero(in[i]);
        return;
    }
    const typename B::V g = B::set1(gain);
    for (; i + 4 <= n; i += 4) B::store(out + i, B::mul(finiteOrZero<B>(B::load(in + i)), g));
    for (; i < n; ++i) out[i] = finiteOrZero(in[i]) * gain;
}

}  // namespace tolv::filters::kernels
