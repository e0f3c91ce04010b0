#pragma once
// The decoder's similarity measure: the correlation coefficient of a reference with every window of a sequence.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrum {

// True for the block lengths the real FFT accepts: a multiple of 32 whose quotient by 32 has no prime factor
// other than 2, 3 and 5.
bool isCorrelationSize(uint64_t n);

// N values; value k compares the reference (nR values) with the nR sequence values that end at index k (index
// nR - 1 is zero lag; a reference that starts at sequence index d peaks at d + nR - 1). A full window gives the
// Pearson coefficient; a window of zero variance gives 0. Needs 1 <= nR <= N, nS <= N and N a correlation size;
// anything else gives N zeros. Computed in single precision through three circular convolutions of length N.
std::vector<float> normalizedCrossCorrelation(const std::vector<float>& sequence, const std::vector<float>& reference,
                                              uint64_t N);

// Appends zeros until v holds n values; a longer vector is left alone.
void padWithZeros(std::vector<float>& v, size_t n);

}  // namespace kestrum
