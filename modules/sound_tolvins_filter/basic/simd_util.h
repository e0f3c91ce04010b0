#pragma once
// Mixing helpers for the innermost sample loops, four floats at a time. Results are bit-identical to the plain
// single-precision formulas whatever the backend or the alignment of the buffers.
#include <cstddef>

namespace tolv::basic {

// True when the address is a multiple of 16 bytes.
bool IsAligned(const float* pointer);
// output[i] += input[i] for i < length.
void mixWithSimd(float* output, const float* input, size_t length);
// output[i] += inputs[0][i], += inputs[1][i], ... for the first `count` (1 to 4) inputs and i < length: the same
// bits as mixWithSimd called once per input in that order, in one pass over the output.
void mixSeveralWithSimd(float* output, const float* const* inputs, size_t count, size_t length);
// values[i] = 0 where values[i] is infinite or not a number, for i < length; finite values are kept.
void zeroNonFiniteWithSimd(float* values, size_t length);
// output[i] += input[i] * weights[i] for i < length.
void mixScaledWithSimd(float* output, const float* input, const float* weights, size_t length);
// output[i] = input[i] * weights[i] for i < length.
void multiplyWithSimd(float* output, const float* input, const float* weights, size_t length);
// output[i] = (input[2i] + input[2i + 1]) * 0.5 for i < length; input holds `length` left/right pairs.
void downmixStereoWithSimd(float* output, const float* input, size_t length);
// output[k * length + i] = input[i] * weightArr[k] for k < weightLen, i < length: one block per weight.
void scalarMultipleWithSIMD(float* output, const float* input, const float* weightArr, size_t length,
                            size_t weightLen);

}  // namespace tolv::basic
