// The heap counter of allocation_counter.h itself. The steady-block checks expect it to count nothing; here it must
// be seen to count, on every platform the tests run on (aarch64 under emulation and the sanitizer builds too):
// every form of operator new and delete, the malloc family, calls made by the C library on the program's behalf
// and calls from inside the project's static libraries, allocations and frees apart, on the calling thread only.
#include "allocation_counter.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "utility/fft/utility.h"

namespace tolv::testing {
namespace {

// Keeps the compiler from dropping an allocation whose pointer is not otherwise used.
template <class T>
T* escape(T* p) {
    asm volatile("" : : "r"(p) : "memory");
    return p;
}

struct alignas(64) WideLanes {
    float lanes[16];
};

TEST(AllocationCounter, CountsEachHeapAllocationAndFreeOfTheCallingThreadOnce) {
    struct Case {
        const char* what;
        void (*calls)();
        HeapCalls expected;
    };
    const Case cases[] = {
        {"nothing", [] {}, {0, 0}},
        {"malloc", [] { std::free(escape(std::malloc(24))); }, {1, 1}},
        {"calloc", [] { std::free(escape(std::calloc(3, 8))); }, {1, 1}},
        {"malloc, then realloc to a larger block",
         [] { std::free(escape(std::realloc(escape(std::malloc(8)), 1 << 20))); }, {2, 2}},
        {"aligned_alloc", [] { std::free(escape(std::aligned_alloc(64, 256))); }, {1, 1}},
        {"posix_memalign",
         [] {
             void* p = nullptr;
             if (posix_memalign(&p, 64, 100) == 0) std::free(escape(p));
         },
         {1, 1}},
        {"malloc, then realloc to size 0, which frees it",
         [] { std::free(escape(std::realloc(escape(std::malloc(8)), 0))); }, {1, 1}},
        {"reallocarray of null, then free", [] { std::free(escape(reallocarray(nullptr, 4, 8))); }, {1, 1}},
        {"malloc, then reallocarray to a larger block",
         [] { std::free(escape(reallocarray(escape(std::malloc(8)), 1024, 16))); }, {2, 2}},
        {"memalign", [] { std::free(escape(memalign(128, 100))); }, {1, 1}},
        {"valloc", [] { std::free(escape(valloc(100))); }, {1, 1}},
        {"pvalloc", [] { std::free(escape(pvalloc(100))); }, {1, 1}},
        {"free of null", [] { std::free(escape<void>(nullptr)); }, {0, 0}},
        {"new", [] { delete escape(new int(7)); }, {1, 1}},
        {"new[]", [] { delete[] escape(new double[9]); }, {1, 1}},
        {"aligned new", [] { delete escape(new WideLanes()); }, {1, 1}},
        {"aligned new[]", [] { delete[] escape(new WideLanes[3]); }, {1, 1}},
        {"nothrow new and delete", [] { ::operator delete(escape(new (std::nothrow) int(7)), std::nothrow); }, {1, 1}},
        {"nothrow new[] and delete[]",
         [] { ::operator delete[](escape(::operator new[](40, std::nothrow)), std::nothrow); }, {1, 1}},
        {"aligned nothrow new and delete",
         [] {
             ::operator delete(escape(::operator new(64, std::align_val_t{64}, std::nothrow)), std::align_val_t{64},
                               std::nothrow);
         },
         {1, 1}},
        {"aligned nothrow new[] and delete[]",
         [] {
             ::operator delete[](escape(::operator new[](192, std::align_val_t{64}, std::nothrow)),
                                 std::align_val_t{64}, std::nothrow);
         },
         {1, 1}},
        {"a vector's storage", [] { escape(std::vector<float>(100).data()); }, {1, 1}},
        {"a shared pointer's block", [] { escape(std::make_shared<int>(5).get()); }, {1, 1}},
        // strdup's own malloc is made inside the C library, where a link-time wrapper of malloc cannot see it.
        {"strdup, made inside the C library", [] { std::free(escape(strdup("tavonuma"))); }, {1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(heapCallsDuring(c.calls), c.expected) << c.what;
}

TEST(AllocationCounter, AllocationAndFreeAreCountedApart) {
    void* p = nullptr;
    EXPECT_EQ(heapCallsDuring([&] { p = escape(std::malloc(64)); }), (HeapCalls{1, 0}));
    EXPECT_EQ(heapCallsDuring([&] { std::free(p); }), (HeapCalls{0, 1}));
}

TEST(AllocationCounter, CountsOnlyTheCallingThread) {
    const HeapCalls made = heapCallsDuring([] {
        std::thread other([] {
            for (int i = 0; i < 100; ++i) std::free(escape(std::malloc(32)));
        });
        other.join();
    });
    // Starting a thread allocates a little on the starting thread; the other thread's hundred pairs are not here.
    EXPECT_LT(made.allocations, 100);
    EXPECT_LT(made.frees, 100);
}

TEST(AllocationCounter, CountsWhatTheProjectsLibrariesAllocateThemselves) {
    // callocDoubleArr (the DSP library's C toolbox, compiled into its static archive) calls calloc itself.
    float** table = nullptr;
    EXPECT_EQ(heapCallsDuring([&] { table = callocDoubleArr(4, 32); }), (HeapCalls{1, 0}));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(heapCallsDuring([&] { freeDoubleArr(&table); }), (HeapCalls{0, 1}));
}

}  // namespace
}  // namespace tolv::testing
