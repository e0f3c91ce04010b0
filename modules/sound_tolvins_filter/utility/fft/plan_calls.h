#pragma once
// The plan handling behind the C entry points of both precisions: aligned blocks, plan creation and release,
// scratch space for a transform called without a work buffer, and the null-plan guard of every call. `Setup` is
// the opaque C plan type, a PlanRecord of the backend's value type; each precision's entry points only name their
// types and forward here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "utility/fft/fft_kernel.h"
#include "utility/fft/scratch.h"

namespace tolv::util::fft::kernel {

// A 64-byte-aligned heap block. The address malloc returned is kept in the 8 bytes below the block: raw + 72
// rounded down to 64 bytes lies at least 9 bytes above raw, whatever alignment malloc gives.
inline void* alignedMalloc(std::size_t bytes) {
    void* raw = std::malloc(bytes + 72);
    if (raw == nullptr) return nullptr;
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(raw) + 72) & ~static_cast<std::uintptr_t>(63);
    void* p = reinterpret_cast<void*>(aligned);
    std::memcpy(static_cast<char*>(p) - sizeof(void*), &raw, sizeof(void*));
    return p;
}

inline void alignedFree(void* p) {
    if (p == nullptr) return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(p) - sizeof(void*), sizeof(void*));
    std::free(raw);
}

// A new plan, or null when the size is not supported or memory runs out.
template <class Setup>
Setup* newPlan(int N, int transform) {
    using T = typename Setup::Value;
    const std::size_t values = tableSize(N, transform);
    if (values == 0) return nullptr;
    auto* s = static_cast<Setup*>(std::malloc(sizeof(Setup)));
    if (s == nullptr) return nullptr;
    new (s) Setup{};
    auto* data = static_cast<T*>(alignedMalloc(values * sizeof(T)));
    if (data == nullptr || !buildPlan<T>(*s, N, transform, data)) {
        alignedFree(data);
        std::free(s);
        return nullptr;
    }
    return s;
}

template <class Setup>
void destroyPlan(Setup* setup) {
    if (setup == nullptr) return;
    alignedFree(setup->data);
    std::free(setup);
}

// Values a transform's work buffer holds: N for a real plan, 2N for a complex one.
template <class T>
std::size_t workValues(const PlanRecord<T>& p) {
    return 8 * static_cast<std::size_t>(p.Ncvec);
}

// One transform in internal order.
template <class B, class Setup>
void runTransform(Setup* setup, const typename B::Real* in, typename B::Real* out, typename B::Real* work,
                  int direction) {
    using T = typename B::Real;
    if (setup == nullptr) return;
    withScratch<T>(workValues(*setup), work, [&](T* w) { transform<B>(*setup, in, out, w, direction); });
}

// One transform with the spectrum in canonical order: forward transforms into the scratch and reorders into out;
// backward reorders into the scratch and transforms from there.
template <class B, class Setup>
void runOrderedTransform(Setup* setup, const typename B::Real* in, typename B::Real* out, typename B::Real* work,
                         int direction) {
    using T = typename B::Real;
    if (setup == nullptr) return;
    withScratch<T>(workValues(*setup), work, [&](T* w) {
        if (direction == kForward) {
            transform<B>(*setup, in, w, out, kForward);
            reorder<B>(*setup, w, out, kForward);
        } else {
            reorder<B>(*setup, in, w, kBackward);
            transform<B>(*setup, w, out, w, kBackward);
        }
    });
}

template <class B, class Setup>
void runReorder(Setup* setup, const typename B::Real* in, typename B::Real* out, int direction) {
    if (setup == nullptr) return;
    reorder<B>(*setup, in, out, direction);
}

template <class B, class Setup>
void runConvolve(Setup* setup, const typename B::Real* a, const typename B::Real* b, typename B::Real* ab,
                 typename B::Real scaling, bool accumulate) {
    if (setup == nullptr) return;
    convolveAccumulate<B>(*setup, a, b, ab, scaling, accumulate);
}

}  // namespace tolv::util::fft::kernel
