/*
 * Gives the C-linkage single-precision FFT API its bodies: each entry point casts its enum
 * arguments to int and forwards to a kernel template instantiated with the native 4-lane float
 * backend. The setup handle is the kernel's plan record itself, so a plan made by sfft_new_setup
 * goes straight into the transform, reorder and convolve calls.
 */
#include "utility/fft/fourier_simd.h"

#include <cstdio>

#include "utility/fft/plan_calls.h"
#include "utility/simd/float4.h"

// Completes the opaque type of the C header as the float plan record, so a handle converts to
// PlanRecord<float> with no lookup.
struct SFFT_Setup : tolv::util::fft::kernel::PlanRecord<float> {};

namespace {

namespace k = tolv::util::fft::kernel;
using B = tolv::simd::Native;

}  // namespace

extern "C" {

void* sfft_aligned_malloc(size_t nb_bytes) { return k::alignedMalloc(nb_bytes); }

void sfft_aligned_free(void* p) { k::alignedFree(p); }

SFFT_Setup* sfft_new_setup(int N, sfft_transform_t transform) {
    return k::newPlan<SFFT_Setup>(N, static_cast<int>(transform));
}

void sfft_destroy_setup(SFFT_Setup* setup) { k::destroyPlan(setup); }

void sfft_transform(SFFT_Setup* setup, const float* input, float* output, float* work, sfft_direction_t direction) {
    k::runTransform<B>(setup, input, output, work, static_cast<int>(direction));
}

void sfft_transform_ordered(SFFT_Setup* setup, const float* input, float* output, float* work,
                            sfft_direction_t direction) {
    k::runOrderedTransform<B>(setup, input, output, work, static_cast<int>(direction));
}

void sfft_zreorder(SFFT_Setup* setup, const float* input, float* output, sfft_direction_t direction) {
    k::runReorder<B>(setup, input, output, static_cast<int>(direction));
}

// The last argument is the only difference between these two calls: true adds the product into ab,
// false overwrites ab.
void sfft_zconvolve_accumulate(SFFT_Setup* setup, const float* a, const float* b, float* ab, float scaling) {
    k::runConvolve<B>(setup, a, b, ab, scaling, true);
}

void sfft_zconvolve(SFFT_Setup* setup, const float* a, const float* b, float* ab, float scaling) {
    k::runConvolve<B>(setup, a, b, ab, scaling, false);
}

// Fixed at 4, the lane count every kernel helper is written for.
int sfft_simd_size(void) { return 4; }

void validate_sfft_simd(void) {
    using V = B::V;
    // Distinct inputs 0 … 15 let each printed lane show which source element moved there.
    const V a = B::set(0, 1, 2, 3), b = B::set(4, 5, 6, 7), c = B::set(8, 9, 10, 11), d = B::set(12, 13, 14, 15);
    auto print = [](const char* name, V v) {
        std::printf("%s=[%2g %2g %2g %2g] ", name, static_cast<double>(B::lane(v, 0)),
                    static_cast<double>(B::lane(v, 1)), static_cast<double>(B::lane(v, 2)),
                    static_cast<double>(B::lane(v, 3)));
    };
    print("VZERO", B::zero());
    print("VADD", B::add(a, b));
    print("VMUL", B::mul(a, b));
    print("VMADD", B::add(B::mul(a, b), c));
    V lo, hi;
    B::zip(a, b, lo, hi);
    print("INTERLEAVE2", lo);
    print("INTERLEAVE2", hi);
    B::unzip(a, b, lo, hi);
    print("UNINTERLEAVE2", lo);
    print("UNINTERLEAVE2", hi);
    print("LD_PS1", B::set1(3.0f));
    // Built lane by lane: lanes 0–1 from b and 2–3 from a, giving [4 5 2 3].
    print("VSWAPHL", B::set(B::lane(b, 0), B::lane(b, 1), B::lane(a, 2), B::lane(a, 3)));
    V t0 = a, t1 = b, t2 = c, t3 = d;
    // Treats a … d as the rows of a 4×4 matrix, so t0 becomes [0 4 8 12].
    B::transpose4(t0, t1, t2, t3);
    print("VTRANSPOSE4", t0);
    print("VTRANSPOSE4", t1);
    print("VTRANSPOSE4", t2);
    print("VTRANSPOSE4", t3);
    std::printf("\n");
}

}  // extern "C"
