/*
 * Checks the half-band coefficient sets chosen by attenuation, stage and family, and the up- and
 * down-sampling stages built from them. The selection tests compare tap counts and a few exact
 * coefficients. The response test walks every class of every group and measures each set's error
 * at Nyquist and over its protected band with leakageDb. The stage tests feed seeded noise through
 * runInBlocks in randomly sized calls and compare every output with the half-band sum computed
 * directly from the same set, so the result must not depend on how the input is cut.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "resampler/dsp_hb_downsampler.h"
#include "resampler/dsp_hb_upsampler.h"
#include "resampler/halfband_sets.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// One selection row: requested attenuation in dB, stage index, third-family flag and the tap count
// expected back.
struct SelectionCase {
    double attenuation;
    int stage;
    bool third;
    int taps;
};

// Thresholds are exceeded strictly, so an attenuation equal to a threshold stays in the lower
// class; the streamed message names the row that failed.
TEST(HalfbandSets, SelectionCountsThresholdsExceededStrictly) {
    const SelectionCase cases[] = {
        {136.45, 0, false, 9}, {136.45, 1, false, 5}, {136.45, 2, false, 4},  // the decoder's sets
        {136.45, 0, true, 6},  {136.45, 1, true, 4},  {136.45, 2, true, 3},
        {136.6982, 0, false, 9},  // equal to a threshold: the lower class
        {136.6983, 0, false, 10},
        {20.0, 0, false, 4},      // below every threshold: class 0
        {500.0, 0, false, 14},    // above every threshold: the last class
        {94.5052, 9, false, 1}, {94.6, 7, false, 2},  // stages beyond 6 use the group of stage 6
    };
    for (const auto& c : cases)
        EXPECT_EQ(rsmp::selectHalfbandSet(c.attenuation, c.stage, c.third).taps, c.taps)
            << c.attenuation << " stage " << c.stage << (c.third ? " third" : " plain");
    // Exact coefficient values catch a table change that keeps the same tap count.
    EXPECT_DOUBLE_EQ(rsmp::selectHalfbandSet(136.45, 0, false).coefficients[0], 0.62597763804021977);
    EXPECT_DOUBLE_EQ(rsmp::selectHalfbandSet(136.45, 2, true).coefficients[2], 0.011972706651483846);
}

// Leakage of a set over the stop band [pi (1 - edge), pi], which equals its pass-band deviation |G - 1/2 ...|.
double leakageDb(const double* c, int n, double edge) {
    // g(w) is the magnitude of 1/2 plus the odd-tap cosine series, the response of a half-band
    // kernel whose centre tap contributes 1/2.
    auto g = [&](double w) {
        double s = 0.5;
        for (int j = 0; j < n; ++j) s += c[j] * std::cos((2 * j + 1) * w);
        return std::fabs(s);
    };
    // 4001 evenly spaced points from pi (1 - edge) to pi inclusive; for edge 1/4 the step is
    // pi/16000.
    const int points = 4000;
    double worst = 0.0;
    for (int i = 0; i <= points; ++i) worst = std::max(worst, g(kPi * (1 - edge) + kPi * edge * i / points));
    // The 1e-300 keeps the logarithm finite when the worst value is exactly zero, giving 6000 dB
    // instead of infinity.
    return -20.0 * std::log10(worst + 1e-300);
}

TEST(HalfbandSets, EverySetReachesItsClassAttenuationAtNyquist) {
    // fam 0 is the plain family and 1 the third family, passed to selectHalfbandSet as its bool
    // argument.
    for (int fam = 0; fam < 2; ++fam) {
        for (int s = 0; s < 7; ++s) {
            const rsmp::HalfbandGroup& g = rsmp::kHalfbandGroups[fam][s];
            for (int c = 0; c <= g.thresholdCount; ++c) {
                // thresholdCount thresholds make thresholdCount + 1 classes; class c is reached by
                // an attenuation just above threshold c - 1, and class 0 by 0.0.
                const rsmp::HalfbandSet set = rsmp::selectHalfbandSet(c == 0 ? 0.0 : g.thresholds[c - 1] + 1e-6, s, fam);
                ASSERT_EQ(set.attenuationClass, c);
                double sum = 0.0;
                for (int j = 0; j < set.taps; ++j) sum += set.coefficients[j];
                // The last class lies above every threshold, so it is held to the last one: with 4
                // thresholds, class 4 must meet thresholds[3].
                const double need = g.thresholds[std::min(c, g.thresholdCount - 1)];
                // At Nyquist the response is |sum - 1/2|; over the nominal stop band the sets reach their
                // threshold up to the rounding of the printed values.
                EXPECT_LE(std::fabs(sum - 0.5), std::pow(10.0, -(need - 0.02) / 20)) << fam << " " << s << " " << c;
                // The protected band: 1/4, 1/8, ... of Nyquist (plain) or 1/6, 1/12, ... (third), narrower only
                // where a class's taps cannot reach its attenuation over the full band.
                const double nominal = fam ? 1.0 / (6 << s) : (s >= 6 ? 1.0 / 256 : 1.0 / (4 << s));
                const double edge = g.passEdges[c];
                // The edge may be narrowed to no less than 90 % of the nominal band; the 1e-8
                // allows for rounding of the stored edge.
                EXPECT_LE(edge, nominal * (1 + 1e-8));
                EXPECT_GE(edge, 0.9 * nominal);
                // The same 0.02 dB margin as at Nyquist covers the rounding of the printed
                // coefficients.
                EXPECT_GE(leakageDb(set.coefficients, set.taps, edge), need - 0.02) << fam << " " << s << " " << c;
            }
        }
    }
}

// Splits total into sizes drawn from 1 to maxBlock, the last clipped so they sum exactly to total;
// one seed always gives the same split.
std::vector<int> randomBlocks(int total, int maxBlock, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(1, maxBlock);
    std::vector<int> sizes;
    while (total > 0) {
        const int s = std::min(total, d(rng));
        sizes.push_back(s);
        total -= s;
    }
    return sizes;
}

// Seeded uniform noise in [-1, 1), reproducible across runs.
std::vector<double> noise(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x) v = d(rng);
    return x;
}

template <typename Stage>
std::vector<double> runInBlocks(Stage& stage, std::vector<double> x, const std::vector<int>& sizes) {
    // Room for two outputs per input for calls of up to 4096 samples, plus slack.
    std::vector<double> y, buf(2 * 4096 + 16);
    std::size_t pos = 0;
    for (int s : sizes) {
        double* o = buf.data();
        // The stage writes its outputs for this call into o and returns how many; they are
        // appended before the next call reuses buf.
        const int n = stage.process(x.data() + pos, s, o);
        EXPECT_LE(n, stage.maxOutputLength(s));
        y.insert(y.end(), o, o + n);
        pos += static_cast<std::size_t>(s);
    }
    return y;
}

struct StageCase {
    double attenuation;
    int stage;
    bool third;
};
// One tap (the shortest set), the decoder's sets and the longest set.
const StageCase kStageCases[] = {{50.0, 3, false}, {136.45, 0, false}, {136.45, 2, true}, {500.0, 0, false}};

TEST(HalfbandUpsampler, KeepsEveryInputSampleAndInterpolatesBetweenThem) {
    for (const auto& c : kStageCases) {
        const rsmp::HalfbandSet set = rsmp::selectHalfbandSet(c.attenuation, c.stage, c.third);
        const int total = 6000;
        const std::vector<double> x = noise(total, 1);
        rsmp::DspHBUpsampler up(c.attenuation, c.stage, c.third, 0.0);
        const std::vector<double> y = runInBlocks(up, x, randomBlocks(total, 3000, 2));
        // The stage holds back set.taps inputs until the right half of its kernel has arrived:
        // with 9 taps, 6000 inputs give 2 × 5991 = 11982 outputs.
        ASSERT_EQ(static_cast<int>(y.size()), 2 * (total - set.taps)) << set.taps;
        // at() reads zero outside the input, matching a stage that starts with empty history.
        auto at = [&](int i) { return i < 0 || i >= total ? 0.0 : x[static_cast<std::size_t>(i)]; };
        for (int k = 0; k < total - set.taps; ++k) {
            // Even outputs are the inputs themselves, compared exactly rather than within a
            // tolerance.
            ASSERT_EQ(y[2 * k], x[k]) << set.taps << " at " << k;
            double mid = 0.0;
            // Odd output 2k + 1 lies between x[k] and x[k + 1] and weights each symmetric pair
            // around that midpoint by c_j.
            for (int j = 0; j < set.taps; ++j) mid += set.coefficients[j] * (at(k - j) + at(k + 1 + j));
            ASSERT_NEAR(y[2 * k + 1], mid, 1e-14) << set.taps << " at " << k;
        }
    }
}

TEST(HalfbandDownsampler, FiltersAroundEvenSamplesWhateverTheCallLengths) {
    for (const auto& c : kStageCases) {
        const rsmp::HalfbandSet set = rsmp::selectHalfbandSet(c.attenuation, c.stage, c.third);
        // An odd total leaves the last sample without a partner, so only total / 2 = 4500 pairs
        // can produce output.
        const int total = 9001;
        const std::vector<double> x = noise(total, 3);
        rsmp::DspHBDownsampler down(c.attenuation, c.stage, c.third, 0.0);
        // Random lengths with odd counts, and calls of 2048 and 4096 samples, longer than the rings.
        std::vector<int> sizes = randomBlocks(4000, 999, 4);
        sizes.push_back(2048);
        sizes.push_back(2953);
        const std::vector<double> y = runInBlocks(down, x, sizes);
        const int pairs = total / 2;
        // Each pair gives one output once taps - 1 pairs of history exist: with 9 taps, 4500 pairs
        // give 4492 outputs.
        ASSERT_EQ(static_cast<int>(y.size()), pairs - (set.taps - 1)) << set.taps;
        auto at = [&](int i) { return i < 0 || i >= total ? 0.0 : x[static_cast<std::size_t>(i)]; };
        for (int m = 0; m < static_cast<int>(y.size()); ++m) {
            double ref = at(2 * m);
            // Output m is centred on x[2m] with weight 1, plus each odd neighbour pair 2m ± (2j +
            // 1) weighted by c_j.
            for (int j = 0; j < set.taps; ++j) ref += set.coefficients[j] * (at(2 * m - 2 * j - 1) + at(2 * m + 2 * j + 1));
            ASSERT_NEAR(y[m], ref, 1e-14) << set.taps << " at " << m;
        }
    }
}

TEST(HalfbandStages, FractionalLatencyIsConsumedInWholeOutputSamples) {
    rsmp::DspHBUpsampler up(136.45, 0, false, 1.75);  // 3.5 output samples: 3 dropped, 0.5 handed on
    EXPECT_DOUBLE_EQ(up.fractionalLatency(), 0.5);
    std::vector<double> x = noise(64, 5), buf(128);
    double* o = buf.data();
    const int n = up.process(x.data(), 64, o);
    // 2 × (64 - 9) = 110 outputs, less the 3 whole samples the latency drops, leaves 107.
    EXPECT_EQ(n, 2 * (64 - 9) - 3);
    EXPECT_EQ(o[1], x[2]);  // output 4 of the undelayed stream
    // Here 3.0 input samples are 1.5 output samples at the halved rate: one whole sample is
    // dropped and 0.5 is reported.
    rsmp::DspHBDownsampler down(136.45, 0, false, 3.0);
    EXPECT_DOUBLE_EQ(down.fractionalLatency(), 0.5);
}

}  // namespace
