/*
 * Inverts the DCT-II by running the forward steps backwards. It twiddles the N coefficients into a
 * Hermitian spectrum, reorders it for the FFT, takes the inverse real FFT and then undoes the
 * even/odd sample reordering. prepare() works as in the forward transform, but it uses the held
 * tables only when both the real and the imaginary one exist for the length.
 */
#include "utility/dct/idct.h"

#include "utility/dct/dct_coef_database.h"

namespace tolv::util::idct {

IDct::IDct() : mFFT_(std::make_shared<tolv::util::fft::SimdFft>()) {}

bool IDct::prepare(unsigned int frameSize) {
    if (frameSize_ != 0 && frameSize == frameSize_) return true;
    if (!tolv::util::fft::SimdFft::isSupportedSize(frameSize)) return false;
    mFFT_->setSize(frameSize);
    const std::vector<float>* re = idctCoeffRealTable(frameSize);
    const std::vector<float>* im = idctCoeffImagTable(frameSize);
    if (re != nullptr && im != nullptr) {
        ownReal_.clear();
        ownImag_.clear();
        idctCoeffReal_ = re->data();
        idctCoeffImag_ = im->data();
    } else {
        ownReal_ = makeIdctCoeffReal(frameSize);
        ownImag_ = makeIdctCoeffImag(frameSize);
        idctCoeffReal_ = ownReal_.data();
        idctCoeffImag_ = ownImag_.data();
    }
    z_.assign(2 * static_cast<size_t>(frameSize), 0.0f);
    s_.assign(frameSize, 0.0f);
    v_.assign(frameSize, 0.0f);
    frameSize_ = frameSize;
    return true;
}

// W_k = c_k·y_k·e^(+iθ_k); Z_0 = W_0 and Z_j = (W_j + conj(W_(N−j)))·0.5, the Hermitian part of W.
void IDct::hermitianInto(const float* data, float* z) const {
    const unsigned int n = frameSize_;
    const float* cr = idctCoeffReal_;
    const float* ci = idctCoeffImag_;
    // Bin 0 has no partner. Its imaginary part is ci[0]·y0, and ci[0] = sin 0 = 0.
    z[0] = cr[0] * data[0];
    z[1] = ci[0] * data[0];
    for (unsigned int j = 1; j < n; ++j) {
        const float wr = cr[j] * data[j], wi = ci[j] * data[j];
        // For j = N/2 the partner is the bin itself, so mr = wr, mi = wi and the bin comes out
        // real, (wr, 0).
        const float mr = cr[n - j] * data[n - j], mi = ci[n - j] * data[n - j];
        z[2 * j] = (wr + mr) * 0.5f;
        // Bins j and N − j get equal real parts and opposite imaginary parts, the symmetry an
        // inverse real FFT needs for a real output.
        z[2 * j + 1] = (wi - mi) * 0.5f;
    }
}

std::vector<float> IDct::multiplyIDctCoeff(const std::vector<float>& data, unsigned int frameSize) {
    if (data.size() < frameSize || !prepare(frameSize)) return {};
    std::vector<float> z(2 * static_cast<size_t>(frameSize));
    hermitianInto(data.data(), z.data());
    return z;
}

// Inverse of the forward reordering: x[2i] = v[i] and x[2i+1] = v[N−1−i]. It depends only on N and
// needs no prepare.
std::vector<float> IDct::reverseDataReorganize(const std::vector<float>& data, unsigned int frameSize) {
    const unsigned int n = frameSize, h = n / 2;
    if (data.size() < n) return {};
    std::vector<float> x(n);
    for (unsigned int i = 0; i < h; ++i) {
        x[2 * i] = data[i];
        x[2 * i + 1] = data[n - 1 - i];
    }
    return x;
}

void IDct::idctfft(std::vector<float>& out, const std::vector<float>& data, unsigned int frameSize) {
    if (data.size() < frameSize || !prepare(frameSize)) {
        out.clear();
        return;
    }
    const unsigned int n = frameSize, h = n / 2;
    hermitianInto(data.data(), z_.data());  // before `out` changes: it may be `data` itself
    // Moves the (re, im) pairs into the FFT's own order before the inverse transform.
    mFFT_->reverseOrder(z_.data(), s_.data());
    mFFT_->iRealFFT(s_.data(), v_.data());
    out.resize(n);
    for (unsigned int i = 0; i < h; ++i) {
        out[2 * i] = v_[i];
        out[2 * i + 1] = v_[n - 1 - i];
    }
}

std::vector<float> IDct::idctfft(const std::vector<float>& data, unsigned int frameSize) {
    std::vector<float> out;
    idctfft(out, data, frameSize);
    return out;
}

}  // namespace tolv::util::idct
