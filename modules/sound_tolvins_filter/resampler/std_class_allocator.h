#pragma once
// Base of every resampler class: objects live on the plain C heap.
#include <cstddef>
#include <cstdlib>
#include <new>

namespace rsmp {

class StdClassAllocator {
public:
    static void* operator new(std::size_t size) {
        void* p = std::malloc(size == 0 ? 1 : size);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
    static void operator delete(void* p) noexcept { std::free(p); }
};

}  // namespace rsmp
