// Generates the binaural decoder's filter tables from the MIT KEMAR HRIR measurements.
//
//   generate_hrtf_tables <KEMAR .sofa file> <codec source folder> <codec test folder>
//
// Writes, into the codec folder, hrtf_tables.h and one source file per table family, and into the test folder the
// measured binaural cues that the decoder's spatial-quality test compares against. Prints the spatial quality of
// the fitted Real set at 48 kHz. Deterministic: the same input file gives byte-identical output. See README.md.
#include <mysofa.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "codec/ambisonic_encode_params.h"
#include "diffuse_field_eq.h"
#include "hrtf_metrics.h"
#include "min_phase.h"

namespace {

using hrtf_gen::fft;
using hrtf_gen::kPi;
using hrtf_gen::minimumPhase;
using Vec = std::vector<double>;
constexpr double kSourceRate = 44100.0;
constexpr int kChannels = 16;
// Above this frequency only the magnitudes are fitted (0: plain least squares everywhere).
double kMagLsCutoffHz = 2000.0;
// Below this frequency the measurements are not trusted: the measuring loudspeaker rolls off (the diffuse field of
// the set is 3.8 dB down at 100 Hz and 17 dB at 50 Hz against 200 Hz, with a resonance lifting 150-175 Hz by 0.3 dB,
// and its phase still turns between 200 and 300 Hz), while a head is transparent to bass. See README.md for why
// 250 Hz rather than 200 Hz.
constexpr double kTrustedFromHz = 250.0;
// Every measured response is delayed by this many samples (at the source rate) when its bass is extended: room for
// the extended bass, which leads the measured arrival by about a millisecond.
constexpr size_t kBassLead = 96;
// Length of an extended response at the source rate (the 512 measured taps, the lead and a little of the bass's
// tail; what lies beyond is below -50 dB).
constexpr size_t kExtendedTaps = 640;
// Eigen blocks a matrix product after the cache sizes it reads off the processor, and the blocking decides in which
// order the product's terms are summed, so the last bits of the tables would follow the machine. Every run tells
// Eigen these sizes (level 1, 2, 3, in bytes) instead: the output is the same on any machine.
constexpr std::ptrdiff_t kCacheSizes[3] = {49152, 2097152, 41943040};

struct Rate {
    int hz;
    int block;
    const char* suffix;
};
const Rate kRates[] = {{8000, 64, "8k"},    {11025, 64, "11k"},  {16000, 128, "16k"},   {22050, 128, "22k"},
                       {24000, 128, "24k"}, {32000, 256, "32k"}, {44100, 256, "44k"},   {48000, 256, "48k"},
                       {88200, 512, "88k"}, {96000, 512, "96k"}, {192000, 1024, "192k"}};

// Channels whose gain carries sin(azimuth): the right ear's filter is the left ear's negated.
constexpr std::array<bool, kChannels> kOddChannel = {false, false, true,  false, false, false, true,  false,
                                                     true,  false, false, true,  false, true,  false, true};

struct Measurement {
    double az, el;
    Vec left, right;        // at the source rate, the bass extended (see extendBass)
    Vec rawLeft, rawRight;  // as measured, delayed alike
};

// ---------------------------------------------------------------- resampling

double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 60; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

// Band-limited resampling by a Kaiser-windowed sinc with cut-off 0.45 * min(rates). The output keeps the frequency
// response of the input (an impulse response at the new rate).
Vec resample(const Vec& x, double toRate) {
    if (toRate == kSourceRate) return x;
    const double ratio = toRate / kSourceRate;
    const double cutoff = 0.45 * std::min(toRate, kSourceRate);
    const double bw = 2.0 * cutoff / kSourceRate;  // kernel bandwidth in input samples
    const double halfWidth = 24.0 / bw;            // 24 zero crossings each side
    const double beta = 8.0, i0Beta = besselI0(beta);
    const size_t outLen = static_cast<size_t>(std::ceil(x.size() * ratio));
    Vec y(outLen, 0.0);
    for (size_t m = 0; m < outLen; ++m) {
        const double u = m / ratio;
        const long n0 = static_cast<long>(std::ceil(u - halfWidth)),
                   n1 = static_cast<long>(std::floor(u + halfWidth));
        double s = 0.0;
        for (long n = std::max(0L, n0); n <= std::min<long>(n1, static_cast<long>(x.size()) - 1); ++n) {
            const double tau = u - n;
            const double arg = kPi * bw * tau;
            const double sinc = tau == 0.0 ? 1.0 : std::sin(arg) / arg;
            const double r = tau / halfWidth;
            const double win = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0Beta;
            s += x[n] * bw * sinc * win;
        }
        y[m] = s / ratio;
    }
    return y;
}

// ---------------------------------------------------------------- the bass

// The response extended flat below `trustedHz`: on a fine grid (zero padded), each bin below the trusted frequency
// takes the magnitude of the bin there and the phase of a pure delay that meets the measured phase there (a phase
// line through 0 at DC). So the level of the bass is that of the lowest trusted frequency, and the interaural phase
// difference of the bass keeps the measured low-frequency time difference (that of the trusted frequency); the
// loudspeaker's roll-off and phase turn below it go. The result is delayed by kBassLead samples and kExtendedTaps
// long.
Vec extendBass(const Vec& h, double fs, double trustedHz) {
    const size_t n = 8192;
    std::vector<std::complex<double>> s(n);
    for (size_t k = 0; k < h.size(); ++k) s[k] = h[k];
    fft(s, false);
    const size_t top = static_cast<size_t>(std::lround(trustedHz * static_cast<double>(n) / fs));
    const double magnitude = std::abs(s[top]), phase = std::arg(s[top]);
    // The delay is taken on the principal branch: the measured phases there lie within about -1.2 to +0.3 rad, so
    // the two ears of a direction, and neighbouring directions, never fall on different branches.
    if (std::fabs(phase) > 0.75 * kPi) {
        std::fprintf(stderr, "phase %.2f rad at %g Hz too close to the branch cut\n", phase, trustedHz);
        std::exit(1);
    }
    for (size_t k = 0; k < top; ++k) {
        s[k] = std::polar(magnitude, phase * static_cast<double>(k) / static_cast<double>(top));
        if (k > 0) s[n - k] = std::conj(s[k]);
    }
    fft(s, true);
    Vec out(kExtendedTaps);
    for (size_t t = 0; t < kExtendedTaps; ++t) out[t] = s[(t + n - kBassLead) % n].real();
    return out;
}

// ---------------------------------------------------------------- the fit

// Basis of the encoder itself at every measured direction (rows), the solid angle each direction stands for (its
// ring's area shared by the ring's directions; a 5-degree cap at the pole) and the regularised, area-weighted
// least-squares projector M (16 x directions): coefficients = M * responses.
Eigen::MatrixXd fitProjector(const std::vector<Measurement>& m, Eigen::MatrixXd& basis, Eigen::VectorXd& w) {
    const size_t d = m.size();
    tolv::codec::AmbiEncodeParams params;
    basis.resize(d, kChannels);
    std::map<int, int> ringCount;
    for (const auto& x : m) ++ringCount[static_cast<int>(std::lround(x.el))];
    w.resize(static_cast<Eigen::Index>(d));
    for (size_t i = 0; i < d; ++i) {
        const auto g = params.getAmbiBasis(static_cast<float>(m[i].az), static_cast<float>(m[i].el));
        for (int c = 0; c < kChannels; ++c) basis(i, c) = g[c];
        const int e = static_cast<int>(std::lround(m[i].el));
        const double hi = std::min(90.0, e + 5.0) * kPi / 180.0, lo = (e - 5.0) * kPi / 180.0;
        w(i) = 2.0 * kPi * (std::sin(hi) - std::sin(lo)) / ringCount[e];
    }
    const Eigen::MatrixXd ytw = basis.transpose() * w.asDiagonal();
    Eigen::MatrixXd a = ytw * basis;
    const double lambda = 1e-3 * a.trace() / kChannels;
    a += lambda * Eigen::MatrixXd::Identity(kChannels, kChannels);
    return a.ldlt().solve(ytw);
}

// Coefficients (16 rows of taps) fitted to the given left-ear responses.
std::vector<Vec> fitLeft(const Eigen::MatrixXd& projector, const std::vector<Vec>& responses) {
    const size_t len = responses[0].size();
    Eigen::MatrixXd h(responses.size(), len);
    for (size_t i = 0; i < responses.size(); ++i)
        for (size_t k = 0; k < len; ++k) h(i, k) = responses[i][k];
    const Eigen::MatrixXd coef = projector * h;
    std::vector<Vec> out(kChannels, Vec(len));
    for (int c = 0; c < kChannels; ++c)
        for (size_t k = 0; k < len; ++k) out[c][k] = coef(c, k);
    return out;
}

// Magnitude least squares: the complex fit of the spectra below `cutoff`; above it only the magnitudes are fitted,
// each bin taking its phase from the previous bin's reconstruction advanced by the bulk delay `delay` (samples).
// Returns 16 rows of fftSize taps in which time t sits at index t + pre (pre = fftSize / 4, room for pre-ringing).
std::vector<Vec> fitMagLs(const Eigen::MatrixXd& projector, const Eigen::MatrixXd& basis,
                          const std::vector<Vec>& responses, double fs, double cutoff, double delay, long& pre) {
    size_t n = 1;
    while (n < 4 * responses[0].size()) n <<= 1;
    pre = static_cast<long>(n / 4);
    const size_t bins = n / 2 + 1, d = responses.size();
    Eigen::MatrixXcd spectra(d, bins);
    for (size_t i = 0; i < d; ++i) {
        std::vector<std::complex<double>> s(n);
        for (size_t k = 0; k < responses[i].size(); ++k) s[k] = responses[i][k];
        fft(s, false);
        for (size_t k = 0; k < bins; ++k) spectra(i, k) = s[k];
    }
    const Eigen::MatrixXcd proj = projector.cast<std::complex<double>>();
    const Eigen::MatrixXcd y = basis.cast<std::complex<double>>();
    Eigen::MatrixXcd coef(kChannels, bins);
    for (size_t k = 0; k < bins; ++k) {
        const double f = fs * static_cast<double>(k) / static_cast<double>(n);
        if (f < cutoff || k == 0) {
            coef.col(k) = proj * spectra.col(k);
            continue;
        }
        const Eigen::VectorXcd previous = y * coef.col(k - 1);
        const std::complex<double> advance = std::polar(1.0, -2.0 * kPi * delay / static_cast<double>(n));
        Eigen::VectorXcd target(d);
        for (size_t i = 0; i < d; ++i)
            target(i) = std::abs(spectra(i, k)) * std::polar(1.0, std::arg(previous(i) * advance));
        coef.col(k) = proj * target;
    }
    std::vector<Vec> out(kChannels, Vec(n));
    for (int c = 0; c < kChannels; ++c) {
        std::vector<std::complex<double>> s(n);
        for (size_t k = 0; k < bins; ++k) s[k] = coef(c, k);
        s[n / 2] = s[n / 2].real();
        for (size_t k = 1; k < n / 2; ++k) s[n - k] = std::conj(s[k]);
        fft(s, true);
        for (size_t t = 0; t < n; ++t) out[c][(t + pre) % n] = s[t].real();
    }
    return out;
}

// Shifts every channel by `shift` taps (positive = later), cuts to `block` taps and fades the last eighth out with
// a half Hann window.
std::vector<Vec> shiftTruncateFade(const std::vector<Vec>& coef, long shift, int block) {
    std::vector<Vec> out(kChannels, Vec(block, 0.0));
    const int fade = block / 8;
    for (int c = 0; c < kChannels; ++c) {
        for (int k = 0; k < block; ++k) {
            const long src = k - shift;
            if (src >= 0 && src < static_cast<long>(coef[c].size())) out[c][k] = coef[c][src];
        }
        for (int j = 0; j < fade; ++j) out[c][block - fade + j] *= 0.5 * (1.0 + std::cos(kPi * (j + 1) / (fade + 1)));
    }
    return out;
}

size_t peakIndex(const Vec& v) {
    size_t p = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (std::fabs(v[i]) > std::fabs(v[p])) p = i;
    return p;
}

// The decoded left-ear response of a direction: the encoder's gains applied to the channel filters.
Vec decodeLeft(const std::vector<Vec>& set, double az, double el) {
    tolv::codec::AmbiEncodeParams params;
    const auto g = params.getAmbiBasis(static_cast<float>(az), static_cast<float>(el));
    Vec y(set[0].size(), 0.0);
    for (int c = 0; c < kChannels; ++c)
        for (size_t k = 0; k < y.size(); ++k) y[k] += g[c] * set[c][k];
    return y;
}
Vec decodeRight(const std::vector<Vec>& set, double az, double el) { return decodeLeft(set, -az, el); }

// The interaural phase delay in microseconds at `f` (positive when the left ear leads), from the phase of L conj(R).
double phaseDelayUs(const Vec& left, const Vec& right, double fs, double f) {
    std::complex<double> l = 0.0, r = 0.0;
    for (size_t n = 0; n < left.size(); ++n)
        l += left[n] * std::polar(1.0, -2.0 * kPi * f / fs * static_cast<double>(n));
    for (size_t n = 0; n < right.size(); ++n)
        r += right[n] * std::polar(1.0, -2.0 * kPi * f / fs * static_cast<double>(n));
    return std::arg(l * std::conj(r)) / (2.0 * kPi * f) * 1e6;
}

// Power spectrum of a response on bins 0..n/2 of an n-point transform.
Vec powerSpectrum(const Vec& h, size_t n) {
    std::vector<std::complex<double>> s(n);
    for (size_t k = 0; k < h.size() && k < n; ++k) s[k] = h[k];
    fft(s, false);
    Vec p(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) p[k] = std::norm(s[k]);
    return p;
}

// ---------------------------------------------------------------- headset compensation curves

struct Biquad {
    double b0, b1, b2, a1, a2;
};
enum class Shape { LowShelf, HighShelf, Peak };
struct Section {
    Shape shape;
    double freq, gainDb, q;
};

// The cookbook designs (as the project's biquad filter computes them), in double precision.
Biquad design(const Section& s, double fs) {
    const double a = std::pow(10.0, s.gainDb / 40.0), w0 = 2.0 * kPi * s.freq / fs;
    const double cw = std::cos(w0), alpha = std::sin(w0) / (2.0 * s.q), sa = 2.0 * std::sqrt(a) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (s.shape) {
        case Shape::Peak:
            b0 = 1 + alpha * a, b1 = -2 * cw, b2 = 1 - alpha * a, a0 = 1 + alpha / a, a1 = -2 * cw,
            a2 = 1 - alpha / a;
            break;
        case Shape::LowShelf:
            b0 = a * ((a + 1) - (a - 1) * cw + sa), b1 = 2 * a * ((a - 1) - (a + 1) * cw),
            b2 = a * ((a + 1) - (a - 1) * cw - sa), a0 = (a + 1) + (a - 1) * cw + sa,
            a1 = -2 * ((a - 1) + (a + 1) * cw), a2 = (a + 1) + (a - 1) * cw - sa;
            break;
        default:
            b0 = a * ((a + 1) + (a - 1) * cw + sa), b1 = -2 * a * ((a - 1) + (a + 1) * cw),
            b2 = a * ((a + 1) + (a - 1) * cw - sa), a0 = (a + 1) - (a - 1) * cw + sa,
            a1 = 2 * ((a - 1) - (a + 1) * cw), a2 = (a + 1) - (a - 1) * cw - sa;
            break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double magnitudeAt(const Vec& h, double f, double fs) {
    std::complex<double> s = 0.0;
    for (size_t n = 0; n < h.size(); ++n) s += h[n] * std::polar(1.0, -2.0 * kPi * f / fs * static_cast<double>(n));
    return std::abs(s);
}

// Impulse response of the cascade (sections above 0.45 fs dropped), B taps, faded, unit gain at 1 kHz.
Vec headsetFir(const std::vector<Section>& sections, double fs, int block) {
    Vec h(block, 0.0);
    h[0] = 1.0;
    for (const auto& s : sections) {
        if (s.freq > 0.45 * fs) continue;
        const Biquad q = design(s, fs);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : h) {
            const double y = q.b0 * v + q.b1 * x1 + q.b2 * x2 - q.a1 * y1 - q.a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
    const int fade = block / 8;
    for (int j = 0; j < fade; ++j) h[block - fade + j] *= 0.5 * (1.0 + std::cos(kPi * (j + 1) / (fade + 1)));
    const double g = 1.0 / magnitudeAt(h, 1000.0, fs);
    for (auto& v : h) v *= g;
    return h;
}

struct Headset {
    const char* name;
    const char* description;
    std::vector<Section> sections;
};
const std::vector<Headset> kHeadsets = {
    {"HASK",
     "closed-back style: +4 dB low shelf at 200 Hz, -3 dB dip at 3 kHz (Q 1.5), +3 dB high shelf at 8 kHz",
     {{Shape::LowShelf, 200, 4, 0.707}, {Shape::Peak, 3000, -3, 1.5}, {Shape::HighShelf, 8000, 3, 0.707}}},
    {"PELO",
     "open-back style: +3 dB presence at 2.5 kHz (Q 1), -4 dB high shelf at 6 kHz",
     {{Shape::Peak, 2500, 3, 1.0}, {Shape::HighShelf, 6000, -4, 0.707}}},
    {"RUND",
     "in-ear style: -3 dB low shelf at 250 Hz, +4 dB peak at 5 kHz (Q 2)",
     {{Shape::LowShelf, 250, -3, 0.707}, {Shape::Peak, 5000, 4, 2.0}}},
    {"VIMO",
     "on-ear style: +2 dB low shelf at 300 Hz, -4 dB dip at 7 kHz (Q 3), +2 dB high shelf at 12 kHz",
     {{Shape::LowShelf, 300, 2, 0.707}, {Shape::Peak, 7000, -4, 3.0}, {Shape::HighShelf, 12000, 2, 0.707}}},
};

// ---------------------------------------------------------------- output

const char* kCitation =
    "// Source data: MIT KEMAR HRIR measurements, normal pinna (Bill Gardner and Keith Martin, MIT Media Lab,\n"
    "// Machine Listening Group, 1994), file MIT_KEMAR_normal_pinna.sofa as shipped by Debian's libmysofa1.\n"
    "// \"This data is Copyright 1994 by the MIT Media Laboratory. It is provided free with no restrictions on use,\n"
    "// provided the authors are cited when the data is used in any research or commercial application.\"\n";

std::string hex(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%af", static_cast<double>(static_cast<float>(v)));
    return buf;
}

void writeArray(FILE* f, const std::string& name, const std::vector<Vec>& rows) {
    size_t total = 0;
    for (const auto& r : rows) total += r.size();
    std::fprintf(f, "extern constexpr std::array<float, %zu> %s{\n", total, name.c_str());
    for (const auto& r : rows) {
        for (size_t i = 0; i < r.size(); ++i) std::fprintf(f, "%s%s", hex(r[i]).c_str(), (i + 1) % 8 ? "," : ",\n");
        if (r.size() % 8) std::fprintf(f, "\n");
    }
    std::fprintf(f, "};\n");
}

FILE* openOut(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    Eigen::setCpuCacheSizes(kCacheSizes[0], kCacheSizes[1], kCacheSizes[2]);
    // An optional fourth argument sets the magnitude-fit frequency (0: plain least squares) for comparing fits; the
    // committed tables use the default.
    if (argc == 5) kMagLsCutoffHz = std::atof(argv[4]);
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s <MIT_KEMAR_normal_pinna.sofa> <codec folder> <codec test folder>\n", argv[0]);
        return 2;
    }
    int err = 0;
    MYSOFA_HRTF* sofa = mysofa_load(argv[1], &err);
    if (!sofa || err != MYSOFA_OK) {
        std::fprintf(stderr, "cannot read %s (error %d)\n", argv[1], err);
        return 1;
    }
    mysofa_tospherical(sofa);
    if (sofa->R != 2 || sofa->DataSamplingRate.elements < 1 || sofa->DataSamplingRate.values[0] != kSourceRate) {
        std::fprintf(stderr, "expected two receivers at 44.1 kHz\n");
        return 1;
    }
    std::vector<Measurement> meas;
    for (unsigned i = 0; i < sofa->M; ++i) {
        Measurement m;
        m.az = sofa->SourcePosition.values[3 * i];
        m.el = sofa->SourcePosition.values[3 * i + 1];
        const float* ir = sofa->DataIR.values + static_cast<size_t>(i) * 2 * sofa->N;
        m.rawLeft.assign(kBassLead, 0.0);  // receiver 0: left ear
        m.rawLeft.insert(m.rawLeft.end(), ir, ir + sofa->N);
        m.rawRight.assign(kBassLead, 0.0);
        m.rawRight.insert(m.rawRight.end(), ir + sofa->N, ir + 2 * sofa->N);
        m.left = extendBass(Vec(ir, ir + sofa->N), kSourceRate, kTrustedFromHz);
        m.right = extendBass(Vec(ir + sofa->N, ir + 2 * sofa->N), kSourceRate, kTrustedFromHz);
        meas.push_back(std::move(m));
    }
    mysofa_free(sofa);
    std::fprintf(stderr, "%zu directions, %zu taps\n", meas.size(), meas[0].left.size());

    Eigen::MatrixXd basis;
    Eigen::VectorXd weights;
    const Eigen::MatrixXd projector = fitProjector(meas, basis, weights);
    const auto gram = hrtf_gen::diffuseFieldGram(basis, weights, kOddChannel);

    // Left-ear fits per rate, before the common gain and the equalisation: the Real set as the fit leaves it (its
    // largest omnidirectional tap placed at B/2 only when cut), the Lossless set from tap 0.
    std::map<int, std::vector<Vec>> realFit, losslessFit;
    std::vector<Vec> measured48L, measured48R, raw48L, raw48R;
    for (const Rate& r : kRates) {
        std::vector<Vec> lin, minph;
        for (const auto& m : meas) {
            lin.push_back(resample(m.left, r.hz));
            minph.push_back(minimumPhase(lin.back()));
            if (r.hz == 48000) {
                measured48L.push_back(lin.back());
                measured48R.push_back(resample(m.right, r.hz));
                raw48L.push_back(resample(m.rawLeft, r.hz));
                raw48R.push_back(resample(m.rawRight, r.hz));
            }
        }
        if (kMagLsCutoffHz > 0) {
            long pre = 0;
            const double bulk = static_cast<double>(peakIndex(fitLeft(projector, lin)[0]));
            realFit[r.hz] = fitMagLs(projector, basis, lin, r.hz, kMagLsCutoffHz, bulk, pre);
        } else {
            realFit[r.hz] = fitLeft(projector, lin);
        }
        // The magnitude fit does not stay causal on minimum-phase responses (its phase, carried from bin to bin,
        // rings ahead of tap 0 and the cut there changes the level by up to 10 dB): plain least squares here.
        losslessFit[r.hz] = fitLeft(projector, minph);
    }
    const auto cutReal = [](const std::vector<Vec>& fit, int block) {
        return shiftTruncateFade(fit, block / 2 - static_cast<long>(peakIndex(fit[0])), block);
    };
    const auto cutLossless = [](const std::vector<Vec>& fit, int block) { return shiftTruncateFade(fit, 0, block); };

    // One gain for every table: the frontal decoded response of the Real set at 48 kHz at 0 dB over 100-300 Hz.
    const double frontDb = hrtf_metrics::bandLevelDb(decodeLeft(cutReal(realFit[48000], 256), 0, 0), 48000, 100, 300);
    const double gain = std::pow(10.0, -frontDb / 20.0);
    for (auto* set : {&realFit, &losslessFit})
        for (auto& [hz, rows] : *set)
            for (auto& row : rows)
                for (auto& v : row) v *= gain;
    for (auto* set : {&measured48L, &measured48R, &raw48L, &raw48R})
        for (auto& row : *set)
            for (auto& v : row) v *= gain;

    // Diffuse-field equalisation, one minimum-phase FIR of B taps per rate for every channel of both ears and both
    // sets, designed on the Real set as cut to B taps (what the engine renders by default). One design, no
    // refinement: below a few hundred hertz the cut tables cannot follow a correction, and refining there would only
    // pile up boost that the measurements then carry.
    const hrtf_gen::DiffuseFieldEqDesign eqDesign;
    std::map<int, std::vector<Vec>> realSet, losslessSet;
    std::map<int, Vec> eqFir;
    std::printf(
        "diffuse-field average of the decoded tables over the measured directions, third-octave bands from "
        "200 Hz to 12 kHz (or 0.45 fs): lowest / highest band, dB\n");
    for (const Rate& r : kRates) {
        const size_t grid = 16 * static_cast<size_t>(r.block);
        hrtf_gen::DiffuseFieldEqDesign design = eqDesign;
        design.holdAboveHz = 0.45 * std::min<double>(r.hz, kSourceRate);
        design.holdBelowHz = kTrustedFromHz;
        const std::vector<Vec> plainReal = cutReal(realFit[r.hz], r.block);
        const Vec plainPower = hrtf_gen::diffuseFieldPower(plainReal, gram, grid);
        const Vec correction = hrtf_gen::clampDb(
            hrtf_gen::correctionDb(hrtf_gen::smoothOverOctaves(plainPower, design.smoothingOctaves), r.hz, design),
            design);
        const Vec fir = hrtf_gen::minimumPhaseFir(correction, r.block);
        const auto equalised = [&](const std::vector<Vec>& fit) {
            std::vector<Vec> out;
            for (const auto& row : fit) out.push_back(hrtf_gen::filtered(row, fir));
            return out;
        };
        realSet[r.hz] = cutReal(equalised(realFit[r.hz]), r.block);
        losslessSet[r.hz] = cutLossless(equalised(losslessFit[r.hz]), r.block);
        eqFir[r.hz] = fir;

        const Vec realPower = hrtf_gen::diffuseFieldPower(realSet[r.hz], gram, grid);
        const Vec losslessPower = hrtf_gen::diffuseFieldPower(losslessSet[r.hz], gram, grid);
        const auto before = hrtf_gen::bandRangeDb(plainPower, r.hz, 200, 12000);
        const auto real = hrtf_gen::bandRangeDb(realPower, r.hz, 200, 12000);
        const auto lossless = hrtf_gen::bandRangeDb(losslessPower, r.hz, 200, 12000);
        const auto losslessMid = hrtf_gen::bandRangeDb(losslessPower, r.hz, 400, 12000);
        std::printf(
            "%6d Hz: Real %+.2f / %+.2f unequalised, %+.2f / %+.2f equalised; Lossless %+.2f / %+.2f "
            "(%+.2f / %+.2f from 400 Hz); correction %+.1f to %+.1f dB; omnidirectional peak at tap %zu "
            "(Real), %zu (Lossless)\n",
            r.hz, before.first, before.second, real.first, real.second, lossless.first, lossless.second,
            losslessMid.first, losslessMid.second, *std::min_element(correction.begin(), correction.end()),
            *std::max_element(correction.begin(), correction.end()), peakIndex(realSet[r.hz][0]),
            peakIndex(losslessSet[r.hz][0]));
        // The bass on a grid fine enough for the 31 Hz band (its bins 3 Hz apart at most).
        const size_t fine = std::max<size_t>(grid, 65536);
        const Vec plainFine = hrtf_gen::diffuseFieldPower(plainReal, gram, fine);
        const Vec realFine = hrtf_gen::diffuseFieldPower(realSet[r.hz], gram, fine);
        const Vec losslessFine = hrtf_gen::diffuseFieldPower(losslessSet[r.hz], gram, fine);
        const Vec aheadFine = powerSpectrum(decodeLeft(realSet[r.hz], 0, 0), fine);
        const auto realBass = hrtf_gen::bassAgainstMidDb(realFine, r.hz);
        const auto losslessBass = hrtf_gen::bassAgainstMidDb(losslessFine, r.hz);
        const auto aheadBass = hrtf_gen::bassAgainstMidDb(aheadFine, r.hz);
        std::printf(
            "         bass (31-157 Hz) against the 198 Hz - 12.7 kHz mean: diffuse field Real %+.2f / %+.2f, "
            "Lossless %+.2f / %+.2f; ahead (Real) %+.2f / %+.2f dB\n",
            realBass.first, realBass.second, losslessBass.first, losslessBass.second, aheadBass.first,
            aheadBass.second);
        if (r.hz == 48000) {
            std::printf(
                "  48 kHz by band: diffuse field of the unequalised Real, equalised Real, equalised Lossless; "
                "equalised Real ahead (dB)\n");
            const auto unequalised = hrtf_gen::thirdOctavesDb(plainFine, r.hz, 31, 20000);
            const auto real = hrtf_gen::thirdOctavesDb(realFine, r.hz, 31, 20000);
            const auto lossless = hrtf_gen::thirdOctavesDb(losslessFine, r.hz, 31, 20000);
            const auto ahead = hrtf_gen::thirdOctavesDb(aheadFine, r.hz, 31, 20000);
            for (size_t i = 0; i < real.size(); ++i)
                std::printf("  %7.0f Hz %+6.2f %+6.2f %+6.2f   %+6.2f\n", real[i].first, unequalised[i].second,
                            real[i].second, lossless[i].second, ahead[i].second);
        }
    }
    // The reference measurements are equalised alike: the decoded cues are compared with what the tables aim at.
    for (auto* set : {&measured48L, &measured48R, &raw48L, &raw48R})
        for (auto& row : *set) row = hrtf_gen::filtered(row, eqFir[48000]);

    // Spatial quality of the Real set at 48 kHz against the (equalised) measurements.
    std::vector<size_t> referenceDirs;
    double itdErrSum = 0, ildErrSum = 0, specLowSum = 0, specAllSum = 0, itdErrMax = 0, ildErrMax = 0;
    // The same against the measurements as taken (their bass not extended); the interaural phase delay at 100 Hz
    // against the extended measurements (the B-tap tables keep less of it than the full-length fit).
    double rawItdErrSum = 0, rawIldErrSum = 0, rawItdErrMax = 0, rawIldErrMax = 0, bassItdErrSum = 0,
           bassItdErrMax = 0;
    int count = 0;
    std::printf("az    el   ITD meas/dec (us)   ILD meas/dec (dB)   spectral err <2k / <16k (dB)\n");
    for (size_t i = 0; i < meas.size(); ++i) {
        const bool horizontal = std::lround(meas[i].el) == 0;
        const bool extra =
            (std::lround(meas[i].el) == 30 || std::lround(meas[i].el) == -30 || std::lround(meas[i].el) == 60) &&
            std::fmod(meas[i].az, 45.0) == 0.0;
        if (!horizontal && !extra) continue;
        const auto mc = hrtf_metrics::cuesOf(measured48L[i], measured48R[i], 48000);
        const auto dc = hrtf_metrics::cuesOf(decodeLeft(realSet[48000], meas[i].az, meas[i].el),
                                             decodeRight(realSet[48000], meas[i].az, meas[i].el), 48000);
        const double itdErr = std::fabs(mc.itdUs - dc.itdUs), ildErr = std::fabs(mc.ildDb - dc.ildDb);
        const double specLow = hrtf_metrics::spectralErrorDb(mc, dc, 2000),
                     specAll = hrtf_metrics::spectralErrorDb(mc, dc, 16000);
        std::printf("%5.1f %5.1f  %8.1f %8.1f   %6.2f %6.2f   %5.2f %5.2f\n", meas[i].az, meas[i].el, mc.itdUs,
                    dc.itdUs, mc.ildDb, dc.ildDb, specLow, specAll);
        if (horizontal) {
            itdErrSum += itdErr, ildErrSum += ildErr, specLowSum += specLow, specAllSum += specAll;
            itdErrMax = std::max(itdErrMax, itdErr), ildErrMax = std::max(ildErrMax, ildErr);
            const auto rc = hrtf_metrics::cuesOf(raw48L[i], raw48R[i], 48000);
            const double rawItdErr = std::fabs(rc.itdUs - dc.itdUs), rawIldErr = std::fabs(rc.ildDb - dc.ildDb);
            rawItdErrSum += rawItdErr, rawIldErrSum += rawIldErr;
            rawItdErrMax = std::max(rawItdErrMax, rawItdErr), rawIldErrMax = std::max(rawIldErrMax, rawIldErr);
            const double bassItdErr =
                std::fabs(phaseDelayUs(measured48L[i], measured48R[i], 48000, 100) -
                          phaseDelayUs(decodeLeft(realSet[48000], meas[i].az, meas[i].el),
                                       decodeRight(realSet[48000], meas[i].az, meas[i].el), 48000, 100));
            bassItdErrSum += bassItdErr, bassItdErrMax = std::max(bassItdErrMax, bassItdErr);
            ++count;
        }
        if ((horizontal && std::fmod(meas[i].az, 30.0) == 0.0) || extra) referenceDirs.push_back(i);
    }
    std::printf(
        "horizontal plane, %d directions: ITD error mean %.1f us max %.1f us; ILD error mean %.2f dB max %.2f dB; "
        "spectral error mean %.2f dB below 2 kHz, %.2f dB below 16 kHz\n",
        count, itdErrSum / count, itdErrMax, ildErrSum / count, ildErrMax, specLowSum / count, specAllSum / count);
    std::printf(
        "  against the measurements as taken (bass not extended): ITD error mean %.1f us max %.1f us; ILD error mean "
        "%.2f dB max %.2f dB\n  interaural phase delay at 100 Hz against the extended measurements: error mean %.1f "
        "us max %.1f us\n",
        rawItdErrSum / count, rawItdErrMax, rawIldErrSum / count, rawIldErrMax, bassItdErrSum / count, bassItdErrMax);

    const std::string codec = argv[2], tests = argv[3];
    // Header.
    {
        FILE* f = openOut(codec + "/hrtf_tables.h");
        std::fprintf(f,
                     "#pragma once\n// Generated by tools/hrtf_tables/generate_hrtf_tables.cpp; do not edit.\n//\n");
        std::fprintf(f, "%s", kCitation);
        std::fprintf(
            f,
            "//\n// Decode filters: per rate and ear, 16 channels of B taps (channel c at c * B), fitted onto the "
            "encoder's own\n// basis. The right ear is the left ear with the sin(azimuth) channels 2, 6, 8, 11, 13 "
            "and 15 negated.\n// Headset filters: B taps per rate, one FIR for both ears.\n"
            "#include <array>\n#include <cstddef>\n\nnamespace tolv::codec {\n\n");
        for (const char* set : {"Real", "Lossless"})
            for (const Rate& r : kRates)
                for (const char* ear : {"L", "R"})
                    std::fprintf(f, "extern const std::array<float, %d> g%sDecodeFilter%s_%s;\n", kChannels * r.block,
                                 set, ear, r.suffix);
        for (const auto& h : kHeadsets)
            for (const Rate& r : kRates)
                std::fprintf(f, "extern const std::array<float, %d> g%sInvFilter_%s;\n", r.block, h.name, r.suffix);
        std::fprintf(f, "\n}  // namespace tolv::codec\n");
        std::fclose(f);
    }
    // Decode sets.
    for (int s = 0; s < 2; ++s) {
        const char* set = s == 0 ? "Real" : "Lossless";
        FILE* f = openOut(codec + (s == 0 ? "/hrtf_tables_real.cpp" : "/hrtf_tables_lossless.cpp"));
        std::fprintf(f, "// Generated by tools/hrtf_tables/generate_hrtf_tables.cpp; do not edit.\n//\n%s//\n",
                     kCitation);
        std::fprintf(
            f,
            "// Method: left-ear HRIRs extended flat below %g Hz (the magnitude held at its value there, the phase a "
            "pure delay\n// meeting the measured phase there, so the interaural time difference is kept: the "
            "measuring loudspeaker\n// rolls off below), resampled to each rate (Kaiser-windowed sinc, cut-off 0.45 "
            "* "
            "min(rate, 44100 Hz));\n// a Tikhonov-regularised, ring-area-weighted least-squares fit onto the 16 "
            "encoding "
            "gains (lambda = 1e-3 * trace / 16;\n// nothing is measured below -40 degrees elevation); cut to B "
            "taps with a half-Hann fade over the last B/8; one gain\n// for both sets and all rates (%.6g, "
            "frontal decoded response of the Real set at 48 kHz 0 dB at 100-300 Hz).\n"
            "// Diffuse-field equalised: every channel of both ears and both sets is filtered by one minimum-phase "
            "FIR "
            "of B taps\n// per rate, the inverse of the Real set's power response averaged over the measured "
            "directions (both ears,\n// solid-angle weights), smoothed over 1/3 octave, held below %g Hz, boost at "
            "most %g dB, cut at most %g dB.\n",
            kTrustedFromHz, gain, kTrustedFromHz, hrtf_gen::DiffuseFieldEqDesign{}.maxBoostDb,
            hrtf_gen::DiffuseFieldEqDesign{}.maxCutDb);
        if (s == 0)
            std::fprintf(
                f,
                "// Real set: the complex spectra fitted below %g Hz, the magnitudes alone above (each bin's "
                "phase taken\n// from the previous bin's fit, advanced by the bulk delay); shifted by whole "
                "samples so that the\n// omnidirectional channel's largest tap is tap B/2.\n",
                kMagLsCutoffHz);
        else
            std::fprintf(
                f,
                "// Lossless set: least squares at all frequencies, fitted from minimum-phase versions of the "
                "HRIRs\n// (real cepstrum, 8x padding, -100 dB floor), so the main peaks lie within the first "
                "taps at every rate.\n// Minimum phase discards the interaural time difference: this set "
                "renders direction by level and\n// spectrum only.\n");
        std::fprintf(
            f,
            "#include \"codec/hrtf_tables.h\"\n\nnamespace tolv::codec {\nnamespace {\n\n"
            "template <std::size_t N>\nconstexpr std::array<float, N> rightEar(const std::array<float, N>& left) {\n"
            "    constexpr bool negated[16] = {false, false, true, false, false, false, true, false,\n"
            "                                  true, false, false, true, false, true, false, true};\n"
            "    std::array<float, N> right{};\n"
            "    for (std::size_t i = 0; i < N; ++i) right[i] = negated[i / (N / 16)] ? -left[i] : left[i];\n"
            "    return right;\n}\n\n}  // namespace\n\n");
        for (const Rate& r : kRates) {
            const std::string l = std::string("g") + set + "DecodeFilterL_" + r.suffix;
            const std::string rr = std::string("g") + set + "DecodeFilterR_" + r.suffix;
            writeArray(f, l, (s == 0 ? realSet : losslessSet)[r.hz]);
            std::fprintf(f, "extern constexpr std::array<float, %d> %s = rightEar(%s);\n\n", kChannels * r.block,
                         rr.c_str(), l.c_str());
        }
        std::fprintf(f, "}  // namespace tolv::codec\n");
        std::fclose(f);
    }
    // Headset curves.
    {
        FILE* f = openOut(codec + "/hrtf_tables_headset.cpp");
        std::fprintf(
            f,
            "// Generated by tools/hrtf_tables/generate_hrtf_tables.cpp; do not edit.\n//\n"
            "// Headset compensation filters: designed correction curves, not measurements of any product.\n"
            "// Each is the impulse response of a cascade of cookbook biquads evaluated at the rate (sections "
            "above\n// 0.45 * rate dropped), cut to B taps with a half-Hann fade over the last B/8 and scaled "
            "to unit gain at 1 kHz:\n");
        for (const auto& h : kHeadsets) std::fprintf(f, "//   %s: %s.\n", h.name, h.description);
        std::fprintf(f, "#include \"codec/hrtf_tables.h\"\n\nnamespace tolv::codec {\n\n");
        for (const auto& h : kHeadsets)
            for (const Rate& r : kRates)
                writeArray(f, std::string("g") + h.name + "InvFilter_" + r.suffix,
                           {headsetFir(h.sections, r.hz, r.block)});
        std::fprintf(f, "\n}  // namespace tolv::codec\n");
        std::fclose(f);
    }
    // Measured cues for the decoder's spatial-quality test.
    {
        FILE* f = openOut(tests + "/kemar_reference_cues.h");
        std::fprintf(f,
                     "#pragma once\n// Generated by tools/hrtf_tables/generate_hrtf_tables.cpp; do not edit.\n//\n%s",
                     kCitation);
        std::fprintf(
            f,
            "//\n// Binaural cues of measured directions at 48 kHz (same gain and diffuse-field equalisation as the "
            "tables),\n// computed with hrtf_metrics.h.\n#include <vector>\n\nstruct KemarReference {\n    double "
            "az, el, itdUs, ildDb;\n"
            "    std::vector<double> bandsL, bandsR;\n};\n\ninline const std::vector<KemarReference>& "
            "kemarReference() {\n    static const std::vector<KemarReference> refs = {\n");
        for (size_t i : referenceDirs) {
            const auto mc = hrtf_metrics::cuesOf(measured48L[i], measured48R[i], 48000);
            std::fprintf(f, "        {%.9g, %.9g, %.9g, %.9g,\n         {", meas[i].az, meas[i].el, mc.itdUs,
                         mc.ildDb);
            for (size_t k = 0; k < mc.bandsL.size(); ++k) std::fprintf(f, "%s%.6g", k ? ", " : "", mc.bandsL[k]);
            std::fprintf(f, "},\n         {");
            for (size_t k = 0; k < mc.bandsR.size(); ++k) std::fprintf(f, "%s%.6g", k ? ", " : "", mc.bandsR[k]);
            std::fprintf(f, "}},\n");
        }
        std::fprintf(f, "    };\n    return refs;\n}\n");
        std::fclose(f);
    }
    return 0;
}
