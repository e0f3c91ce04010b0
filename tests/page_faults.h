#pragma once
// Counts the pages a piece of code touches for the first time: the minor page faults of the calling thread. A
// minor fault is the kernel mapping a page on its first touch (a page that malloc or mmap handed out but nobody
// wrote yet, or one the allocator gave back to the system); inside an audio call it stalls the audio thread as a
// system call would.
//
// Code pages, constant tables and the thread's own stack fault too the first time they are used. A check that
// wants only the memory under test counts on a thread that has already met the rest:
//  - run the same scenario once first on a warm-up object that stays alive until the count is done, so that the
//    code and the tables it reads are mapped (and stay so: nothing frees them in between);
//  - count on a fresh thread whose stack was written first (onPreparedThread), so that the stack the calls use is
//    already mapped.
// Read the count outside the calls that are measured: the read itself is a system call.
#include <malloc.h>
#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <thread>
#include <utility>

namespace tolv::testing {

// Whether the kernel samples the process's memory use for NUMA balancing: it then unmaps pages now and again to
// see who touches them, and the next touch of such a page, inside any call, is a minor fault of the kernel's
// making. Only machines with more than one memory node do so.
inline bool kernelSamplesPages() {
    std::ifstream setting("/proc/sys/kernel/numa_balancing");
    int mode = 0;
    return setting >> mode && mode != 0;
}

// Why this build or machine cannot count the engine's first touches, or null where it can: the sanitizers map their
// shadow of a page on its first use in any call, an emulator takes faults of its own on the calling thread, and a
// kernel that balances memory between NUMA nodes takes faults of its own on any page.
inline const char* whyFirstTouchesAreNotCounted() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the sanitizers map their shadow of the engine's memory on its first use, in any call; the native build "
           "counts";
#elif defined(ZENTARO_TESTS_EMULATED)
    return "under emulation the emulator takes page faults of its own on the audio thread; the native build counts";
#else
    if (kernelSamplesPages()) {
        return "the kernel balances memory between NUMA nodes (kernel.numa_balancing), which unmaps pages to sample "
               "their use: faults of its own on any page";
    }
    return nullptr;
#endif
}

// The calling thread's minor page faults so far.
inline long threadMinorFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The minor page faults that `work` takes on the calling thread, and nothing around it.
template <class Work>
long minorFaultsDuring(Work&& work) {
    const long before = threadMinorFaults();
    std::forward<Work>(work)();
    return threadMinorFaults() - before;
}

// Hands the memory the allocator holds free back to the system, so that memory a later call takes from the
// allocator is untouched until that call, or a block, writes it: what a host call makes without touching then
// shows, whatever earlier tests left behind.
inline void releaseFreeMemory() { malloc_trim(0); }

// How much of a thread's stack onPreparedThread writes before the work starts: far more than any audio call uses.
inline constexpr size_t kPreparedStackBytes = 256 * 1024;

// Writes kPreparedStackBytes of the calling thread's stack, so that the calls made from the caller afterwards find
// it mapped.
[[gnu::noinline]] inline void touchStack() {
    [[maybe_unused]] volatile char stack[kPreparedStackBytes];
    for (size_t i = 0; i < kPreparedStackBytes; i += 64) stack[i] = 0;
}

// Runs `work` on a new thread whose stack has been written kPreparedStackBytes deep, and waits for it to end.
template <class Work>
void onPreparedThread(Work&& work) {
    std::thread thread([&work] {
        touchStack();
        // The thread's first read of the fault count maps what getrusage needs.
        (void)threadMinorFaults();
        std::forward<Work>(work)();
    });
    thread.join();
}

}  // namespace tolv::testing
