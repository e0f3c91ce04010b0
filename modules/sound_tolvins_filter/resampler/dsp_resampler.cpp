/*
 * Builds a chain of stages from the source rate a to the target rate b and runs input through it.
 * Each stage is built with the fractional latency left by the one before, and addStage() chains
 * the worst-case output lengths to size two ping-pong work buffers, which processPiece()
 * alternates between stages. process() zeroes non-finite input, passes it through unchanged when
 * no stage exists, and splits input longer than maxInputLength_ into pieces whose outputs are
 * joined.
 */
#include "resampler/dsp_resampler.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "resampler/common_divisor.h"
#include "resampler/dsp_block_convolver.h"
#include "resampler/dsp_frac_interpolator.h"
#include "resampler/dsp_hb_downsampler.h"
#include "resampler/dsp_hb_upsampler.h"
#include "resampler/fir_filter.h"

namespace rsmp {
namespace {

constexpr double kMaxRatio = 65536.0;
constexpr long long kMaxBufferLength = 1 << 26;

}  // namespace

DspResampler::DspResampler(double a, double b, int maxInputLength, double t, double att, int phase)
    : maxInputLength_(maxInputLength), maxOutputLength_(maxInputLength) {
    if (!std::isfinite(a) || !std::isfinite(b) || !(a > 0.0) || !(b > 0.0))
        throw std::invalid_argument("sampling rates must be positive and finite");
    if (a / b > kMaxRatio || b / a > kMaxRatio) throw std::invalid_argument("sampling rate ratio too large");
    if (maxInputLength < 1 || maxInputLength > kMaxBufferLength)
        throw std::invalid_argument("maximal input length out of range");
    if (!std::isfinite(t) || !(t > 0.0) || t > 50.0)
        throw std::invalid_argument("transition band must lie in (0, 50] percent");
    if (!std::isfinite(att) || !(att >= 25.0))
        throw std::invalid_argument("stop-band attenuation must be at least 25 dB");
    attenuation_ = att;
    phaseMode_ = phase;
    // A throwing constructor runs no destructor, so the stages added so far are deleted here.
    try {
        build(a, b, t, att);
    } catch (...) {
        destroyStages();
        throw;
    }
}

DspResampler::~DspResampler() { destroyStages(); }

void DspResampler::destroyStages() {
    for (int i = 0; i < stageCount_; ++i) delete stages_[i];
    stageCount_ = 0;
    std::free(stageBlock_);
    stageBlock_ = nullptr;
    stages_ = nullptr;
    stageCapacity_ = 0;
}

void DspResampler::addStage(DspProcessor* stage) {
    // Null is ignored; otherwise the chain owns the stage and deletes it even when growing the
    // array fails.
    if (stage == nullptr) return;
    if (stageCount_ == stageCapacity_) {
        const int capacity = stageCount_ + 8;
        // Grows by 8 slots; 64 spare bytes let the array start on a 64-byte boundary, while the
        // raw pointer is kept for free().
        void* raw = std::malloc(sizeof(DspProcessor*) * static_cast<std::size_t>(capacity) + 64);
        if (raw == nullptr) {
            delete stage;
            throw std::bad_alloc();
        }
        const auto addr = reinterpret_cast<std::uintptr_t>(raw);
        auto** arr = reinterpret_cast<DspProcessor**>((addr + 63) & ~std::uintptr_t(63));
        if (stageCount_) std::memcpy(arr, stages_, sizeof(DspProcessor*) * static_cast<std::size_t>(stageCount_));
        std::free(stageBlock_);
        stageBlock_ = raw;
        stages_ = arr;
        stageCapacity_ = capacity;
    }
    stages_[stageCount_++] = stage;
    // The next stage is built with this fractional latency, and its worst-case input is this
    // stage's worst-case output.
    fractionalLatency_ = stage->fractionalLatency();
    const long long next = stage->maxOutputLength(maxOutputLength_);
    if (next > kMaxBufferLength) throw std::invalid_argument("sampling rate ratio too large for the input length");
    maxOutputLength_ = static_cast<int>(next);
    // Stage i writes into buffer i & 1, which bufferIndex_ follows by toggling, so each buffer
    // fits the largest output of its stages.
    if (bufferLength_[bufferIndex_] < maxOutputLength_) bufferLength_[bufferIndex_] = maxOutputLength_;
    bufferIndex_ ^= 1;
}

void DspResampler::addConvolver(int up, int down, double cutoff, double gain, double tb) {
    FirFilter* f = FirFilterCache::shared().acquire(cutoff, tb, attenuation_, phaseMode_, gain);
    DspBlockConvolver* c = nullptr;
    try {
        c = new DspBlockConvolver(f, up, down, fractionalLatency_, true);
    } catch (...) {
        // The convolver did not take the filter reference, so it goes back to the cache.
        FirFilterCache::shared().release(f);
        throw;
    }
    addStage(c);
}

void DspResampler::build(double a, double b, double t, double att) {
    if (a == b) return;
    auto halfbandUp = [&](int k, bool third) { addStage(new DspHBUpsampler(att, k, third, fractionalLatency_, true)); };
    auto halfbandDown = [&](int k, bool third) { addStage(new DspHBDownsampler(att, k, third, fractionalLatency_)); };
    auto fractional = [&](double src, double dst, bool third) {
        addStage(new DspFracInterpolator(src, dst, att, third, fractionalLatency_));
    };

    // Fixed small ratios: one convolver.
    if (a == 2 * b) {
        addConvolver(1, 2, 1.0 / 2, 1, t);
    } else if (a == 3 * b) {
        addConvolver(1, 3, 1.0 / 3, 1, t);
    } else if (2 * a == 3 * b) {
        addConvolver(2, 3, 1.0 / 3, 2, t);
    } else if (3 * a == 2 * b) {
        addConvolver(3, 2, 1.0 / 3, 3, t);
    } else if (3 * a == 4 * b) {
        addConvolver(3, 4, 1.0 / 4, 3, t);
    } else {
        // Power-of-two and three-times-power-of-two upsampling.
        int pow2 = -1, pow3 = -1;
        // pow2 = n when b = a * 2^(n+1); e.g. 48000 to 192000 gives n = 1: one doubling convolver
        // and one half-band upsampler.
        for (int n = 0; std::ldexp(a, n + 1) <= b; ++n)
            if (std::ldexp(a, n + 1) == b) pow2 = n;
        if (pow2 < 0)
            for (int n = 0; 3 * std::ldexp(a, n) <= b; ++n)
                if (3 * std::ldexp(a, n) == b) pow3 = n;
        if (pow2 >= 0) {
            addConvolver(2, 1, 0.5, 2, t);
            for (int k = 0; k < pow2; ++k) halfbandUp(k, false);
        } else if (pow3 >= 0) {
            addConvolver(3, 1, 1.0 / 3, 3, t);
            for (int k = 0; k < pow3; ++k) halfbandUp(k, true);
        } else if (2 * b > a) {
            // Upsampling, or downsampling by less than 2: double first, then interpolate.
            addConvolver(2, 1, b < a ? 0.5 * b / a : 0.5, 2, t);
            // k ends as the first value with aPrime * 2^(k+1) > b; e.g. a = 44100, b = 96000, t =
            // 2: aPrime is about 45700, 91400 <= 96000, so k = 1 and m = 2.
            const double aPrime = a / (1 - 0.0175 * t);
            int k = 0;
            while (!(std::ldexp(aPrime, k + 1) > b)) ++k;
            const double m = std::ldexp(1.0, k);
            bool done = false;
            if (k == 0) {
                fractional(2 * a, b, false);
                done = true;
            } else if (k == 1) {
                // With one doubling, the fractional stage alone is used when 2a to b passes the
                // whole-number test of the interpolator's rational mode.
                double g = 0.0;
                if (findCommonDivisor(2 * a, b, g) && g >= 1.0 && std::trunc(b / g) <= 1500.0 &&
                    b / g == std::trunc(b / g) && 2 * a / g == std::trunc(2 * a / g)) {
                    fractional(2 * a, b, false);
                    done = true;
                }
            }
            if (!done) {
                // The interpolator sees only the ratio: 2a * m to b turns the doubled input into b
                // / m, which the convolver and k - 1 half-band stages raise by 2^k to b.
                fractional(2 * a * m, b, false);
                addConvolver(2, 1, 0.5, 2, std::min(45.0, (1 - m * a / b) / 0.0175));
                for (int j = 0; j <= k - 2; ++j) halfbandUp(j, false);
            }
        } else {
            // Downsampling by 2 or more: half-band stages, one convolver, maybe a fractional stage.
            int n = 0;
            while (a >= 4 * b * std::ldexp(1.0, n)) ++n;
            const double r = b * std::ldexp(1.0, n);
            // Each half-band downsampler has DC gain 2, so the convolver's gain 2^-n restores
            // unity.
            const double g = std::ldexp(1.0, -n);
            int down = 1;
            double f;
            bool third;
            bool frac = false;
            if (2 * r == a) {
                down = 2;
                f = 0.5;
                third = false;
            } else if (3 * r == a) {
                down = 3;
                f = 1.0 / 3;
                third = true;
            } else {
                f = r / a;
                third = 3 * f <= 1;
                frac = true;
            }
            // E.g. 192000 to 44100: n = 1 and r = 88200 fits neither 2r nor 3r, giving one
            // half-band stage, a convolver with f = r / a and a fractional stage from 96000 to
            // 44100.
            for (int j = 0; j < n; ++j) halfbandDown(n - 1 - j, third);
            addConvolver(1, down, f, g, t);
            if (frac) fractional(a, r, third);
        }
    }

    // Ping-pong work buffers; buffer 1 starts on a 64-byte boundary too.
    const int len0 = (bufferLength_[0] + 7) & ~7;
    if (len0 + bufferLength_[1] > 0) {
        buffers_.allocate(static_cast<std::size_t>(len0) + static_cast<std::size_t>(bufferLength_[1]));
        buffer_[0] = buffers_.data();
        buffer_[1] = buffers_.data() + len0;
    }
}

int DspResampler::inputLengthBeforeOutput(int pos) const {
    // Walks the stages backwards, turning each output position into the input count that stage
    // needs.
    for (int i = stageCount_ - 1; i >= 0; --i) pos = stages_[i]->inputLengthBeforeOutput(pos);
    return pos;
}

void DspResampler::clear() {
    for (int i = 0; i < stageCount_; ++i) stages_[i]->clear();
}

int DspResampler::process(double* in, int len, double*& out) {
    // Null or empty input returns 0 and leaves out untouched.
    if (in == nullptr || len <= 0) return 0;
    // A non-finite sample would spread through a whole transform block and the filters' memory: it is replaced
    // by silence in the caller's buffer.
    for (int i = 0; i < len; ++i)
        if (!std::isfinite(in[i])) in[i] = 0.0;
    if (stageCount_ == 0) {
        out = in;
        return len;
    }
    if (len <= maxInputLength_) return processPiece(in, len, out);

    // Each piece yields at most maxOutputLength_ samples, so pieces times that bounds the joined
    // output; joined_ only grows.
    const long long pieces = (static_cast<long long>(len) + maxInputLength_ - 1) / maxInputLength_;
    const long long most = pieces * maxOutputLength_;
    if (most > INT_MAX) throw std::length_error("resampler output too long to count");
    if (joined_.size() < static_cast<std::size_t>(most)) joined_.allocate(static_cast<std::size_t>(most));
    int total = 0;
    for (int done = 0; done < len;) {
        const int piece = std::min(maxInputLength_, len - done);
        double* o = nullptr;
        const int n = processPiece(in + done, piece, o);
        if (n > 0) std::memcpy(joined_.data() + total, o, sizeof(double) * static_cast<std::size_t>(n));
        total += n;
        done += piece;
    }
    out = joined_.data();
    return total;
}

int DspResampler::processPiece(double* in, int len, double*& out) {
    assert(len <= maxInputLength_);
    int n = len;
    double* p = in;
    // A stage may point o at its own storage, so the next stage reads the returned pointer; the
    // chain stops once a stage yields nothing.
    for (int i = 0; i < stageCount_ && n > 0; ++i) {
        double* o = buffer_[i & 1];
        n = stages_[i]->process(p, n, o);
        p = o;
    }
    out = p;
    return n;
}

}  // namespace rsmp
