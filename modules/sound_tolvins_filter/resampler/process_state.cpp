// The resampler's process-wide state: three locks (FFT pool, filter cache, filter-bank caches, created in that
// order) and the caches they guard. Everything is made when the library is loaded and freed at exit, caches
// before their locks.
#include "resampler/fft_pool.h"
#include "resampler/fir_filter.h"
#include "resampler/frac_filter_bank.h"

namespace rsmp {
namespace {

struct ProcessState {
    CriticalSection fftPoolLock;
    CriticalSection filterCacheLock;
    CriticalSection bankCacheLock;
    FftPool fftPool{fftPoolLock};
    FirFilterCache filterCache{filterCacheLock, fftPool};
    FracFilterBankCache bankCache{bankCacheLock};
};

ProcessState& state() {
    static ProcessState s;
    return s;
}

// Made at load time rather than on first use.
[[maybe_unused]] const bool kStateReady = (state(), true);

}  // namespace

FftPool& FftPool::shared() { return state().fftPool; }
FirFilterCache& FirFilterCache::shared() { return state().filterCache; }
FracFilterBankCache& FracFilterBankCache::shared() { return state().bankCache; }

}  // namespace rsmp
