#include "utility/simd/denormals.h"

// Out of line on purpose: a call the compiler cannot see into keeps floating-point work from being moved across
// the change of mode.
#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace tolv::simd {

namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr uint64_t kFlushBits = 0x8000u | 0x0040u;  // MXCSR flush-to-zero and denormals-are-zero
uint64_t readMode() { return _mm_getcsr(); }
void writeMode(uint64_t word) { _mm_setcsr(static_cast<unsigned int>(word)); }
#elif defined(__aarch64__)
constexpr uint64_t kFlushBits = uint64_t{1} << 24;  // FPCR.FZ: subnormal inputs and results become zero
uint64_t readMode() {
    uint64_t word;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(word));
    return word;
}
void writeMode(uint64_t word) { __asm__ __volatile__("msr fpcr, %0" : : "r"(word)); }
#else
constexpr uint64_t kFlushBits = 0;
uint64_t readMode() { return 0; }
void writeMode(uint64_t) {}
#endif

// The mode that the outermost flush guard of this thread found, while one is alive.
struct HostMode {
    bool active = false;
    uint64_t word = 0;
};
// In the thread's static TLS block (initial-exec), which exists from the moment the thread does. The default model
// of a shared library would place it in storage that the C library allocates (malloc) the first time each thread
// touches it when the library was loaded with dlopen, as plug-in hosts load the engine: the first block on every
// new audio thread would allocate. A library loaded with dlopen gets its initial-exec variables in the room the C
// library keeps spare in every static TLS block for such libraries (hundreds of bytes; these are 16).
[[gnu::tls_model("initial-exec")]] thread_local HostMode tHostMode;

}  // namespace

uint64_t floatModeWord() { return readMode(); }

bool denormalsAreFlushed() { return kFlushBits != 0 && (readMode() & kFlushBits) == kFlushBits; }

ScopedFlushDenormals::ScopedFlushDenormals() : saved_(readMode()), outermost_(!tHostMode.active) {
    if (outermost_) tHostMode = {true, saved_};
    if ((saved_ & kFlushBits) != kFlushBits) writeMode(saved_ | kFlushBits);
}

ScopedFlushDenormals::~ScopedFlushDenormals() {
    if (readMode() != saved_) writeMode(saved_);
    if (outermost_) tHostMode = {};
}

ScopedHostFloatMode::ScopedHostFloatMode() : saved_(readMode()), changed_(false) {
    if (tHostMode.active && tHostMode.word != saved_) {
        writeMode(tHostMode.word);
        changed_ = true;
    }
}

ScopedHostFloatMode::~ScopedHostFloatMode() {
    if (changed_) writeMode(saved_);
}

}  // namespace tolv::simd
