#pragma once
// Closed-form design of the resampler's windowed-sinc low-pass kernels.
//
// A request (cut-off f as a fraction of Nyquist, transition band in percent, stop-band attenuation in dB) becomes a
// window power P (the window is a Kaiser window of parameter 125 raised to P), a length factor m and a cut-off
// shrink s through fitted curves; a signed correction value per attenuation step trims the fits.
#include <vector>

namespace rsmp {

inline constexpr double kDesignKaiserBeta = 125.0;
inline constexpr double kDesignKaiserInvI0 = 1.4464347789334407e-53;  // 1 / I0(125)

// Correction tables: 265 entries per design class, indexed by attenuation from 49 dB in steps of 176.25 / 264 dB.
inline constexpr int kCorrectionEntries = 265;
inline constexpr double kCorrectionStartDb = 49.0;
inline constexpr double kCorrectionSpanDb = 176.25;

// Modified Bessel function I0 by the polynomial approximations of Abramowitz and Stegun 9.8.1 / 9.8.2.
double besselI0(double x);
// Kaiser window at y in [-1, 1] (0 outside) for parameter beta, scaled by invI0Beta = 1 / I0(beta).
double kaiserWindowValue(double y, double beta = kDesignKaiserBeta, double invI0Beta = kDesignKaiserInvI0);

// Design class by transition band fraction: 1 wide (>= 25 %), 2 medium, 3 narrow (< 10 %).
int firDesignClass(double transitionFraction);
// Fixed attenuation offset (dB, negative) of a class and the divisor of its correction table.
double firDesignOffset(int designClass, double attenuation);
int firCorrectionDivisor(int designClass);
// Index into the correction table for the design value x = offset - attenuation.
int firCorrectionIndex(double x);

struct FirDesign {
    int designClass = 0;
    double windowPower = 0;    // P
    double lengthFactor = 0;   // m
    double cutoffShrink = 0;   // s
    double halfLengthExact = 0;  // H = m / (4 f)
    int halfLength = 0;        // u = floor(H)
    int kernelLength = 0;      // 2u + 1
    double passEdge = 0;       // w0 = (1 - s) pi f, radians per sample
    int blockBits = 0;         // significant bits of 2u
};

// Design numbers for one request, with the table correction given explicitly (the table value for the request's
// class and index in normal use). Throws std::invalid_argument when the request lies outside what the fitted
// curves support (attenuation below about 25 dB, non-positive or non-finite transition band or cut-off).
FirDesign designFirParameters(double normFreq, double transitionBand, double attenuation, int correction);

// Fills h[0 .. 2u] with the windowed sinc centred at index u.
void generateWindowedSinc(double* h, const FirDesign& d);

// Linear-phase taps of a request (table correction applied by the caller).
std::vector<double> designFirKernel(double normFreq, double transitionBand, double attenuation, int correction,
                                    FirDesign* designOut = nullptr);

// Group delay of h[0 .. length-1] at angular frequency w (radians per sample), in samples.
double groupDelay(const double* kernel, int length, double frequency);

}  // namespace rsmp
