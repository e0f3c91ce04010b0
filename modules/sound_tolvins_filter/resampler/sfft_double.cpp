/*
 * Exposes the double-precision FFT kernel through C functions. Each plan, transform, reorder and
 * convolution call hands its arguments to kernel templates instantiated on the four-double vector
 * type B, with the C enums passed as ints. The remaining functions report lane count and
 * instruction set, size limits and power-of-two helpers. A self-test runs each vector primitive on
 * fixed inputs and compares every lane with expected values.
 */
#include "resampler/sfft_double.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "utility/fft/plan_calls.h"
#include "utility/simd/double4.h"

// Gives the kernel's plan record the name that the C header declares opaque, so callers only hold
// a pointer to it.
struct SFFT_DoubleSetup : tolv::util::fft::kernel::PlanRecord<double> {};

namespace {

namespace k = tolv::util::fft::kernel;
using B = tolv::simd::Native4d;

// One self-test case: the primitive's expected result lane by lane, beside the vector it actually
// produced.
struct Primitive {
    const char* name;
    double expected[4];
    B::V value;
};

// The vector primitives on the inputs a = 0..3, b = 4..7, c = 8..11, d = 12..15.
int primitives(Primitive* out) {
    const B::V a = B::set(0, 1, 2, 3), b = B::set(4, 5, 6, 7), c = B::set(8, 9, 10, 11), d = B::set(12, 13, 14, 15);
    int n = 0;
    out[n++] = {"VZERO", {0, 0, 0, 0}, B::zero()};
    out[n++] = {"LD_PS1", {3, 3, 3, 3}, B::set1(3.0)};
    out[n++] = {"VADD", {4, 6, 8, 10}, B::add(a, b)};
    out[n++] = {"VSUB", {-4, -4, -4, -4}, B::sub(a, b)};
    out[n++] = {"VMUL", {0, 5, 12, 21}, B::mul(a, b)};
    out[n++] = {"VMADD", {8, 14, 22, 32}, B::add(B::mul(a, b), c)};
    out[n++] = {"VREV", {3, 2, 1, 0}, B::reverse(a)};
    double buf[8];
    B::storeInterleave2(buf, a, b);
    // Interleaving a and b stores 0,4,1,5,2,6,3,7, and loading the first four lanes gives the
    // expected row.
    out[n++] = {"INTERLEAVE2", {0, 4, 1, 5}, B::load(buf)};
    B::V even, odd;
    const double seq[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    B::loadDeinterleave2(seq, even, odd);
    out[n++] = {"UNINTERLEAVE2", {0, 2, 4, 6}, even};
    B::V t0 = a, t1 = b, t2 = c, t3 = d;
    B::transpose4(t0, t1, t2, t3);
    // After the rows a … d are transposed, t1 holds lane 1 of each input: 1, 5, 9, 13.
    out[n++] = {"VTRANSPOSE4", {1, 5, 9, 13}, t1};
    // Ten cases are filled; both callers pass room for 16.
    return n;
}

}  // namespace

extern "C" {

void* sfft_double_aligned_malloc(size_t nb_bytes) { return k::alignedMalloc(nb_bytes); }

void sfft_double_aligned_free(void* p) { k::alignedFree(p); }

SFFT_DoubleSetup* sfft_double_new_setup(int N, sfft_transform_t transform) {
    return k::newPlan<SFFT_DoubleSetup>(N, static_cast<int>(transform));
}

void sfft_double_destroy_setup(SFFT_DoubleSetup* setup) { k::destroyPlan(setup); }

void sfft_double_transform(SFFT_DoubleSetup* setup, const double* input, double* output, double* work,
                           sfft_direction_t direction) {
    k::runTransform<B>(setup, input, output, work, static_cast<int>(direction));
}

void sfft_double_transform_ordered(SFFT_DoubleSetup* setup, const double* input, double* output, double* work,
                                   sfft_direction_t direction) {
    k::runOrderedTransform<B>(setup, input, output, work, static_cast<int>(direction));
}

void sfft_double_zreorder(SFFT_DoubleSetup* setup, const double* input, double* output, sfft_direction_t direction) {
    k::runReorder<B>(setup, input, output, static_cast<int>(direction));
}

void sfft_double_zconvolve_accumulate(SFFT_DoubleSetup* setup, const double* a, const double* b, double* ab,
                                      double scaling) {
    k::runConvolve<B>(setup, a, b, ab, scaling, true);
}

void sfft_double_zconvolve(SFFT_DoubleSetup* setup, const double* a, const double* b, double* ab, double scaling) {
    k::runConvolve<B>(setup, a, b, ab, scaling, false);
}

int sfft_double_simd_size(void) { return 4; }

const char* sfft_double_simd_arch(void) {
#if defined(TOLV_SIMD_FORCE_SCALAR) && TOLV_SIMD_FORCE_SCALAR
    return "scalar";
#elif TOLV_SIMD_HAS_SSE
    return "SSE2";
#elif TOLV_SIMD_HAS_NEON
    return "NEON";
#else
    return "scalar";
#endif
}

int sfft_double_smallest_size(int transform) {
    if (transform == SFFT_REAL) return 32;
    if (transform == SFFT_COMPLEX) return 16;
    return 1;
}

uint32_t sfft_double_round_up_pow2(uint32_t n) {
    uint32_t p = 1;
    // Doubles from 1 while p < n: n = 5 goes 1, 2, 4, 8, and n = 0 or 1 returns 1 at once.
    while (p < n) {
        // Stops before p would shift out to zero, so any n above 2^31 yields 0.
        if (p == 0x80000000u) return 0;
        p <<= 1;
    }
    return p;
}

// n & (n − 1) clears the lowest set bit and leaves zero only for powers of two: 12 & 11 = 8, but
// 16 & 15 = 0. The n > 0 test excludes 0 and negatives.
int sfft_double_is_pow2(int n) { return n > 0 && (n & (n - 1)) == 0 ? 1 : 0; }

int sfft_double_check_vectors(FILE* out) {
    Primitive p[16];
    const int n = primitives(p);
    int failures = 0;
    for (int i = 0; i < n; ++i) {
        if (out != nullptr) {
            std::fprintf(out, "%s=[%2g %2g %2g %2g]\n", p[i].name, B::lane(p[i].value, 0), B::lane(p[i].value, 1),
                         B::lane(p[i].value, 2), B::lane(p[i].value, 3));
        }
        for (int l = 0; l < 4; ++l) {
            const double v = B::lane(p[i].value, l);
            // Each differing lane counts as one failure, so one primitive can add up to four.
            if (std::fabs(v - p[i].expected[l]) > 0.01) {
                // The reported location is this comparison's line, not the primitive's.
                std::fprintf(stderr, "%s: assert for %s at %s(%d)\n  expected %f  value %f\n", "sfft_double",
                             p[i].name, __FILE__, __LINE__, p[i].expected[l], v);
                ++failures;
            }
        }
    }
    return failures;
}

// Gives the same listing as the check, always on standard output and without comparison.
void sfft_double_print_vectors(void) {
    Primitive p[16];
    const int n = primitives(p);
    for (int i = 0; i < n; ++i) {
        std::printf("%s=[%2g %2g %2g %2g]\n", p[i].name, B::lane(p[i].value, 0), B::lane(p[i].value, 1),
                    B::lane(p[i].value, 2), B::lane(p[i].value, 3));
    }
}

}  // extern "C"
