// The heap-allocation counter of allocation_counter.h itself. The steady-block checks expect it to count nothing;
// here it must be seen to count, on every platform the tests run on (aarch64 under emulation too): every form of
// operator new, and malloc, calloc and realloc reached through the linker's --wrap, from the test's own code and
// from inside the project's static libraries.
#include "allocation_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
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

TEST(AllocationCounter, CountsEachHeapAllocationOfTheCallingThreadOnce) {
    EXPECT_EQ(allocationsDuring([] {}), 0);
    EXPECT_EQ(allocationsDuring([] { std::free(escape(std::malloc(24))); }), 1) << "malloc";
    EXPECT_EQ(allocationsDuring([] { std::free(escape(std::calloc(3, 8))); }), 1) << "calloc";
    EXPECT_EQ(allocationsDuring([] { std::free(escape(std::realloc(escape(std::malloc(8)), 4096))); }), 2)
        << "malloc, then realloc";
    EXPECT_EQ(allocationsDuring([] { delete escape(new int(7)); }), 1) << "new";
    EXPECT_EQ(allocationsDuring([] { delete[] escape(new double[9]); }), 1) << "new[]";
    EXPECT_EQ(allocationsDuring([] { delete escape(new WideLanes()); }), 1) << "aligned new";
    EXPECT_EQ(allocationsDuring([] { delete[] escape(new WideLanes[3]); }), 1) << "aligned new[]";
    EXPECT_EQ(allocationsDuring([] { escape(std::vector<float>(100).data()); }), 1) << "a vector's storage";
    EXPECT_EQ(allocationsDuring([] { escape(std::make_shared<int>(5).get()); }), 1) << "a shared pointer's block";
}

TEST(AllocationCounter, CountsWhatTheProjectsLibrariesAllocateThemselves) {
    // callocDoubleArr (the DSP library's C toolbox, compiled into its static archive) calls calloc itself.
    float** table = nullptr;
    EXPECT_EQ(allocationsDuring([&] { table = callocDoubleArr(4, 32); }), 1);
    ASSERT_NE(table, nullptr);
    freeDoubleArr(&table);
}

}  // namespace
}  // namespace tolv::testing
