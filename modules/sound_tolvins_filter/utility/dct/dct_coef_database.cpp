/*
 * Computes the DCT and IDCT twiddle tables in double precision and rounds them to float. It builds
 * one constant table per length 32 … 1024 at load time and lets callers look a length up among
 * them. makeDctCoeff interleaves the scaled cosine and the negated sine per index, while the IDCT
 * tables use the shared scaledTable helper with cosine or sine. The lookups return a pointer into
 * these constants, or null for any other length, so callers fall back to the make* functions.
 */
#include "utility/dct/dct_coef_database.h"

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846264338327950288;

double scaleOf(unsigned int k, unsigned int n) {
    // Orthonormal scale c_k: k = 0 gets 1/√n and every other k gets √(2/n). For n = 32 these are
    // about 0.177 and 0.25.
    return k == 0 ? 1.0 / std::sqrt(static_cast<double>(n)) : std::sqrt(2.0 / static_cast<double>(n));
}
// θ_k = π·k/(2n), so n = 32 and k = 16 give π/4.
double thetaOf(unsigned int k, unsigned int n) { return kPi * static_cast<double>(k) / (2.0 * n); }

// c_k·f(θ_k) for k < n, rounded to float.
template <class F>
std::vector<float> scaledTable(unsigned int n, F f) {
    std::vector<float> t(n);
    for (unsigned int k = 0; k < n; ++k) t[k] = static_cast<float>(scaleOf(k, n) * f(thetaOf(k, n)));
    return t;
}

// The held table of length n among those for 32, 64, … 1024, or null.
const std::vector<float>* heldTable(unsigned int n, const std::vector<float>* const (&tables)[6]) {
    for (unsigned int i = 0; i < 6; ++i) {
        // Compares with 32 shifted by i: i = 3 matches 256, while a length such as 48 or 2048
        // matches none and gets null.
        if (n == 32u << i) return tables[i];
    }
    return nullptr;
}

}  // namespace

namespace tolv::util::fdct {

std::vector<float> makeDctCoeff(unsigned int n) {
    // Two floats per index with the size computed in size_t; pair k sits at 2k and 2k + 1.
    std::vector<float> t(2 * static_cast<size_t>(n));
    for (unsigned int k = 0; k < n; ++k) {
        t[2 * k] = static_cast<float>(scaleOf(k, n) * std::cos(thetaOf(k, n)));
        // The sine is negated, so pair k is c_k·e^(−iθ_k) as (re, im).
        t[2 * k + 1] = static_cast<float>(-scaleOf(k, n) * std::sin(thetaOf(k, n)));
    }
    return t;
}

// Initialised dynamically when the library loads, each through the same function that serves other
// lengths.
const std::vector<float> DCT_COEFF_32 = makeDctCoeff(32);
const std::vector<float> DCT_COEFF_64 = makeDctCoeff(64);
const std::vector<float> DCT_COEFF_128 = makeDctCoeff(128);
const std::vector<float> DCT_COEFF_256 = makeDctCoeff(256);
const std::vector<float> DCT_COEFF_512 = makeDctCoeff(512);
const std::vector<float> DCT_COEFF_1024 = makeDctCoeff(1024);

const std::vector<float>* dctCoeffTable(unsigned int n) {
    return heldTable(n,
                     {&DCT_COEFF_32, &DCT_COEFF_64, &DCT_COEFF_128, &DCT_COEFF_256, &DCT_COEFF_512, &DCT_COEFF_1024});
}

}  // namespace tolv::util::fdct

namespace tolv::util::idct {

std::vector<float> makeIdctCoeffReal(unsigned int n) {
    return scaledTable(n, [](double a) { return std::cos(a); });
}

std::vector<float> makeIdctCoeffImag(unsigned int n) {
    return scaledTable(n, [](double a) { return std::sin(a); });
}

const std::vector<float> IDCT_COEFF_REAL_32 = makeIdctCoeffReal(32);
const std::vector<float> IDCT_COEFF_REAL_64 = makeIdctCoeffReal(64);
const std::vector<float> IDCT_COEFF_REAL_128 = makeIdctCoeffReal(128);
const std::vector<float> IDCT_COEFF_REAL_256 = makeIdctCoeffReal(256);
const std::vector<float> IDCT_COEFF_REAL_512 = makeIdctCoeffReal(512);
const std::vector<float> IDCT_COEFF_REAL_1024 = makeIdctCoeffReal(1024);
const std::vector<float> IDCT_COEFF_IMAG_32 = makeIdctCoeffImag(32);
const std::vector<float> IDCT_COEFF_IMAG_64 = makeIdctCoeffImag(64);
const std::vector<float> IDCT_COEFF_IMAG_128 = makeIdctCoeffImag(128);
const std::vector<float> IDCT_COEFF_IMAG_256 = makeIdctCoeffImag(256);
const std::vector<float> IDCT_COEFF_IMAG_512 = makeIdctCoeffImag(512);
const std::vector<float> IDCT_COEFF_IMAG_1024 = makeIdctCoeffImag(1024);

const std::vector<float>* idctCoeffRealTable(unsigned int n) {
    return heldTable(n, {&IDCT_COEFF_REAL_32, &IDCT_COEFF_REAL_64, &IDCT_COEFF_REAL_128, &IDCT_COEFF_REAL_256,
                         &IDCT_COEFF_REAL_512, &IDCT_COEFF_REAL_1024});
}

const std::vector<float>* idctCoeffImagTable(unsigned int n) {
    return heldTable(n, {&IDCT_COEFF_IMAG_32, &IDCT_COEFF_IMAG_64, &IDCT_COEFF_IMAG_128, &IDCT_COEFF_IMAG_256,
                         &IDCT_COEFF_IMAG_512, &IDCT_COEFF_IMAG_1024});
}

}  // namespace tolv::util::idct
