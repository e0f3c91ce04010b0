#pragma once
/* Plan kinds and directions shared by the single- and double-precision FFT kernels (C linkage). */

typedef enum { SFFT_REAL = 0, SFFT_COMPLEX = 1 } sfft_transform_t;
typedef enum { SFFT_FORWARD = 0, SFFT_BACKWARD = 1 } sfft_direction_t;

#if defined(_WIN32)
#define SFFT_EXPORT __declspec(dllexport)
#else
#define SFFT_EXPORT __attribute__((visibility("default")))
#endif
