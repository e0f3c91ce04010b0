#include "scoring/frame_chips.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "chips/qim_decoder.h"
#include "chips/svd_decoder.h"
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
    block_ = static_cast<float*>(kernel::alignedMalloc((3 + kMostFrames) * n * sizeof(float)));
    if (block_ == nullptr) {
        kernel::destroyPlan(plan_);
        throw std::bad_alloc();
    }
    reordered_ = block_;
    z_ = block_ + n;
    work_ = block_ + 2 * n;
    spectra_ = block_ + 3 * n;
    std::fill(spectra_, spectra_ + kMostFrames * n, 0.0f);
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
    using tolv::util::wm::QimDecoder;
    using tolv::util::wm::SvdDecoder;
    const float* spectra[kMostFrames];
    const float* bands[kMostFrames];
    for (size_t g = 0; g < count; ++g) {
        spectra[g] = transform(first + g, g);
        bands[g] = spectra[g] + SvdDecoder::EMBED_PTS_BEGIN;
    }
    QimDecoder::chipsOf(spectra, count, frameSize_, qim);
    SvdDecoder::fastChipsOf(bands, count, svd);
}

}  // namespace kestrum
