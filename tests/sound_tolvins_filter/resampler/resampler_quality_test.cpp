// End-to-end quality of the decoder's resampler for every ordered pair of the supported rates: tones in the pass
// band come out as the ideal resampled tone, aligned in time; tones just above the target Nyquist frequency vanish.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "resampler/dsp_resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000};

struct RatePair {
    double from;
    double to;
};

std::vector<RatePair> pairs(bool downOnly) {
    std::vector<RatePair> list;
    for (double a : kRates)
        for (double b : kRates)
            if (a != b && (!downOnly || b < a)) list.push_back({a, b});
    return list;
}

std::string pairName(const ::testing::TestParamInfo<RatePair>& info) {
    return std::to_string(static_cast<int>(info.param.from)) + "_to_" + std::to_string(static_cast<int>(info.param.to));
}

// Feeds a tone of frequency `hz` (amplitude 0.5, raised-cosine fade-in over 50 ms) in 1024-sample blocks and
// returns the peak deviation from the ideal output 0.5 sin(2 pi hz n / b) (or from silence when `expectSilence`)
// over `window` output samples starting 150 ms in, in dB relative to the amplitude.
double toneErrorDb(rsmp::DspResampler& r, double a, double b, double hz, bool expectSilence, int window = 2048) {
    const int first = static_cast<int>(std::ceil(0.15 * b));
    const int wanted = first + window;
    const int fade = static_cast<int>(0.05 * a);
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(wanted) + 4096);
    std::vector<double> block(1024);
    long long t = 0;
    while (static_cast<int>(out.size()) < wanted) {
        for (int i = 0; i < 1024; ++i, ++t) {
            const double env = t < fade ? 0.5 - 0.5 * std::cos(kPi * static_cast<double>(t) / fade) : 1.0;
            block[i] = 0.5 * env * std::sin(2 * kPi * hz * static_cast<double>(t) / a);
        }
        double* o = nullptr;
        const int n = r.process(block.data(), 1024, o);
        EXPECT_LE(n, r.maxOutputLength(1024));
        out.insert(out.end(), o, o + n);
        if (t > 40 * static_cast<long long>(a)) break;  // no output at all: let the comparison fail below
    }
    if (static_cast<int>(out.size()) < wanted) return 0.0;
    double worst = 0.0;
    for (int n = first; n < wanted; ++n) {
        const double ideal = expectSilence ? 0.0 : 0.5 * std::sin(2 * kPi * hz * n / b);
        worst = std::max(worst, std::fabs(out[static_cast<std::size_t>(n)] - ideal));
    }
    return 20.0 * std::log10(worst / 0.5 + 1e-300);
}

class ResamplerQuality : public ::testing::TestWithParam<RatePair> {};

TEST_P(ResamplerQuality, PassBandTonesMatchTheIdealResampledToneWithoutDelay) {
    const auto [a, b] = GetParam();
    const double nyquist = 0.5 * std::min(a, b);
    for (double fraction : {0.1, 0.5, 0.96}) {
        rsmp::DspResampler16 r(a, b, 1024);
        EXPECT_LE(toneErrorDb(r, a, b, fraction * nyquist, false), -115.0) << "tone at " << fraction << " x Nyquist";
    }
}

INSTANTIATE_TEST_SUITE_P(AllSupportedRatePairs, ResamplerQuality, ::testing::ValuesIn(pairs(false)), pairName);

class DownsamplingLeakage : public ::testing::TestWithParam<RatePair> {};

TEST_P(DownsamplingLeakage, TonesJustAboveTheTargetNyquistFrequencyAreRemoved) {
    const auto [a, b] = GetParam();
    rsmp::DspResampler16 r(a, b, 1024);
    EXPECT_LE(toneErrorDb(r, a, b, 1.01 * 0.5 * b, true), -130.0);
}

INSTANTIATE_TEST_SUITE_P(DownsamplingRatePairs, DownsamplingLeakage, ::testing::ValuesIn(pairs(true)), pairName);

}  // namespace
