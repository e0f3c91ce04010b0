#pragma once
/* Single-precision FFT kernel with C linkage: real transforms of N samples (N a multiple of 32 whose N/32 has no
 * prime factor other than 2, 3 and 5) and complex transforms of N values (N a multiple of 16, same factors),
 * computed on 4-lane vectors.
 *
 * Spectrum orders. Canonical (real plan): X_0, X_(N/2), Re X_1, Im X_1, …, Re X_(N/2−1), Im X_(N/2−1); canonical
 * (complex plan): X_0 … X_(N−1) interleaved (re, im). Internal: the same values planar, all real parts then all
 * imaginary parts (for a real plan X_0 is the first real slot and X_(N/2) the first imaginary slot); read only by
 * the backward transform, sfft_zreorder and sfft_zconvolve_accumulate. Transforms are unnormalised: backward
 * after forward gives N times the input. Buffers need no alignment; 64-byte-aligned buffers are fastest. */
#include <stddef.h>

#include "utility/fft/sfft_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SFFT_Setup SFFT_Setup;

/* A new plan, or null when the size is not supported or memory runs out. */
SFFT_EXPORT SFFT_Setup* sfft_new_setup(int N, sfft_transform_t transform);
SFFT_EXPORT void sfft_destroy_setup(SFFT_Setup* setup);
/* One transform, spectrum in internal order. `work` holds N floats (2N for a complex plan) or is null (scratch is
 * then taken from the stack, or from the heap for large sizes); input may equal output. */
SFFT_EXPORT void sfft_transform(SFFT_Setup* setup, const float* input, float* output, float* work,
                                sfft_direction_t direction);
/* The same with the spectrum in canonical order. */
SFFT_EXPORT void sfft_transform_ordered(SFFT_Setup* setup, const float* input, float* output, float* work,
                                        sfft_direction_t direction);
/* SFFT_FORWARD: internal to canonical order; SFFT_BACKWARD: canonical to internal. in and out must differ. */
SFFT_EXPORT void sfft_zreorder(SFFT_Setup* setup, const float* in, float* out, sfft_direction_t direction);
/* ab += a·b·scaling bin by bin (internal order); X_0 and X_(N/2) of a real plan multiply as reals. */
SFFT_EXPORT void sfft_zconvolve_accumulate(SFFT_Setup* setup, const float* a, const float* b, float* ab,
                                           float scaling);
/* ab = a·b·scaling, the same without accumulating; ab may be a or b. */
SFFT_EXPORT void sfft_zconvolve(SFFT_Setup* setup, const float* a, const float* b, float* ab, float scaling);
/* 64-byte-aligned heap blocks. */
SFFT_EXPORT void* sfft_aligned_malloc(size_t nb_bytes);
SFFT_EXPORT void sfft_aligned_free(void* p);
/* Floats per vector: 4. */
SFFT_EXPORT int sfft_simd_size(void);
/* Prints the lanes of each vector primitive applied to fixed inputs, on one line. */
SFFT_EXPORT void validate_sfft_simd(void);

#ifdef __cplusplus
}
#endif
