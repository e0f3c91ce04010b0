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
    frameSize_ = frameSize;
    return true;
}

std::vector<float> IDct::multiplyIDctCoeff(const std::vector<float>& data, unsigned int frameSize) {
    const unsigned int n = frameSize;
    std::vector<float> w(2 * static_cast<size_t>(n));
    for (unsigned int k = 0; k < n; ++k) {
        w[2 * k] = idctCoeffReal_[k] * data[k];
        w[2 * k + 1] = idctCoeffImag_[k] * data[k];
    }
    std::vector<float> z(2 * static_cast<size_t>(n));
    z[0] = w[0];
    z[1] = w[1];
    for (unsigned int j = 1; j < n; ++j) {
        z[2 * j] = (w[2 * j] + w[2 * (n - j)]) * 0.5f;
        z[2 * j + 1] = (w[2 * j + 1] - w[2 * (n - j) + 1]) * 0.5f;
    }
    return z;
}

std::vector<float> IDct::reverseDataReorganize(const std::vector<float>& data, unsigned int frameSize) {
    const unsigned int n = frameSize, h = n / 2;
    std::vector<float> x(n);
    for (unsigned int i = 0; i < h; ++i) {
        x[2 * i] = data[i];
        x[2 * i + 1] = data[n - 1 - i];
    }
    return x;
}

std::vector<float> IDct::idctfft(const std::vector<float>& data, unsigned int frameSize) {
    if (data.size() < frameSize || !prepare(frameSize)) return {};
    const unsigned int n = frameSize;
    const std::vector<float> z = multiplyIDctCoeff(data, n);
    std::vector<float> s(n), v(n);
    mFFT_->reverseOrder(z.data(), s.data());
    mFFT_->iRealFFT(s.data(), v.data());
    return reverseDataReorganize(v, n);
}

}  // namespace tolv::util::idct
