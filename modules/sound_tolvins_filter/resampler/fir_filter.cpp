/*
 * Builds the FFT-domain low-pass filters and caches them. designFirTaps applies the calibration
 * table to the closed-form design, and FirFilter::build turns the taps into a scaled spectrum in
 * linear or minimum phase. FirFilterCache keeps built filters in a most-recently-used list under
 * one lock. It designs a filter on a miss and trims one entry per miss once the list holds
 * kTrimThreshold or more.
 */
#include "resampler/fir_filter.h"

#include <cmath>
#include <memory>
#include <vector>

#include "resampler/fft_pool.h"
#include "resampler/fir_correction_tables.h"
#include "resampler/fir_design.h"

namespace rsmp {
namespace {

// Returns the FFT block to the pool when the scope ends, including on exceptions.
struct FftLease {
    FftPool& pool;
    FftBlock* block;
    FftLease(FftPool& p, int e) : pool(p), block(p.acquire(e)) {}
    ~FftLease() { pool.release(block); }
};

int exponentOf(int n) {
    int e = 0;
    while ((1 << e) < n) ++e;
    return e;
}

}  // namespace

void makeMinimumPhase(double* h, int length, int lengthFactor, double* groupDelayOut, FftPool& pool) {
    // For the factor 16 and 201 taps, 3216 points round up to 2^12 = 4096.
    const int e = std::max(FftPool::kMinExponent, exponentOf(lengthFactor * length));
    FftLease fft(pool, e);
    const int m = fft.block->size;
    AlignedDoubles buf(static_cast<std::size_t>(m));
    std::vector<double> mag(static_cast<std::size_t>(m / 2));
    double* x = buf.data();
    for (int i = 0; i < length; ++i) x[i] = h[i];
    fft.block->forward(x);
    // Log magnitude spectrum (real cepstrum input).
    const double dc = x[0], nyq = x[1];
    x[0] = std::log(std::fabs(dc) + 1e-300);
    x[1] = std::log(std::fabs(nyq) + 1e-300);
    for (int k = 1; k < m / 2; ++k) {
        const double a = std::hypot(x[2 * k], x[2 * k + 1]);
        mag[k] = a;
        x[2 * k] = std::log(a + 1e-300);
        x[2 * k + 1] = 0.0;
    }
    // Unnormalised, so x holds m times the real cepstrum; the 1 / m scale is applied in the fold.
    fft.block->backward(x);
    // Fold: an odd cepstrum whose transform is i times the minimum phase.
    const double s = 1.0 / m;
    x[0] = 0.0;
    for (int i = 1; i < m / 2; ++i) x[i] *= s;
    x[m / 2] = 0.0;
    for (int i = m / 2 + 1; i < m; ++i) x[i] *= -s;
    fft.block->forward(x);
    x[0] = dc;
    x[1] = nyq;
    for (int k = 1; k < m / 2; ++k) {
        // Each imaginary slot now holds the minimum phase at bin k, which is recombined with the
        // original magnitude.
        const double phi = x[2 * k + 1];
        x[2 * k] = mag[k] * std::cos(phi);
        x[2 * k + 1] = mag[k] * std::sin(phi);
    }
    // Unnormalised inverse: the taps come back scaled by m. Dividing by the tap sum cancels this,
    // and the group delay does not change.
    fft.block->backward(x);
    for (int i = 0; i < length; ++i) h[i] = x[i];
    *groupDelayOut = groupDelay(h, length, 0.0);
}

std::vector<double> designFirTaps(double normFreq, double transitionBand, double attenuation, FirDesign* designOut) {
    // The probe, with correction 0, only supplies the design class and rejects invalid requests
    // before the table lookup.
    const FirDesign probe = designFirParameters(normFreq, transitionBand, attenuation, 0);
    const double x = firDesignOffset(probe.designClass, attenuation) - attenuation;
    const int correction = kFirCorrectionTables[probe.designClass - 1][firCorrectionIndex(x)];
    return designFirKernel(normFreq, transitionBand, attenuation, correction, designOut);
}

void FirFilter::build(FftPool& pool) {
    FirDesign d;
    std::vector<double> h = designFirTaps(normFreq, transitionBand, attenuation, &d);

    const int u = d.halfLength;
    kernelLength = d.kernelLength;
    // Every convolver size derived from N (N / up-factor, N / down-factor, factors up to 4) must stay at or
    // above the transform's minimum, so very short kernels still get N >= 128.
    blockBits = std::max(d.blockBits, FftPool::kMinExponent + 1);
    const int n = fftLength();
    FftLease fft(pool, blockBits + 1);
    spectrum.allocate(static_cast<std::size_t>(n));
    double* s = spectrum.data();

    linearPhase = phaseMode == 0;
    if (linearPhase) {
        latency = u;
        fractionalLatency = 0.0;
        double sum = 0.0;
        for (double v : h) sum += v;
        // Dividing by the tap sum sets the DC gain to gain, and dividing by n supplies the scale
        // the unnormalised inverse transform lacks.
        const double scale = gain / (n * sum);
        // Zero-phase placement puts the centre tap at index 0 and wraps its mirror pairs to n - j,
        // so the spectrum is real and the latency is u.
        s[0] = h[u] * scale;
        for (int j = 1; j <= u; ++j) {
            s[j] = h[u + j] * scale;
            s[n - j] = s[j];
        }
        fft.block->forward(s);
        // A real spectrum leaves the imaginary slots empty, so they can take a copy of the real
        // parts.
        for (int k = 1; k < n / 2; ++k) s[2 * k + 1] = s[2 * k];
    } else {
        double g = 0.0;
        makeMinimumPhase(h.data(), kernelLength, 16, &g, pool);
        latency = static_cast<int>(g);
        fractionalLatency = g - latency;
        double sum = 0.0;
        for (double v : h) sum += v;
        const double scale = gain / (n * sum);
        for (int i = 0; i < kernelLength; ++i) s[i] = h[i] * scale;
        fft.block->forward(s);
    }
}

FirFilterCache::~FirFilterCache() {
    while (head_) {
        FirFilter* f = head_;
        head_ = f->next;
        delete f;
    }
}

FirFilter* FirFilterCache::acquire(double normFreq, double transitionBand, double attenuation, int phaseMode,
                                   double gain) {
    CriticalSectionGuard guard(lock_);
    FirFilter* prev = nullptr;
    // A hit moves the entry to the head, keeping the list in most-recently-used order.
    for (FirFilter* f = head_; f; prev = f, f = f->next) {
        if (f->matches(normFreq, transitionBand, attenuation, phaseMode, gain)) {
            ++f->refCount;
            if (prev) {
                prev->next = f->next;
                f->next = head_;
                head_ = f;
            }
            return f;
        }
    }
    // Miss. Design first, so that a refused request leaves the cache as it was.
    auto entry = std::unique_ptr<FirFilter>(new FirFilter);
    entry->normFreq = normFreq;
    entry->transitionBand = transitionBand;
    entry->attenuation = attenuation;
    entry->phaseMode = phaseMode;
    entry->gain = gain;
    entry->refCount = 1;
    entry->build(pool_);
    // prev is the tail after a full scan, and trimming needs a non-empty list. It removes or
    // rotates only one entry, so the list can grow past kTrimThreshold while its tail stays in
    // use.
    if (count_ >= kTrimThreshold && prev) {
        // Unlink the least recently used entry: dropped when unused, else kept at the head.
        FirFilter* before = nullptr;
        for (FirFilter* f = head_; f != prev; f = f->next) before = f;
        if (before) before->next = nullptr; else head_ = nullptr;
        if (prev->refCount == 0) {
            delete prev;
            --count_;
        } else {
            prev->next = head_;
            head_ = prev;
        }
    }
    entry->next = head_;
    head_ = entry.release();
    ++count_;
    return head_;
}

void FirFilterCache::release(FirFilter* filter) {
    if (filter == nullptr) return;
    CriticalSectionGuard guard(lock_);
    // Floors the count at zero; an unused entry stays cached until it is trimmed or the cache is
    // destroyed.
    if (filter->refCount > 0) --filter->refCount;
}

}  // namespace rsmp
