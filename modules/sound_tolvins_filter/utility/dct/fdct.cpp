/*
 * Runs the DCT-II as an even/odd reorder, a real FFT, a spectrum reorder into (re, im) pairs and a
 * twiddle multiply. prepare() rebuilds the FFT size, table pointer and work vectors only when the
 * length changes. dctfft and dataReorganize call prepare, while multiplyDctCoeff relies on an
 * earlier call.
 */
#include "utility/dct/fdct.h"

#include "utility/dct/dct_coef_database.h"

namespace tolv::util::fdct {

FDct::FDct() : mFFT_(std::make_shared<tolv::util::fft::SimdFft>()) {}

bool FDct::prepare(unsigned int frameSize) {
    if (frameSize_ != 0 && frameSize == frameSize_) return true;
    // A refused length returns before setSize, so the previous length, table and work vectors stay
    // usable.
    if (!tolv::util::fft::SimdFft::isSupportedSize(frameSize)) return false;
    mFFT_->setSize(frameSize);
    // A held table is used in place, and any table computed for an earlier length is dropped.
    if (const std::vector<float>* table = dctCoeffTable(frameSize)) {
        ownCoeff_.clear();
        dctCoeff_ = table->data();
    } else {
        ownCoeff_ = makeDctCoeff(frameSize);
        dctCoeff_ = ownCoeff_.data();
    }
    v_.assign(frameSize, 0.0f);
    s_.assign(frameSize, 0.0f);
    spectrum_.assign(2 * static_cast<size_t>(frameSize), 0.0f);
    frameSize_ = frameSize;
    return true;
}

void FDct::reorganizeInto(const float* data, float* v) const {
    const unsigned int n = frameSize_, h = n / 2;
    for (unsigned int i = 0; i < h; ++i) {
        v[i] = data[2 * i];
        // Odd-indexed samples run backwards into the second half: for N = 8, v = x0 x2 x4 x6 x7 x5
        // x3 x1.
        v[h + i] = data[n - 1 - 2 * i];
    }
}

std::vector<float> FDct::dataReorganize(const std::vector<float>& data, unsigned int frameSize) {
    if (data.size() < frameSize || !prepare(frameSize)) return {};
    std::vector<float> v(frameSize);
    reorganizeInto(data.data(), v.data());
    return v;
}

std::vector<float> FDct::multiplyDctCoeff(const std::vector<float>& data, unsigned int frameSize) {
    // Uses the table from the last prepare and does not prepare itself; frameSize counts the 2N
    // floats.
    if (data.size() < frameSize || frameSize != 2 * frameSize_ || dctCoeff_ == nullptr) return {};
    std::vector<float> p(frameSize);
    for (unsigned int j = 0; j < frameSize; ++j) p[j] = dctCoeff_[j] * data[j];
    return p;
}

void FDct::dctfft(std::vector<float>& out, const std::vector<float>& data, unsigned int frameSize) {
    if (data.size() < frameSize || !prepare(frameSize)) {
        out.clear();
        return;
    }
    const unsigned int n = frameSize;
    reorganizeInto(data.data(), v_.data());  // before `out` changes: it may be `data` itself
    mFFT_->realFFT(v_.data(), s_.data());
    mFFT_->normalizeOrder(s_.data(), spectrum_.data());
    out.resize(n);
    const float* c = dctCoeff_;
    const float* x = spectrum_.data();
    // Computes Re(c_k·e^(−iθ_k)·X_k) = c_k·(cos θ_k·Re X_k + sin θ_k·Im X_k); the table's negated
    // sine turns the minus into a plus.
    for (unsigned int k = 0; k < n; ++k) out[k] = c[2 * k] * x[2 * k] - c[2 * k + 1] * x[2 * k + 1];
}

std::vector<float> FDct::dctfft(const std::vector<float>& data, unsigned int frameSize) {
    std::vector<float> out;
    dctfft(out, data, frameSize);
    return out;
}

}  // namespace tolv::util::fdct
