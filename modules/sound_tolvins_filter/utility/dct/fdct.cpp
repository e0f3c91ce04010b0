#include "utility/dct/fdct.h"

#include "utility/dct/dct_coef_database.h"

namespace tolv::util::fdct {

FDct::FDct() : mFFT_(std::make_shared<tolv::util::fft::SimdFft>()) {}

bool FDct::prepare(unsigned int frameSize) {
    if (frameSize_ != 0 && frameSize == frameSize_) return true;
    if (!tolv::util::fft::SimdFft::isSupportedSize(frameSize)) return false;
    mFFT_->setSize(frameSize);
    if (const std::vector<float>* table = dctCoeffTable(frameSize)) {
        ownCoeff_.clear();
        dctCoeff_ = table->data();
    } else {
        ownCoeff_ = makeDctCoeff(frameSize);
        dctCoeff_ = ownCoeff_.data();
    }
    frameSize_ = frameSize;
    return true;
}

std::vector<float> FDct::dataReorganize(const std::vector<float>& data, unsigned int frameSize) {
    const unsigned int n = frameSize, h = n / 2;
    std::vector<float> v(n);
    for (unsigned int i = 0; i < h; ++i) {
        v[i] = data[2 * i];
        v[h + i] = data[n - 1 - 2 * i];
    }
    return v;
}

std::vector<float> FDct::multiplyDctCoeff(const std::vector<float>& data, unsigned int frameSize) {
    std::vector<float> p(frameSize);
    for (unsigned int j = 0; j < frameSize; ++j) p[j] = dctCoeff_[j] * data[j];
    return p;
}

std::vector<float> FDct::dctfft(const std::vector<float>& data, unsigned int frameSize) {
    if (data.size() < frameSize || !prepare(frameSize)) return {};
    const unsigned int n = frameSize;
    const std::vector<float> v = dataReorganize(data, n);
    std::vector<float> s(n);
    mFFT_->realFFT(v.data(), s.data());
    std::vector<float> spectrum(2 * static_cast<size_t>(n));
    mFFT_->normalizeOrder(s.data(), spectrum.data());
    const std::vector<float> p = multiplyDctCoeff(spectrum, 2 * n);
    std::vector<float> y(n);
    for (unsigned int k = 0; k < n; ++k) y[k] = p[2 * k] - p[2 * k + 1];
    return y;
}

void FDct::dctfft(std::vector<float>& out, const std::vector<float>& data, unsigned int frameSize) {
    out = dctfft(data, frameSize);
}

}  // namespace tolv::util::fdct
