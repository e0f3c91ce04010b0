/*
 * Resamples by U/D with one FIR filter through overlap-save FFT convolution on blocks of
 * 2^(bits+1) samples. process() lays the upsampled stream into the work buffer via place(); each
 * full block gets the saved history appended cyclically, goes through filterBlock(), and the
 * buffers swap, so extract() always reads the previous block's result and output lags one block.
 * Power-of-two U is applied in the spectrum, power-of-two D by a shorter inverse FFT.
 */
#include "resampler/dsp_block_convolver.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "resampler/fft_pool.h"
#include "resampler/fir_filter.h"

namespace rsmp {
namespace {

// Returns the exponent or -1, so a factor of 1 gives 0 and takes the power-of-two paths with no
// shift.
int log2IfPow2(int v) {
    if (v < 1 || (v & (v - 1)) != 0) return -1;
    int s = 0;
    while ((1 << s) < v) ++s;
    return s;
}

}  // namespace

DspBlockConvolver::DspBlockConvolver(FirFilter* filter, int upFactor, int downFactor, double q, bool consumeLatency)
    : filter_(filter), up_(upFactor), down_(downFactor), consumeLatency_(consumeLatency) {
    if (filter == nullptr || upFactor < 1 || downFactor < 1 || upFactor > 1024 || downFactor > 1024)
        throw std::invalid_argument("block convolver needs a filter and factors from 1 to 1024");
    const int len = filter->kernelLength;
    const int bits = filter->blockBits;
    const int n = 2 << bits;
    fftLength_ = n;
    upShift_ = log2IfPow2(up_);
    downShift_ = log2IfPow2(down_);
    if (upShift_ > 0 && downShift_ > 0)
        throw std::invalid_argument("block convolver cannot combine power-of-two up- and down-factors");

    int forwardExponent, histUp;
    // With a power-of-two U the forward FFT runs on the unstuffed block, so history is
    // ceil((len-1)/U) input samples; e.g. bits 9 (n 1024), len 257, U 2: 512-point forward FFT,
    // history 128 (256 upsampled), block 768.
    if (upShift_ >= 0) {
        forwardExponent = bits - upShift_ + 1;
        historyLength_ = (up_ + len - 2) / up_;
        histUp = historyLength_ * up_;
    } else {
        forwardExponent = bits + 1;
        historyLength_ = histUp = len - 1;
    }
    blockLength_ = n - histUp;
    filterOffset_ = filter->linearPhase ? filter->latency : 0;
    const double y = up_ * q + filter->fractionalLatency;
    const int whole = static_cast<int>(y);
    fractionalLatency_ = (y - whole) / down_;
    // Latency includes one whole block because each block's result is read only while the next one
    // fills.
    latency_ = whole + filter->latency + blockLength_;
    // A power-of-two D shrinks the inverse FFT to n/D, so its result already holds one sample per
    // output.
    const int inverseExponent = downShift_ >= 0 ? bits + 1 - downShift_ : bits + 1;
    if (downShift_ >= 1 && upShift_ <= 0) {
        // Keep the block a multiple of D so the decimation grid stays put from block to block, and start the
        // stream so that its first sample lands on the grid.
        const int r = blockLength_ % down_;
        historyLength_ += r;
        blockLength_ -= r;
        latency_ -= r;
        const int v = (whole + filter->latency - filterOffset_) % down_;
        if (v > 0) initialFill_ = down_ - v;
        if (!consumeLatency_) latency_ /= down_;
    } else if (downShift_ < 0 && down_ >= 2 && !consumeLatency_) {
        initialDownSkip_ = latency_ % down_;
        latency_ /= down_;
    }
    if (blockLength_ <= initialFill_ || forwardExponent < FftPool::kMinExponent ||
        inverseExponent < FftPool::kMinExponent)
        throw std::invalid_argument("filter too short for these factors");

    FftPool& pool = FftPool::shared();
    try {
        forward_ = pool.acquire(forwardExponent);
        if (inverseExponent != forwardExponent) separateInverse_ = pool.acquire(inverseExponent);
        inverse_ = separateInverse_ ? separateInverse_ : forward_;
        storage_.allocate(static_cast<std::size_t>(2 * n + historyLength_));
    } catch (...) {
        pool.release(separateInverse_);
        pool.release(forward_);
        throw;
    }
    // One allocation holds the work block (n), the output block (n) and the history, in that
    // order.
    work_ = storage_.data();
    output_ = work_ + n;
    history_ = output_ + n;
    clear();
}

DspBlockConvolver::~DspBlockConvolver() {
    FirFilterCache::shared().release(filter_);
    FftPool::shared().release(separateInverse_);
    FftPool::shared().release(forward_);
}

void DspBlockConvolver::clear() {
    std::memset(storage_.data(), 0, sizeof(double) * storage_.size());
    latencyLeft_ = consumeLatency_ ? latency_ : 0;
    // The first block starts filling at initialFill_, leaving zeros in front so the first output
    // falls on the decimation grid.
    inputSpaceLeft_ = blockLength_ - initialFill_;
    upSkip_ = 0;
    downSkip_ = initialDownSkip_;
}

int DspBlockConvolver::inputLengthBeforeOutput(int pos) const {
    return static_cast<int>(down_ * fractionalLatency_ / up_ +
                            (static_cast<double>(pos) * down_ + latency_) / up_);
}

// ceil(m*U/D) in 64-bit; m 480, U 2, D 3 gives 320.
int DspBlockConvolver::maxOutputLength(int m) const {
    return static_cast<int>((static_cast<long long>(m) * up_ + down_ - 1) / down_);
}

void DspBlockConvolver::place(const double*& in, int position, int count) {
    // Positions and counts are in upsampled samples; with a power-of-two U only every U-th is
    // stored, compactly.
    if (upShift_ >= 0) {
        const int c = count >> upShift_;
        std::memcpy(work_ + (position >> upShift_), in, sizeof(double) * static_cast<std::size_t>(c));
        in += c;
        return;
    }
    double* w = work_ + position;
    // Each input sample is followed by U-1 zeros; upSkip_ carries the zeros still owed into the
    // next call.
    while (count > 0) {
        if (upSkip_ > 0) {
            const int z = std::min(upSkip_, count);
            std::memset(w, 0, sizeof(double) * static_cast<std::size_t>(z));
            w += z;
            count -= z;
            upSkip_ -= z;
        } else {
            *w++ = *in++;
            --count;
            upSkip_ = up_ - 1;
        }
    }
}

int DspBlockConvolver::extractRange(int begin, int end, double* out) {
    const int drop = std::min(latencyLeft_, end - begin);
    latencyLeft_ -= drop;
    begin += drop;
    if (begin >= end) return 0;
    int count = 0;
    if (downShift_ > 0) {
        // Keeps only multiples of D, read at p/D from the shortened inverse output.
        const int first = (begin + down_ - 1) & ~(down_ - 1);
        for (int p = first; p < end; p += down_) out[count++] = output_[p >> downShift_];
    } else if (down_ > 1) {
        // downSkip_ carries the distance to the next grid point: begin 0, end 10, D 3, skip 1
        // reads 1, 4, 7 and leaves skip 0.
        int p = begin + downSkip_;
        for (; p < end; p += down_) out[count++] = output_[p];
        downSkip_ = p - end;
    } else {
        count = end - begin;
        std::memcpy(out, output_ + begin, sizeof(double) * static_cast<std::size_t>(count));
    }
    return count;
}

int DspBlockConvolver::extract(int from, int count, double* out) {
    int produced = 0;
    if (from < 0) {
        // Positions before the block's start are the cyclic tail of the previous result.
        const int end = std::min(0, from + count);
        produced += extractRange(fftLength_ + from, fftLength_ + end, out);
        count -= end - from;
        from = end;
    }
    if (count > 0) produced += extractRange(from, from + count, out + produced);
    return produced;
}

void DspBlockConvolver::filterBlock() {
    const int n = fftLength_;
    double* x = work_;
    // Works in place in the packed real layout: x[0] is DC, x[1] the Nyquist term, pairs from 2 on
    // are re, im.
    forward_->forward(x);
    if (upShift_ > 0) {
        // Spectrum of the zero-stuffed block: the short spectrum repeated, widened by conjugate mirroring.
        int h = n >> upShift_;
        for (int i = 1; i < h / 2; ++i) {
            x[h + 2 * i] = x[h - 2 * i];
            x[h + 2 * i + 1] = -x[h - 2 * i + 1];
        }
        // Zero-stuffing makes the spectrum periodic in h, so the long Nyquist slot takes DC and
        // the short Nyquist becomes a real bin at h.
        x[h] = x[1];
        x[h + 1] = 0.0;
        x[1] = x[0];
        // Each copy doubles the span up to n; the slot after each copy's start is zeroed because
        // it received the Nyquist value.
        for (int cur = 2 * h; cur < n; cur *= 2) {
            std::memcpy(x + cur, x, sizeof(double) * static_cast<std::size_t>(cur));
            x[cur + 1] = 0.0;
        }
    }
    const double* f = filter_->spectrum.data();
    // With a power-of-two D only the lowest n/D of the spectrum is kept; its Nyquist term is the
    // real part of the product at len.
    const int len = n >> std::max(downShift_, 0);
    double nyquist;
    if (downShift_ > 0)
        nyquist = f[len] * x[len] - f[len + 1] * x[len + 1];
    else
        nyquist = f[1] * x[1];
    x[0] *= f[0];
    x[1] = nyquist;
    if (filter_->linearPhase) {
        for (int i = 2; i < len; ++i) x[i] *= f[i];
    } else {
        for (int i = 2; i < len; i += 2) {
            const double re = x[i] * f[i] - x[i + 1] * f[i + 1];
            const double im = x[i] * f[i + 1] + x[i + 1] * f[i];
            x[i] = re;
            x[i + 1] = im;
        }
    }
    inverse_->backward(x);
}

int DspBlockConvolver::process(double* in, int len, double*& out) {
    double* dst = out;
    int produced = 0;
    const double* src = in;
    // Counts upsampled samples in 64-bit so len*U cannot overflow.
    long long n = static_cast<long long>(std::max(len, 0)) * up_;
    while (n > 0) {
        const int p = blockLength_ - inputSpaceLeft_;
        if (n < inputSpaceLeft_) {
            const int c = static_cast<int>(n);
            place(src, p, c);
            inputSpaceLeft_ -= c;
            produced += extract(p - filterOffset_, c, dst + produced);
            break;
        }
        const int c = inputSpaceLeft_;
        place(src, p, c);
        // Block full: the saved history goes behind the new samples (cyclically before them), and the newest
        // samples become the history of the next block.
        const int histPos = upShift_ >= 0 ? blockLength_ >> upShift_ : blockLength_;
        const std::size_t hb = sizeof(double) * static_cast<std::size_t>(historyLength_);
        std::memcpy(work_ + histPos, history_, hb);
        std::memcpy(history_, work_ + histPos - historyLength_, hb);
        filterBlock();
        // output_ is still the previous block here; the swap makes the new result current for the
        // next block.
        produced += extract(p - filterOffset_, c, dst + produced);
        std::swap(work_, output_);
        inputSpaceLeft_ = blockLength_;
        n -= c;
    }
    out = dst;
    return produced;
}

}  // namespace rsmp
