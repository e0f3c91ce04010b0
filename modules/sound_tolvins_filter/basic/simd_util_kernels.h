#pragma once
// The mixing helpers as templates over a vector backend, so every backend can be run and compared.
#include <cstddef>
#include <cstdint>

#include "utility/simd/float4.h"

namespace tolv::basic::kernels {

template <class B>
void mix(float* output, const float* input, size_t length) {
    const size_t groups = length / 4;
    const bool outAligned = simd::isAligned16(output);
    const bool inAligned = simd::isAligned16(input);
    size_t i = 0;
    // The four loops differ only in the load/store instructions they may use; they compute the same sums.
    if (outAligned && inAligned) {
        for (size_t g = 0; g < groups; ++g, i += 4)
            B::storeAligned(output + i, B::add(B::loadAligned(output + i), B::loadAligned(input + i)));
    } else if (inAligned) {
        for (size_t g = 0; g < groups; ++g, i += 4)
            B::store(output + i, B::add(B::load(output + i), B::loadAligned(input + i)));
    } else if (outAligned) {
        for (size_t g = 0; g < groups; ++g, i += 4)
            B::storeAligned(output + i, B::add(B::loadAligned(output + i), B::load(input + i)));
    } else {
        for (size_t g = 0; g < groups; ++g, i += 4)
            B::store(output + i, B::add(B::load(output + i), B::load(input + i)));
    }
    for (; i < length; ++i) output[i] = output[i] + input[i];
}

// output[i] += inputs[0][i], then += inputs[1][i], ... for the first `count` inputs (1 to 4), i < length: the
// sums of `count` calls of mix() in input order, each sample's additions in that same order, with one pass over
// the output instead of `count`.
template <class B>
void mixSeveral(float* output, const float* const* inputs, size_t count, size_t length) {
    const float* a = inputs[0];
    const float* b = count > 1 ? inputs[1] : nullptr;
    const float* c = count > 2 ? inputs[2] : nullptr;
    const float* d = count > 3 ? inputs[3] : nullptr;
    size_t i = 0;
    switch (count) {
        case 1:
            mix<B>(output, a, length);
            return;
        case 2:
            for (; i + 4 <= length; i += 4)
                B::store(output + i, B::add(B::add(B::load(output + i), B::load(a + i)), B::load(b + i)));
            for (; i < length; ++i) output[i] = (output[i] + a[i]) + b[i];
            return;
        case 3:
            for (; i + 4 <= length; i += 4) {
                const auto s = B::add(B::add(B::load(output + i), B::load(a + i)), B::load(b + i));
                B::store(output + i, B::add(s, B::load(c + i)));
            }
            for (; i < length; ++i) output[i] = ((output[i] + a[i]) + b[i]) + c[i];
            return;
        case 4:
            for (; i + 4 <= length; i += 4) {
                const auto s = B::add(B::add(B::load(output + i), B::load(a + i)), B::load(b + i));
                B::store(output + i, B::add(B::add(s, B::load(c + i)), B::load(d + i)));
            }
            for (; i < length; ++i) output[i] = (((output[i] + a[i]) + b[i]) + c[i]) + d[i];
            return;
        default:
            return;
    }
}

// values[i] = 0 (+0) where values[i] is infinite or not a number, for i < length; finite values stay as they are.
// v - v is 0 exactly for a finite v, NaN otherwise.
template <class B>
void zeroNonFinite(float* values, size_t length) {
    size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        const auto v = B::load(values + i);
        B::store(values + i, B::select(B::equal(B::sub(v, v), B::zero()), v, B::zero()));
    }
    for (; i < length; ++i) {
        if (!(values[i] - values[i] == 0.0f)) values[i] = 0.0f;
    }
}

template <class B>
void mixScaled(float* output, const float* input, const float* weights, size_t length) {
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
        B::store(output + i, B::add(B::load(output + i), B::mul(B::load(input + i), B::load(weights + i))));
    for (; i < length; ++i) output[i] = output[i] + input[i] * weights[i];
}

template <class B>
void multiply(float* output, const float* input, const float* weights, size_t length) {
    size_t i = 0;
    for (; i + 4 <= length; i += 4) B::store(output + i, B::mul(B::load(input + i), B::load(weights + i)));
    for (; i < length; ++i) output[i] = input[i] * weights[i];
}

template <class B>
void downmixStereo(float* output, const float* input, size_t length) {
    if (length == 0) return;
    const auto half = B::set1(0.5f);
    const size_t groups = length / 4;
    size_t i = 0;
    if (simd::isAligned16(output)) {
        for (size_t g = 0; g < groups; ++g, i += 4) {
            typename B::V left, right;
            B::loadDeinterleave2(input + 2 * i, left, right);
            B::storeAligned(output + i, B::mul(B::add(left, right), half));
        }
    } else {
        for (size_t g = 0; g < groups; ++g, i += 4) {
            typename B::V left, right;
            B::loadDeinterleave2(input + 2 * i, left, right);
            B::store(output + i, B::mul(B::add(left, right), half));
        }
    }
    for (; i < length; ++i) output[i] = (input[2 * i] + input[2 * i + 1]) * 0.5f;
}

inline bool rangesOverlap(const float* a, size_t aLen, const float* b, size_t bLen) {
    // Compared as integers: the buffers may belong to unrelated arrays.
    const auto a0 = reinterpret_cast<std::uintptr_t>(a);
    const auto b0 = reinterpret_cast<std::uintptr_t>(b);
    return a0 < b0 + bLen * sizeof(float) && b0 < a0 + aLen * sizeof(float);
}

template <class B>
void scalarMultiple(float* output, const float* input, const float* weightArr, size_t length, size_t weightLen) {
    if (length == 0 || weightLen == 0) return;
    for (size_t k = 0; k < weightLen; ++k) {
        float* block = output + k * length;
        const float w = weightArr[k];
        const bool vector = length >= 8 && !rangesOverlap(block, length, input, length) &&
                            !rangesOverlap(block, length, weightArr, weightLen);
        size_t i = 0;
        if (vector) {
            const auto wv = B::set1(w);
            const size_t end = length - length % 8;
            for (; i < end; i += 8) {
                B::store(block + i, B::mul(B::load(input + i), wv));
                B::store(block + i + 4, B::mul(B::load(input + i + 4), wv));
            }
        }
        for (; i < length; ++i) block[i] = input[i] * weightArr[k];
    }
}

}  // namespace tolv::basic::kernels
