/*
 * Wraps the single-precision sfft kernel in the IFourier interface: each object owns one real plan
 * and four aligned buffers of size_ floats, three for intermediate data and one as the kernel's
 * work area. init builds a Resources set, adopt moves it into the members and finalize releases
 * one. This lets setSize build the new set before it lets go of the old one.
 */
#include "utility/fft/simd_fft.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace tolv::util::fft {

// Builds and at once releases a real plan, so the answer is whether the kernel could plan this
// length; sizes below 32 are refused before any plan is tried.
bool SimdFft::isSupportedSize(size_t size) {
    if (size < 32 || size > static_cast<size_t>(INT_MAX)) return false;
    SFFT_Setup* s = sfft_new_setup(static_cast<int>(size), SFFT_REAL);
    if (s == nullptr) return false;
    sfft_destroy_setup(s);
    return true;
}

SimdFft::SimdFft() {
    Resources r;
    if (!init(size_, r)) throw std::bad_alloc();
    adopt(size_, r);
}

SimdFft::~SimdFft() {
    Resources r{setup_, {tmpBuff1_, tmpBuff2_, tmpBuff3_, work_}};
    finalize(r);
}

// After the first failed step ok stays false and the remaining buffers stay null; finalize then
// undoes the partial set.
bool SimdFft::init(size_t n, Resources& r) {
    if (n > static_cast<size_t>(INT_MAX)) return false;
    r.setup = sfft_new_setup(static_cast<int>(n), SFFT_REAL);
    bool ok = r.setup != nullptr;
    for (float*& b : r.buff) {
        b = ok ? static_cast<float*>(sfft_aligned_malloc(n * sizeof(float))) : nullptr;
        ok = ok && b != nullptr;
    }
    if (!ok) finalize(r);
    return ok;
}

void SimdFft::finalize(Resources& r) {
    for (float*& b : r.buff) {
        sfft_aligned_free(b);
        b = nullptr;
    }
    sfft_destroy_setup(r.setup);
    r.setup = nullptr;
}

void SimdFft::adopt(size_t n, Resources& r) {
    size_ = n;
    // This is the scaling that every sfft_zconvolve call receives: 1/1024 at the default length.
    sizeInv_ = 1.0f / static_cast<float>(n);
    setup_ = r.setup;
    tmpBuff1_ = r.buff[0];
    tmpBuff2_ = r.buff[1];
    tmpBuff3_ = r.buff[2];
    work_ = r.buff[3];
}

void SimdFft::setSize(const size_t& size) {
    const size_t n = std::max<size_t>(size, 32);
    Resources fresh;
    // The current plan stays in place until the new set is complete. On failure a fresh probe
    // tells an unsupported length (invalid_argument) from lack of memory (bad_alloc), and the
    // object is left unchanged.
    if (!init(n, fresh)) {
        if (!isSupportedSize(n)) {
            throw std::invalid_argument("SimdFft: unsupported transform length " + std::to_string(size));
        }
        throw std::bad_alloc();
    }
    Resources old{setup_, {tmpBuff1_, tmpBuff2_, tmpBuff3_, work_}};
    adopt(n, fresh);
    finalize(old);
}

void SimdFft::getRealMagnitudeDb(const std::vector<float>&, std::vector<float>&) {}

void SimdFft::realFFT(const float* input, float* output) {
    sfft_transform(setup_, input, output, work_, SFFT_FORWARD);
}

void SimdFft::iRealFFT(const float* input, float* output) {
    sfft_transform(setup_, input, output, work_, SFFT_BACKWARD);
}

// output needs 2 x size_ floats because it receives all size_ complex bins, with the upper half
// filled as conjugates. For size 32, bins 1..15 go conjugated to 31..17, and X16.re moves from
// slot 1 to slot 32.
void SimdFft::normalizeOrder(const float* input, float* output) {
    const size_t n = size_;
    sfft_zreorder(setup_, input, tmpBuff3_, SFFT_FORWARD);  // canonical: X0, X(N/2), X1, X2, …
    std::memcpy(output, tmpBuff3_, n * sizeof(float));
    // Mirror the conjugate half, from the end of the array so that nothing is overwritten before it is read.
    for (size_t m = n / 2 - 1; m >= 1; --m) {
        output[2 * (n - m)] = output[2 * m];
        output[2 * (n - m) + 1] = -output[2 * m + 1];
    }
    // Slot 1 is read here before it is cleared two lines below, so these three assignments must
    // keep their order.
    output[n] = output[1];
    output[n + 1] = 0.0f;
    output[1] = 0.0f;
}

void SimdFft::reverseOrder(const float* input, float* output) {
    const size_t n = size_;
    // Canonical order from X_0 … X_(N/2): X_(N/2).re moves into the second slot; nothing else is read.
    std::memcpy(tmpBuff1_, input, n * sizeof(float));
    // Working in tmpBuff1_ leaves input untouched; slot 1 gives up X0.im to hold X(N/2).re.
    tmpBuff1_[1] = input[n];
    sfft_zreorder(setup_, tmpBuff1_, output, SFFT_BACKWARD);
}

void SimdFft::multiplyComplexVector(const float* input, const float* input2, float* output) {
    sfft_zconvolve(setup_, input, input2, output, sizeInv_);
}

// The filter spectrum stays in tmpBuff2_, which fastConvFilterFreq never writes.
void SimdFft::fastConv(const float* x1, const float* x2, float* y) {
    sfft_transform(setup_, x2, tmpBuff2_, work_, SFFT_FORWARD);
    fastConvFilterFreq(x1, tmpBuff2_, y);
}

// filterFreq must be in the order realFFT produces. The product, scaled by 1/size_, is transformed
// back in place, and only the second half of the result reaches y: size_/2 floats, for example
// values 512..1023 of a 1024-point result.
void SimdFft::fastConvFilterFreq(const float* input, const float* filterFreq, float* y) {
    const size_t h = size_ / 2;
    sfft_transform(setup_, input, tmpBuff1_, work_, SFFT_FORWARD);
    sfft_zconvolve(setup_, tmpBuff1_, filterFreq, tmpBuff3_, sizeInv_);
    sfft_transform(setup_, tmpBuff3_, tmpBuff3_, work_, SFFT_BACKWARD);
    std::memcpy(y, tmpBuff3_ + h, h * sizeof(float));
}

}  // namespace tolv::util::fft
