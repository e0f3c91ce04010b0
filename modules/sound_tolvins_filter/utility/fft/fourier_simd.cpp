#include "utility/fft/fourier_simd.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "utility/fft/fft_kernel.h"
#include "utility/fft/scratch.h"
#include "utility/simd/float4.h"

struct SFFT_Setup : tolv::util::fft::kernel::PlanRecord<float> {};

namespace {

namespace k = tolv::util::fft::kernel;
using B = tolv::simd::Native;

std::size_t valueCount(const SFFT_Setup* s) { return 8 * static_cast<std::size_t>(s->Ncvec); }

}  // namespace

extern "C" {

void* sfft_aligned_malloc(size_t nb_bytes) {
    void* raw = std::malloc(nb_bytes + 64);
    if (raw == nullptr) return nullptr;
    // The first 64-byte boundary strictly above the allocation start leaves at least 8 bytes for its address.
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(raw) + 64) & ~static_cast<std::uintptr_t>(63);
    void* p = reinterpret_cast<void*>(aligned);
    std::memcpy(static_cast<char*>(p) - sizeof(void*), &raw, sizeof(void*));
    return p;
}

void sfft_aligned_free(void* p) {
    if (p == nullptr) return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

SFFT_Setup* sfft_new_setup(int N, sfft_transform_t transform) {
    const std::size_t values = k::tableSize(N, static_cast<int>(transform));
    if (values == 0) return nullptr;
    auto* s = static_cast<SFFT_Setup*>(std::malloc(sizeof(SFFT_Setup)));
    if (s == nullptr) return nullptr;
    new (s) SFFT_Setup{};
    auto* data = static_cast<float*>(sfft_aligned_malloc(values * sizeof(float)));
    if (data == nullptr || !k::buildPlan<float>(*s, N, static_cast<int>(transform), data)) {
        sfft_aligned_free(data);
        std::free(s);
        return nullptr;
    }
    return s;
}

void sfft_destroy_setup(SFFT_Setup* setup) {
    if (setup == nullptr) return;
    sfft_aligned_free(setup->data);
    std::free(setup);
}

void sfft_transform(SFFT_Setup* setup, const float* input, float* output, float* work,
                    sfft_direction_t direction) {
    if (setup == nullptr) return;
    k::withScratch<float>(valueCount(setup), work,
                          [&](float* w) { k::transform<B>(*setup, input, output, w, static_cast<int>(direction)); });
}

void sfft_transform_ordered(SFFT_Setup* setup, const float* input, float* output, float* work,
                            sfft_direction_t direction) {
    if (setup == nullptr) return;
    k::withScratch<float>(valueCount(setup), work, [&](float* w) {
        if (direction == SFFT_FORWARD) {
            k::transform<B>(*setup, input, w, output, k::kForward);
            k::reorder<B>(*setup, w, output, k::kForward);
        } else {
            k::reorder<B>(*setup, input, w, k::kBackward);
            k::transform<B>(*setup, w, output, w, k::kBackward);
        }
    });
}

void sfft_zreorder(SFFT_Setup* setup, const float* in, float* out, sfft_direction_t direction) {
    if (setup == nullptr) return;
    k::reorder<B>(*setup, in, out, static_cast<int>(direction));
}

void sfft_zconvolve_accumulate(SFFT_Setup* setup, const float* a, const float* b, float* ab, float scaling) {
    if (setup == nullptr) return;
    k::convolveAccumulate<B>(*setup, a, b, ab, scaling, true);
}

void sfft_zconvolve(SFFT_Setup* setup, const float* a, const float* b, float* ab, float scaling) {
    if (setup == nullptr) return;
    k::convolveAccumulate<B>(*setup, a, b, ab, scaling, false);
}

int sfft_simd_size(void) { return 4; }

void validate_sfft_simd(void) {
    using V = B::V;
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
    print("VSWAPHL", B::set(B::lane(b, 0), B::lane(b, 1), B::lane(a, 2), B::lane(a, 3)));
    V t0 = a, t1 = b, t2 = c, t3 = d;
    B::transpose4(t0, t1, t2, t3);
    print("VTRANSPOSE4", t0);
    print("VTRANSPOSE4", t1);
    print("VTRANSPOSE4", t2);
    print("VTRANSPOSE4", t3);
    std::printf("\n");
}

}  // extern "C"
