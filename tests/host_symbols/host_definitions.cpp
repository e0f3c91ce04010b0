/*
 * Defines, under the exported names of the engine's and decoder's libraries, host functions and a
 * latency-line object whose bodies return fixed values and write nothing except a call counter.
 * Each function bumps its own atomic slot in callCounts through called(), and hostDefinitions()
 * pairs every exported name with the host's address and a reader for that slot. Tests compare
 * those addresses with dynamic lookup, then read calledHostDefinitions() and
 * hostLatencyLineUntouched() after exercising the libraries to see whether any call or write
 * landed here. kDelayBuffer starts with a fixed pattern so that any write to it can be detected.
 */
#include "host_definitions.h"

#include <atomic>

#include "kestrum_dll.h"
#include "utility/fft/fourier_simd.h"
#include "utility/fft/utility.h"

namespace zentaro::host_symbols {
namespace {

// One counter slot per counted definition; kNames stays last so it equals the number of slots and
// sizes callCounts. A new definition needs an enumerator before kNames, a body calling called()
// with it, and a row in hostDefinitions().
enum Name : int {
    kCircIndex,
    kArrayMax,
    kDb2mag,
    kMag2db,
    kBitCount,
    kMod,
    kAddLatencyToBufferInit,
    kAddLatencyToBuffer,
    kGetFileSize,
    kInitShelveParam,
    kShelveParamCopy,
    kShelveProcess,
    kRmsDB,
    kConvolution,
    kDownmixToMono,
    kCrossfade,
    kFade,
    kCallocDoubleArr,
    kFreeDoubleArr,
    kFreeArr,
    kFloatAbs,
    kSfftNewSetup,
    kSfftDestroySetup,
    kSfftTransform,
    kSfftTransformOrdered,
    kSfftZreorder,
    kSfftZconvolveAccumulate,
    kSfftZconvolve,
    kSfftAlignedMalloc,
    kSfftAlignedFree,
    kSfftSimdSize,
    kValidateSfftSimd,
    kStartDecode,
    kNames
};

// The engine may call from more than one thread.
std::atomic<long> callCounts[kNames];

// Relaxed ordering is enough because the counts are only totals read after the work ends and order
// no other data.
void called(Name name) { callCounts[name].fetch_add(1, std::memory_order_relaxed); }

// A template rather than a lambda taking the index, so each instantiation is a plain function
// matching HostDefinition's long (*)() without capturing anything.
template <Name N>
long callsOf() {
    return callCounts[N].load(std::memory_order_relaxed);
}

// Written into both inPtr and outPtr of the host's kDelayBuffer and checked again by
// hostLatencyLineUntouched().
constexpr int kLinePattern = 0x5a5a5a5a;

}  // namespace
}  // namespace zentaro::host_symbols

using zentaro::host_symbols::called;
namespace hs = zentaro::host_symbols;

// The process's latency line, defined by the host, with a pattern the library's would not hold.
DelayBuffer kDelayBuffer = {{0.25f}, hs::kLinePattern, hs::kLinePattern};

// Returns its argument unchanged, so -2.0f comes back as -2.0f. It has C++ linkage, which is why
// its table row uses the mangled name _Z8floatAbsf rather than floatAbs.
float floatAbs(float in) {
    called(hs::kFloatAbs);
    return in;
}

extern "C" {

int circIndex(int, int) {
    called(hs::kCircIndex);
    return 0;
}
float arrayMax(float*, int) {
    called(hs::kArrayMax);
    return 0.0f;
}
float db2mag(float) {
    called(hs::kDb2mag);
    return 1.0f;
}
float mag2db(float) {
    called(hs::kMag2db);
    return 0.0f;
}
int bitCount(unsigned int) {
    called(hs::kBitCount);
    return 0;
}
int mod(int, int) {
    called(hs::kMod);
    return 0;
}
void addLatencyToBufferInit(void) { called(hs::kAddLatencyToBufferInit); }
void addLatencyToBuffer(float*, int, int, float, int) { called(hs::kAddLatencyToBuffer); }
// Returns -1 for every path, whatever the file.
long getFileSize(char*) {
    called(hs::kGetFileSize);
    return -1;
}
void initShelveParam(biquad_cfg*, float, int, int, float) { called(hs::kInitShelveParam); }
void shelveParamCopy(biquad_cfg*, biquad_cfg*) { called(hs::kShelveParamCopy); }
void shelveProcess(biquad_cfg*, float*, int) { called(hs::kShelveProcess); }
float rmsDB(float*, int) {
    called(hs::kRmsDB);
    return 0.0f;
}
int convolution(float*, float*, float*, int, int, int) {
    called(hs::kConvolution);
    return 0;
}
int downmixToMono(float*, float*, int, int) {
    called(hs::kDownmixToMono);
    return 0;
}
int crossfade(float*, float*, float*, int, int) {
    called(hs::kCrossfade);
    return 0;
}
int fade(float*, unsigned int, float, float, unsigned int) {
    called(hs::kFade);
    return 0;
}
// Allocates nothing and returns null, so a caller reaching this would get no rows.
float** callocDoubleArr(const int, const int) {
    called(hs::kCallocDoubleArr);
    return nullptr;
}
void freeDoubleArr(float***) { called(hs::kFreeDoubleArr); }
void freeArr(float**) { called(hs::kFreeArr); }

SFFT_Setup* sfft_new_setup(int, sfft_transform_t) {
    called(hs::kSfftNewSetup);
    return nullptr;
}
void sfft_destroy_setup(SFFT_Setup*) { called(hs::kSfftDestroySetup); }
void sfft_transform(SFFT_Setup*, const float*, float*, float*, sfft_direction_t) { called(hs::kSfftTransform); }
void sfft_transform_ordered(SFFT_Setup*, const float*, float*, float*, sfft_direction_t) {
    called(hs::kSfftTransformOrdered);
}
void sfft_zreorder(SFFT_Setup*, const float*, float*, sfft_direction_t) { called(hs::kSfftZreorder); }
void sfft_zconvolve_accumulate(SFFT_Setup*, const float*, const float*, float*, float) {
    called(hs::kSfftZconvolveAccumulate);
}
void sfft_zconvolve(SFFT_Setup*, const float*, const float*, float*, float) { called(hs::kSfftZconvolve); }
void* sfft_aligned_malloc(size_t) {
    called(hs::kSfftAlignedMalloc);
    return nullptr;
}
void sfft_aligned_free(void*) { called(hs::kSfftAlignedFree); }
// Reports a width of 1 whatever the processor supports.
int sfft_simd_size(void) {
    called(hs::kSfftSimdSize);
    return 1;
}
void validate_sfft_simd(void) { called(hs::kValidateSfftSimd); }

// Always "detected": a host that reached this instead of the library's would find every text.
int startDecode(const char*, const char*, float* decodeSeconds) {
    called(hs::kStartDecode);
    // A null out-pointer is accepted and left alone; otherwise the reported decode time is 0.
    if (decodeSeconds != nullptr) *decodeSeconds = 0.0f;
    return KESTRUM_DETECTED;
}

}  // extern "C"

namespace zentaro::host_symbols {

// Built once on first use; initialisation of a function-local static is thread-safe in C++11, and
// every later call returns the same vector. Each address is taken from this file's own definition,
// so comparing it with dlsym(RTLD_DEFAULT, name) shows whether the host's symbol is found first.
// The kDelayBuffer row's reader is a captureless lambda, which converts to the plain function
// pointer and always returns -1 because the object is never called.
const std::vector<HostDefinition>& hostDefinitions() {
    static const std::vector<HostDefinition> definitions = {
        {"circIndex", reinterpret_cast<const void*>(&circIndex), &callsOf<kCircIndex>},
        {"arrayMax", reinterpret_cast<const void*>(&arrayMax), &callsOf<kArrayMax>},
        {"db2mag", reinterpret_cast<const void*>(&db2mag), &callsOf<kDb2mag>},
        {"mag2db", reinterpret_cast<const void*>(&mag2db), &callsOf<kMag2db>},
        {"bitCount", reinterpret_cast<const void*>(&bitCount), &callsOf<kBitCount>},
        {"mod", reinterpret_cast<const void*>(&mod), &callsOf<kMod>},
        {"addLatencyToBufferInit", reinterpret_cast<const void*>(&addLatencyToBufferInit),
         &callsOf<kAddLatencyToBufferInit>},
        {"addLatencyToBuffer", reinterpret_cast<const void*>(&addLatencyToBuffer), &callsOf<kAddLatencyToBuffer>},
        {"getFileSize", reinterpret_cast<const void*>(&getFileSize), &callsOf<kGetFileSize>},
        {"initShelveParam", reinterpret_cast<const void*>(&initShelveParam), &callsOf<kInitShelveParam>},
        {"shelveParamCopy", reinterpret_cast<const void*>(&shelveParamCopy), &callsOf<kShelveParamCopy>},
        {"shelveProcess", reinterpret_cast<const void*>(&shelveProcess), &callsOf<kShelveProcess>},
        {"rmsDB", reinterpret_cast<const void*>(&rmsDB), &callsOf<kRmsDB>},
        {"convolution", reinterpret_cast<const void*>(&convolution), &callsOf<kConvolution>},
        {"downmixToMono", reinterpret_cast<const void*>(&downmixToMono), &callsOf<kDownmixToMono>},
        {"crossfade", reinterpret_cast<const void*>(&crossfade), &callsOf<kCrossfade>},
        {"fade", reinterpret_cast<const void*>(&fade), &callsOf<kFade>},
        {"callocDoubleArr", reinterpret_cast<const void*>(&callocDoubleArr), &callsOf<kCallocDoubleArr>},
        {"freeDoubleArr", reinterpret_cast<const void*>(&freeDoubleArr), &callsOf<kFreeDoubleArr>},
        {"freeArr", reinterpret_cast<const void*>(&freeArr), &callsOf<kFreeArr>},
        {"_Z8floatAbsf", reinterpret_cast<const void*>(&floatAbs), &callsOf<kFloatAbs>},
        {"sfft_new_setup", reinterpret_cast<const void*>(&sfft_new_setup), &callsOf<kSfftNewSetup>},
        {"sfft_destroy_setup", reinterpret_cast<const void*>(&sfft_destroy_setup), &callsOf<kSfftDestroySetup>},
        {"sfft_transform", reinterpret_cast<const void*>(&sfft_transform), &callsOf<kSfftTransform>},
        {"sfft_transform_ordered", reinterpret_cast<const void*>(&sfft_transform_ordered),
         &callsOf<kSfftTransformOrdered>},
        {"sfft_zreorder", reinterpret_cast<const void*>(&sfft_zreorder), &callsOf<kSfftZreorder>},
        {"sfft_zconvolve_accumulate", reinterpret_cast<const void*>(&sfft_zconvolve_accumulate),
         &callsOf<kSfftZconvolveAccumulate>},
        {"sfft_zconvolve", reinterpret_cast<const void*>(&sfft_zconvolve), &callsOf<kSfftZconvolve>},
        {"sfft_aligned_malloc", reinterpret_cast<const void*>(&sfft_aligned_malloc), &callsOf<kSfftAlignedMalloc>},
        {"sfft_aligned_free", reinterpret_cast<const void*>(&sfft_aligned_free), &callsOf<kSfftAlignedFree>},
        {"sfft_simd_size", reinterpret_cast<const void*>(&sfft_simd_size), &callsOf<kSfftSimdSize>},
        {"validate_sfft_simd", reinterpret_cast<const void*>(&validate_sfft_simd), &callsOf<kValidateSfftSimd>},
        {"startDecode", reinterpret_cast<const void*>(&startDecode), &callsOf<kStartDecode>},
        {"kDelayBuffer", static_cast<const void*>(&kDelayBuffer), [] { return -1L; }},
    };
    return definitions;
}

// Goes through the same table as hostDefinitions(), so only names listed there can be reported.
std::vector<std::string> calledHostDefinitions() {
    std::vector<std::string> out;
    for (const HostDefinition& d : hostDefinitions()) {
        // Reads the counter through the row's function pointer, so each row reads its own slot.
        const long n = d.calls();
        // Only positive counts are kept, so the kDelayBuffer row's -1 and untouched functions
        // never appear; db2mag called 100 times gives "db2mag x100".
        if (n > 0) out.push_back(std::string(d.name) + " x" + std::to_string(n));
    }
    return out;
}

// inPtr and outPtr must both still hold kLinePattern. buffer[0] must be the 0.25f from the
// initializer and buffer[1] the 0.0f that aggregate initialisation gave it. A library call to
// addLatencyToBufferInit on this object, which leaves inPtr at 0, or one writing samples into the
// line would change one of these.
bool hostLatencyLineUntouched() {
    return kDelayBuffer.inPtr == kLinePattern && kDelayBuffer.outPtr == kLinePattern &&
           kDelayBuffer.buffer[0] == 0.25f && kDelayBuffer.buffer[1] == 0.0f;
}

}  // namespace zentaro::host_symbols
