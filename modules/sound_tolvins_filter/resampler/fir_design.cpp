/*
 * Turns a low-pass request into design numbers and taps. The transition band picks a design class,
 * and the attenuation with a table correction gives a design value x. Fitted curves map x to
 * window power P, length factor m and cut-off shrink s, which give the kernel's half length, pass
 * edge and FFT block bits. generateWindowedSinc builds the symmetric taps from those numbers, and
 * groupDelay measures a kernel's delay numerically.
 */
#include "resampler/fir_design.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rsmp {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The fitted curves use this form of the inverse hyperbolic sine.
double asinhFit(double y) { return std::log(y + std::sqrt(y * y + 1.0)); }

// Fitted curve giving the window power P from the design value x; callers reject results that are
// not positive.
double windowPower(double x) {
    return 7.43932822146293e-08 * x * x - 0.000903555213543865 * x - 0.00798132247867036 -
           0.0969365532127236 * std::exp(0.0779275237937911 * x) +
           0.000102747434588003 * std::cos(0.103208573657699 * x + 0.633854318781239) *
               std::cos(0.00785021930010397 * x) -
           1.37304948662012e-05 * x * std::cos(0.00785021930010397 * x);
}

// Boundary on P between the two families of fitted curves below.
constexpr double kSmallPowerLimit = 0.067665322581;

}  // namespace

double besselI0(double x) {
    const double ax = std::fabs(x);
    if (ax < 3.75) {
        const double y = (x / 3.75) * (x / 3.75);
        return 1.0 + y * (3.5156229 + y * (3.0899424 + y * (1.2067492 + y * (0.2659732 + y * (0.0360768 + y * 0.0045813)))));
    }
    const double y = 3.75 / ax;
    return (std::exp(ax) / std::sqrt(ax)) *
           (0.39894228 + y * (0.01328592 + y * (0.00225319 + y * (-0.00157565 + y * (0.00916281 +
            y * (-0.02057706 + y * (0.02635537 + y * (-0.01647633 + y * 0.00392377))))))));
}

double kaiserWindowValue(double y, double beta, double invI0Beta) {
    const double r = 1.0 - y * y;
    // Also catches |y| >= 1 and NaN, so the square root below never sees a negative argument.
    if (!(r > 0.0)) return 0.0;
    return besselI0(beta * std::sqrt(r)) * invI0Beta;
}

int firDesignClass(double t) {
    // Example: the default 2 % band gives t = 0.02, class 3.
    if (t >= 0.25) return 1;
    if (t >= 0.1) return 2;
    return 3;
}

double firDesignOffset(int cls, double a) {
    static const double kOffsets[3][3] = {{-1.6, -1.91, -2.25}, {-0.69, -0.73, -1.13}, {-0.21, -0.25, -0.36}};
    // Column 0 for 117 dB and more, 1 from 60 dB, 2 below; 136.45 dB in class 3 gives -0.21.
    const int column = a >= 117.0 ? 0 : (a >= 60.0 ? 1 : 2);
    return kOffsets[cls - 1][column];
}

int firCorrectionDivisor(int cls) {
    static const int kDivisors[3] = {101, 210, 196};
    return kDivisors[cls - 1];
}

int firCorrectionIndex(double x) {
    // -49 - x is the attenuation above 49 dB plus the offset's magnitude, rounded to one of 264
    // steps over 176.25 dB. Example: 136.45 dB in class 3 gives x = -136.66, then 87.66 * 264 /
    // 176.25 + 0.5 = 131.8, so index 131.
    const double v = std::floor((-kCorrectionStartDb - x) * (kCorrectionEntries - 1) / kCorrectionSpanDb + 0.5);
    // Negative and NaN values map to the first entry, values past the end to the last.
    if (!(v > 0.0)) return 0;
    if (v > kCorrectionEntries - 1) return kCorrectionEntries - 1;
    return static_cast<int>(v);
}

FirDesign designFirParameters(double f, double transitionBand, double attenuation, int correction) {
    if (!std::isfinite(f) || !(f > 0.0) || f > 1.0)
        throw std::invalid_argument("low-pass cut-off must lie in (0, 1] of the Nyquist frequency");
    if (!std::isfinite(transitionBand) || !(transitionBand > 0.0) || transitionBand >= 100.0)
        throw std::invalid_argument("transition band must lie in (0, 100) percent");
    if (!std::isfinite(attenuation))
        throw std::invalid_argument("stop-band attenuation must be finite");

    FirDesign d;
    const double t = transitionBand / 100.0;
    d.designClass = firDesignClass(t);
    // x is the negated effective attenuation; the correction then shifts it by correction /
    // divisor dB.
    double x = firDesignOffset(d.designClass, attenuation) - attenuation;
    x -= static_cast<double>(correction) / firCorrectionDivisor(d.designClass);

    const double p = windowPower(x);
    if (!(p > 0.0)) throw std::invalid_argument("stop-band attenuation too low for the low-pass design");
    double m = 0, s = 0;
    // Small P uses one set of fitted curves per class, larger P the other; in every branch m
    // scales with 1 / t, so narrower bands give longer kernels.
    if (p <= kSmallPowerLimit) {
        switch (d.designClass) {
            case 3:
                m = (269.183679500541 * p *
                         std::cos(std::atan2(std::cosh(-17.2201556280744 * p + 0.988861169868941),
                                             1.08340138240431 * p) +
                                  5.73225668178813) +
                     2.45739657014937) /
                    t;
                s = 2.291956939 * t - 4.67538973161837 * p * t + 0.01942450693 * t * t * m -
                    1.668433124 * t * std::pow(p, p);
                break;
            case 2: {
                m = (1.56688617018066 + 142.064321294568 * p - 0.022953443903576 * x +
                     0.00419441117131136 * std::cos(243.633511747297 * p) -
                     0.026629568860284 * std::cos(127.715550622571 * p)) /
                    t;
                const double u = (-5.80540593623676 * std::sqrt(p) - 0.361783054039583) / m;
                s = 0.982299356642411 * t + 0.999441744774215 * asinhFit(u);
                break;
            }
            default: {
                m = 2.6778150875894 / t + 300.547590563091 * std::atan(std::atan(2.68959772209918 * p)) /
                                              (5.5099277187035 * t - t * std::tanh(std::cos(asinhFit(x))));
                const double w = m - 1.14861472207245 / (m - 14.1821147585957) +
                                 std::pow(0.9521145021664, std::pow(std::atan2(1.12018764830637, t),
                                                                    2.10988901686912 * m - 20.9691278378345));
                s = 0.987205355829873 * t +
                    1.00011788929851 * std::atan2(-6.19131357321578 * std::sqrt(p) - 0.321432067051302, w);
                break;
            }
        }
    } else {
        switch (d.designClass) {
            case 3:
                m = (1.15990238966306 * p - 5.02124037125213 * p * p -
                     0.158676856669827 * x * std::cos(1.1609073390614 * p - 6.33932586197475 * p * p * p)) /
                    t;
                s = t * (0.867344453126885 + 0.052693817907757 * std::log(p) +
                         0.0895511178735932 * std::atan(59.7538527741309 * p) - 0.0745653568081453 * p);
                break;
            case 2:
                m = (1.50277377248945 - 0.0108380943845632 * x +
                     158.222625721046 * asinhFit(p) * std::tanh(42.072277322604 * p + 1.02875299001715)) /
                    t;
                s = 0.992539376734551 * t +
                    (-6.74159892452584 * std::sqrt(std::tanh(std::tanh(std::tan(p)))) - 0.251747813037178) / m;
                break;
            default:
                m = (1.50258368698213 - 0.0105440479814834 * x +
                     158.556968859477 * asinhFit(p) * std::tanh(57.9466246871383 * std::tanh(p))) /
                    t;
                s = 0.994024401639321 * t + (-6.8724924545387 * std::sqrt(std::sin(p)) - 0.236282717577215) / m;
                break;
        }
    }
    // Half length H = m / (4 f): a lower cut-off needs proportionally more taps.
    const double h = 0.25 * m / f;
    // Kernels beyond 2^24 taps are far outside any sensible request and would exhaust the FFT sizes.
    if (!std::isfinite(h) || !std::isfinite(s) || !(h >= 1.0) || h > 8388607.0 || !(s < 1.0))
        throw std::invalid_argument("low-pass design outside the supported range");

    // Past the check, H lies in [1, 8388607] and s is below 1, so the kernel has at least 3 taps
    // and the pass edge w0 is positive.
    d.windowPower = p;
    d.lengthFactor = m;
    d.cutoffShrink = s;
    d.halfLengthExact = h;
    d.halfLength = static_cast<int>(std::floor(h));
    d.kernelLength = 2 * d.halfLength + 1;
    d.passEdge = (1.0 - s) * kPi * f;
    int bits = 0;
    // Counts the significant bits of 2u: u = 100 gives 200, 8 bits, and an FFT length 2 << 8 = 512
    // covers the 201 taps.
    for (unsigned v = 2u * static_cast<unsigned>(d.halfLength); v != 0; v >>= 1) ++bits;
    d.blockBits = bits;
    return d;
}

void generateWindowedSinc(double* h, const FirDesign& d) {
    const int u = d.halfLength;
    // The window is raised to |P| as exp(|P| log|v|); the 1e-300 keeps the log finite where the
    // window reaches 0 at the kernel's ends.
    const double power = std::fabs(d.windowPower);
    auto window = [&](int k) {
        const double v = kaiserWindowValue(k / d.halfLengthExact);
        return std::exp(power * std::log(std::fabs(v) + 1e-300));
    };
    const double w0 = d.passEdge;
    // Centre tap is the limit of sin(k w0) / (pi k) at k = 0, which is w0 / pi.
    h[u] = (w0 / kPi) * window(0);
    // sin((k+1) w0) = 2 cos(w0) sin(k w0) - sin((k-1) w0) steps the sine with one multiply per tap
    // instead of a sin call.
    const double c2 = 2.0 * std::cos(w0);
    double sPrev = 0.0;           // sin(0 w0)
    double sCur = std::sin(w0);   // sin(1 w0)
    for (int k = 1; k <= u; ++k) {
        const double v = window(k) * sCur / (kPi * k);
        h[u - k] = v;
        h[u + k] = v;
        const double sNext = c2 * sCur - sPrev;
        sPrev = sCur;
        sCur = sNext;
    }
}

std::vector<double> designFirKernel(double normFreq, double transitionBand, double attenuation, int correction,
                                    FirDesign* designOut) {
    const FirDesign d = designFirParameters(normFreq, transitionBand, attenuation, correction);
    std::vector<double> h(static_cast<std::size_t>(d.kernelLength));
    generateWindowedSinc(h.data(), d);
    // Written only after the design succeeded, so a throwing request leaves *designOut untouched.
    if (designOut) *designOut = d;
    return h;
}

double groupDelay(const double* h, int length, double w) {
    // Phase of sum h[k] e^(i k v), whose slope in v is the group delay; a symmetric kernel of
    // length L gives (L - 1) / 2, e.g. 100 for 201 taps.
    auto phase = [&](double v) {
        // sin(k v) and cos(k v) by the angle-addition recurrence.
        const double cv = std::cos(v), sv = std::sin(v);
        double c = 1.0, s = 0.0, re = 0.0, im = 0.0;
        for (int k = 0; k < length; ++k) {
            re += h[k] * c;
            im += h[k] * s;
            const double cn = c * cv - s * sv;
            s = s * cv + c * sv;
            c = cn;
        }
        return std::atan2(im, re);
    };
    // Central difference over a 2e-9 span, one-sided at 0 and pi because the ends are clamped; at
    // w = 0 it spans [0, 1e-9].
    const double w1 = std::max(0.0, w - 1e-9);
    const double w2 = std::min(kPi, w + 1e-9);
    const double p1 = phase(w1);
    double p2 = phase(w2);
    // Unwraps a 2 pi jump of atan2 between the two nearby phases.
    if (std::fabs(p2 - p1) > kPi) p2 += (p2 > p1) ? -2.0 * kPi : 2.0 * kPi;
    return (p2 - p1) / (w2 - w1);
}

}  // namespace rsmp
