#include "codec/ambisonic_encode_wide.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TOLV_ENCODE_WIDE 1
#endif

namespace tolv::codec::wide {

#if TOLV_ENCODE_WIDE

bool available() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

__attribute__((target("avx"))) void heldRow(float* y, const float* in, float g, size_t n) {
    const __m256 gain = _mm256_set1_ps(g);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(y + i, _mm256_mul_ps(_mm256_loadu_ps(in + i), gain));
    for (; i < n; ++i) y[i] = in[i] * g;
}

__attribute__((target("avx"))) void heldRowAndSum(float* y, float* s, const float* in, float g, size_t n) {
    const __m256 gain = _mm256_set1_ps(g);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_mul_ps(_mm256_loadu_ps(in + i), gain);
        _mm256_storeu_ps(y + i, v);
        _mm256_storeu_ps(s + i, _mm256_add_ps(_mm256_loadu_ps(s + i), v));
    }
    for (; i < n; ++i) {
        const float v = in[i] * g;
        y[i] = v;
        s[i] = s[i] + v;
    }
}

#else

bool available() { return false; }
void heldRow(float* y, const float* in, float g, size_t n) {
    for (size_t i = 0; i < n; ++i) y[i] = in[i] * g;
}
void heldRowAndSum(float* y, float* s, const float* in, float g, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float v = in[i] * g;
        y[i] = v;
        s[i] = s[i] + v;
    }
}

#endif

}  // namespace tolv::codec::wide
