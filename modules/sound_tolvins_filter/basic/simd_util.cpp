/*
 * Each exported helper forwards to its kernel template instantiated for simd::Native. This fixes
 * the backend in one place while the kernel header stays usable with other backends.
 */
#include "basic/simd_util.h"

#include "basic/simd_util_kernels.h"

namespace tolv::basic {

bool IsAligned(const float* pointer) { return simd::isAligned16(pointer); }

void mixWithSimd(float* output, const float* input, size_t length) {
    kernels::mix<simd::Native>(output, input, length);
}

// Only counts 1 to 4 do anything; any other count returns without touching the output.
void mixSeveralWithSimd(float* output, const float* const* inputs, size_t count, size_t length) {
    kernels::mixSeveral<simd::Native>(output, inputs, count, length);
}

void zeroNonFiniteWithSimd(float* values, size_t length) { kernels::zeroNonFinite<simd::Native>(values, length); }

void mixScaledWithSimd(float* output, const float* input, const float* weights, size_t length) {
    kernels::mixScaled<simd::Native>(output, input, weights, length);
}

void multiplyWithSimd(float* output, const float* input, const float* weights, size_t length) {
    kernels::multiply<simd::Native>(output, input, weights, length);
}

void downmixStereoWithSimd(float* output, const float* input, size_t length) {
    kernels::downmixStereo<simd::Native>(output, input, length);
}

// Per weight, the kernel uses vector stores only for lengths of 8 or more whose block overlaps
// neither input nor weights; otherwise it loops one sample at a time.
void scalarMultipleWithSIMD(float* output, const float* input, const float* weightArr, size_t length,
                            size_t weightLen) {
    kernels::scalarMultiple<simd::Native>(output, input, weightArr, length, weightLen);
}

}  // namespace tolv::basic
