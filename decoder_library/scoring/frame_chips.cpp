#include "scoring/frame_chips.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

#include "chips/qim_decoder.h"
#include "chips/svd_decoder.h"
#include "chips/svd_fast_chips.h"
#include "utility/dct/dct_coef_database.h"
#include "utility/fft/plan_calls.h"
#include "utility/simd/float4.h"

namespace kestrum {
namespace {

namespace kernel = tolv::util::fft::kernel;
using B = tolv::simd::Native;

}  // namespace

FrameChipReader::FrameChipReader(uint32_t frameSize) : frameSize_(frameSize) {
    const std::vector<float>* table = tolv::util::fdct::dctCoeffTable(frameSize);
    if (table == nullptr) throw std::invalid_argument("no DCT table for this frame length");
    coeff_ = table->data();
    plan_ = kernel::newPlan<kernel::PlanRecord<float>>(static_cast<int>(frameSize), kernel::kReal);
    if (plan_ == nullptr) throw std::bad_alloc();
    const size_t n = frameSize;
    const size_t half = n / 2 + kBatch;
    block_ = static_cast<float*>(kernel::alignedMalloc(((3 + kBatch) * n + 4 * half) * sizeof(float)));
    if (block_ == nullptr) {
        kernel::destroyPlan(plan_);
        throw std::bad_alloc();
    }
    reordered_ = block_;
    z_ = block_ + n;
    work_ = block_ + 2 * n;
    spectra_ = block_ + 3 * n;
    std::fill(spectra_, spectra_ + kBatch * n, 0.0f);
    even_ = spectra_ + kBatch * n;
    odd_ = even_ + half;
    evenBackward_ = odd_ + half;
    oddBackward_ = evenBackward_ + half;
    // Coefficient k needs FFT bin k (k <= n/2) or the conjugate of bin n - k. The split makes bin k (1 <= k <= M/2,
    // M = n/2) in the step that starts at 1 + 4 floor((k - 1) / 4), and bin M - k in the same step.
    const size_t M = n / 2, h = M / 2;
    for (size_t k = kFirstBin; k < std::min<size_t>(kEndBin, n); ++k) {
        const size_t bin = k <= M ? k : n - k;
        if (bin == 0 || bin == M) continue;  // X_0 and X_M come from Z_0 alone
        const size_t low = bin <= h ? bin : M - bin;
        const size_t step = 1 + 4 * ((low - 1) / 4);
        if (std::find(splitSteps_.begin(), splitSteps_.end(), step) == splitSteps_.end()) splitSteps_.push_back(step);
    }
    if (frameSize >= kSlidingFrameSize) sliding_ = std::make_unique<SlidingBins>(frameSize);
}

FrameChipReader::~FrameChipReader() {
    kernel::alignedFree(block_);
    kernel::destroyPlan(plan_);
}

const float* FrameChipReader::transform(const float* samples, size_t slot) {
    const size_t n = frameSize_, h = n / 2;
    // The DCT's reordering (even samples forward, odd samples backward) of the doubled samples; doubling is exact,
    // and x + x is 2 x.
    for (size_t i = 0; i < h; i += 4) {
        B::V even, odd;
        B::loadDeinterleave2(samples + 2 * i, even, odd);
        B::store(reordered_ + i, B::add(even, even));
        B::store(reordered_ + n - 4 - i, B::reverse(B::add(odd, odd)));
    }
    return transformReordered(slot);
}

const float* FrameChipReader::transformReordered(size_t slot) {
    const size_t n = frameSize_, h = n / 2;
    // The forward real transform as the transform itself runs it (the lane passes start in the buffer that makes
    // them end in the work buffer, the combining step writes Z), with only the split steps the coefficients need.
    const bool odd = plan_->ifac[1] % 2 == 1;
    kernel::lanePasses<B, false>(*plan_, reordered_, odd ? work_ : z_, odd ? z_ : work_, true, false);
    kernel::combine<B>(*plan_, work_, z_);
    for (size_t step : splitSteps_) kernel::realSplitStep<B>(*plan_, z_, step);

    // Each coefficient is c cos(theta) Re X - (-c sin(theta)) Im X, computed as the full transform computes it;
    // bins above n/2 are the conjugates of those below, and X_(n/2) = Re Z_0 - Im Z_0 is real.
    const float* re = z_;
    const float* im = z_ + h;
    float* spectrum = spectra_ + slot * n;
    const size_t end = std::min<size_t>(kEndBin, n);
    size_t k = kFirstBin;
    for (; k + 4 <= std::min(end, h); k += 4) {
        B::V cr, ci;
        B::loadDeinterleave2(coeff_ + 2 * k, cr, ci);
        B::store(spectrum + k, B::sub(B::mul(cr, B::load(re + k)), B::mul(ci, B::load(im + k))));
    }
    for (; k < end; ++k) {
        float xr, xi;
        if (k < h) {
            xr = re[k];
            xi = im[k];
        } else if (k == h) {
            xr = re[0] - im[0];
            xi = 0.0f;
        } else {
            xr = re[n - k];
            xi = -im[n - k];
        }
        spectrum[k] = coeff_[2 * k] * xr - coeff_[2 * k + 1] * xi;
    }
    return spectrum;
}

void FrameChipReader::read(const float* first, size_t count, float* qim, float* svd) {
    if (sliding_ && count >= kSlidingRun) {
        readSliding(first, count, qim, svd);
        return;
    }
    size_t frames[kBatch];
    for (size_t g = 0; g < count; g += kBatch) {
        const size_t n = std::min(kBatch, count - g);
        for (size_t j = 0; j < n; ++j) frames[j] = j;
        readExact(first + g, frames, n, qim + g, svd + g);
    }
}

void FrameChipReader::readExact(const float* first, const size_t* frames, size_t count, float* qim, float* svd) {
    using tolv::util::wm::QimDecoder;
    using tolv::util::wm::SvdDecoder;
    // The frames start at first + frames[j], all within kBatch samples of `first`. Frame g's even samples are the
    // stretch's even (g even) or odd (g odd) samples from g / 2 on, and its odd samples the others. The doubled even
    // and odd samples of the stretch, each also backward, are made once; each frame's reordering is then two plain
    // copies:
    //   g = 2q:     v[0, h) = E[q, q + h),  v[h, n) = O[q + h - 1 down to q]
    //   g = 2q + 1: v[0, h) = O[q, q + h),  v[h, n) = E[q + h down to q + 1]
    const size_t n = frameSize_, h = n / 2;
    const size_t span = n + frames[count - 1];  // samples the frames cover
    const size_t evens = (span + 1) / 2, odds = span / 2;
    for (size_t i = 0; i < evens; ++i) even_[i] = first[2 * i] + first[2 * i];
    for (size_t i = 0; i < odds; ++i) odd_[i] = first[2 * i + 1] + first[2 * i + 1];
    for (size_t i = 0; i < evens; ++i) evenBackward_[i] = even_[evens - 1 - i];
    for (size_t i = 0; i < odds; ++i) oddBackward_[i] = odd_[odds - 1 - i];
    const float* spectra[kBatch];
    const float* bands[kBatch];
    for (size_t j = 0; j < count; ++j) {
        const size_t g = frames[j], q = g / 2;
        if (g % 2 == 0) {
            std::copy(even_ + q, even_ + q + h, reordered_);
            std::copy(oddBackward_ + (odds - q - h), oddBackward_ + (odds - q), reordered_ + h);
        } else {
            std::copy(odd_ + q, odd_ + q + h, reordered_);
            std::copy(evenBackward_ + (evens - 1 - q - h), evenBackward_ + (evens - 1 - q), reordered_ + h);
        }
        spectra[j] = transformReordered(j);
        bands[j] = spectra[j] + SvdDecoder::EMBED_PTS_BEGIN;
    }
    QimDecoder::chipsOf(spectra, count, frameSize_, qim);
    SvdDecoder::fastChipsOf(bands, count, svd);
}

void FrameChipReader::readSliding(const float* first, size_t count, float* qim, float* svd) {
    using tolv::util::wm::QimDecoder;
    using tolv::util::wm::SvdDecoder;
    constexpr float kUnit = 1.0f / 16777216.0f;
    bool certain[kMostFrames];
    float bands[kMostFrames][SvdDecoder::EMBED_PTS_LEN];
    float slack[kMostFrames + 3];
    // A frame of zeros has a spectrum of zeros: no QIM vote, and a singular value of exactly 0.
    const float silentSvd = SvdDecoder::chipOfSigma(0.0f);
    sliding_->start(first);
    for (size_t g = 0; g < count; ++g) {
        if (g > 0) sliding_->step();
        if (sliding_->silent()) {
            certain[g] = true;
            qim[g] = 0.0f;
            std::fill(bands[g], bands[g] + SvdDecoder::EMBED_PTS_LEN, 0.0f);
            slack[g] = -1.0f;  // decided here, not by the bounds
            continue;
        }
        const double* bins = sliding_->bins();
        const double error = sliding_->error();
        certain[g] = QimDecoder::certainChipOf(bins, frameSize_, error, qim[g]);
        // The halved band the decoder would decompose lies within 2 error (16 entries, each within error / 2) of
        // this one in Frobenius norm, and rounding it to float moves it by at most a unit of its norm.
        double norm2 = 0.0;
        for (unsigned j = 0; j < SvdDecoder::EMBED_PTS_LEN; ++j) {
            const double v = bins[SvdDecoder::EMBED_PTS_BEGIN + j];
            bands[g][j] = static_cast<float>(v);
            norm2 += v * v;
        }
        slack[g] = static_cast<float>((2.0 * error + 2.0 * kUnit * std::sqrt(norm2)) * (1.0 + 16.0 * kUnit));
        if (!std::isfinite(slack[g])) certain[g] = false;
    }
    for (size_t g = count; g < count + 3; ++g) slack[g] = 0.0f;
    for (size_t g = 0; g < count; g += 4) {
        const float* lanes[4];
        for (size_t l = 0; l < 4; ++l) lanes[l] = bands[g + l < count ? g + l : g];
        float chips[4];
        const int decided = tolv::util::wm::svdChipsByBounds<B>(lanes, chips, slack + g);
        for (size_t l = 0; l < 4 && g + l < count; ++l) {
            if (slack[g + l] < 0.0f) {
                svd[g + l] = silentSvd;
            } else if ((decided >> l) & 1) {
                svd[g + l] = chips[l];
            } else {
                certain[g + l] = false;
            }
        }
    }
    // The rest goes the exact route, in batches of neighbouring frames.
    size_t frames[kBatch];
    size_t pending = 0;
    size_t base = 0;
    float q[kBatch], v[kBatch];
    auto flush = [&] {
        if (pending == 0) return;
        readExact(first + base, frames, pending, q, v);
        for (size_t j = 0; j < pending; ++j) {
            qim[base + frames[j]] = q[j];
            svd[base + frames[j]] = v[j];
        }
        pending = 0;
    };
    for (size_t g = 0; g < count; ++g) {
        if (certain[g]) continue;
        if (pending > 0 && g - base >= kBatch) flush();
        if (pending == 0) base = g;
        frames[pending++] = g - base;
    }
    flush();
}

}  // namespace kestrum
