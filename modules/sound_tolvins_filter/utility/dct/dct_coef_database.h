#pragma once
// Twiddle tables of the DCT through the real FFT, for the block lengths N = 32 … 1024, computed in double from
// their formulas and rounded to float when the library is loaded. With θ_k = π·k/(2N), c_0 = 1/√N and
// c_k = √(2/N) otherwise:
//   DCT_COEFF_N        2N floats, pair k = (c_k·cos θ_k, −c_k·sin θ_k)
//   IDCT_COEFF_REAL_N  N floats, c_k·cos θ_k
//   IDCT_COEFF_IMAG_N  N floats, c_k·sin θ_k (element 0 is 0)
// The make* functions compute the same tables for any length.
#include <vector>

namespace tolv::util::fdct {

std::vector<float> makeDctCoeff(unsigned int n);
// The table of length n, or null when none is held for it.
const std::vector<float>* dctCoeffTable(unsigned int n);

extern const std::vector<float> DCT_COEFF_32;
extern const std::vector<float> DCT_COEFF_64;
extern const std::vector<float> DCT_COEFF_128;
extern const std::vector<float> DCT_COEFF_256;
extern const std::vector<float> DCT_COEFF_512;
extern const std::vector<float> DCT_COEFF_1024;

}  // namespace tolv::util::fdct

namespace tolv::util::idct {

std::vector<float> makeIdctCoeffReal(unsigned int n);
std::vector<float> makeIdctCoeffImag(unsigned int n);
const std::vector<float>* idctCoeffRealTable(unsigned int n);
const std::vector<float>* idctCoeffImagTable(unsigned int n);

extern const std::vector<float> IDCT_COEFF_REAL_32;
extern const std::vector<float> IDCT_COEFF_REAL_64;
extern const std::vector<float> IDCT_COEFF_REAL_128;
extern const std::vector<float> IDCT_COEFF_REAL_256;
extern const std::vector<float> IDCT_COEFF_REAL_512;
extern const std::vector<float> IDCT_COEFF_REAL_1024;
extern const std::vector<float> IDCT_COEFF_IMAG_32;
extern const std::vector<float> IDCT_COEFF_IMAG_64;
extern const std::vector<float> IDCT_COEFF_IMAG_128;
extern const std::vector<float> IDCT_COEFF_IMAG_256;
extern const std::vector<float> IDCT_COEFF_IMAG_512;
extern const std::vector<float> IDCT_COEFF_IMAG_1024;

}  // namespace tolv::util::idct
