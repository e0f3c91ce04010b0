#pragma once
/* Double-precision FFT kernel with C linkage, the same scheme as the single-precision one
 * (utility/fft/fourier_simd.h) on vectors of four doubles: real plans for N a multiple of 32 whose N/32 has no
 * prime factor other than 2, 3 and 5, complex plans for N a multiple of 16 with the same factors; any other size
 * gives no plan.
 *
 * Spectrum orders. Canonical (real plan): X_0, X_(N/2), Re X_1, Im X_1, …, Re X_(N/2−1), Im X_(N/2−1); canonical
 * (complex plan): X_0 … X_(N−1) interleaved (re, im). Internal: the same values planar, all real parts then all
 * imaginary parts (for a real plan X_0 is the first real slot, X_(N/2) the first imaginary slot). Transforms are
 * unnormalised: backward after forward gives N times the input. Buffers need no alignment; 64-byte-aligned
 * buffers are fastest. */
#include <stdint.h>
#include <stdio.h>

#include "utility/fft/sfft_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SFFT_DoubleSetup SFFT_DoubleSetup;

SFFT_EXPORT SFFT_DoubleSetup* sfft_double_new_setup(int N, sfft_transform_t transform);
SFFT_EXPORT void sfft_double_destroy_setup(SFFT_DoubleSetup* setup);
/* `work` holds N doubles (2N for a complex plan) or is null (scratch from the stack, or the heap for large
 * sizes); input may equal output. */
SFFT_EXPORT void sfft_double_transform(SFFT_DoubleSetup* setup, const double* input, double* output, double* work,
                                       sfft_direction_t direction);
SFFT_EXPORT void sfft_double_transform_ordered(SFFT_DoubleSetup* setup, const double* input, double* output,
                                               double* work, sfft_direction_t direction);
/* SFFT_FORWARD: internal to canonical; SFFT_BACKWARD: canonical to internal; in and out distinct. */
SFFT_EXPORT void sfft_double_zreorder(SFFT_DoubleSetup* setup, const double* input, double* output,
                                      sfft_direction_t direction);
/* ab += a·b·scaling, and ab = a·b·scaling, bin by bin in internal order (X_0, X_(N/2) of a real plan as reals). */
SFFT_EXPORT void sfft_double_zconvolve_accumulate(SFFT_DoubleSetup* setup, const double* a, const double* b,
                                                  double* ab, double scaling);
SFFT_EXPORT void sfft_double_zconvolve(SFFT_DoubleSetup* setup, const double* a, const double* b, double* ab,
                                       double scaling);
SFFT_EXPORT void* sfft_double_aligned_malloc(size_t nb_bytes);
SFFT_EXPORT void sfft_double_aligned_free(void* p);
SFFT_EXPORT int sfft_double_simd_size(void);
SFFT_EXPORT const char* sfft_double_simd_arch(void);
/* 32 for SFFT_REAL, 16 for SFFT_COMPLEX, 1 for any other value. */
SFFT_EXPORT int sfft_double_smallest_size(int transform);
/* Smallest power of two not below n (1 for 0; 0 when it does not fit in 32 bits). */
SFFT_EXPORT uint32_t sfft_double_round_up_pow2(uint32_t n);
SFFT_EXPORT int sfft_double_is_pow2(int n);
/* Applies each vector primitive to fixed inputs, writes inputs and outputs to `out` when it is not null, reports
 * every lane that differs from its expected value by more than 0.01 on standard error; returns that count. */
SFFT_EXPORT int sfft_double_check_vectors(FILE* out);
SFFT_EXPORT void sfft_double_print_vectors(void);

#ifdef __cplusplus
}
#endif
