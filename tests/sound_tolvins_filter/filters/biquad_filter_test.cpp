/*
 * Tests BiQuadFilter's five designs (peak, both shelves, low-pass and high-pass), each set through
 * setParam with a gain, corner and q Param. A design is accepted when setParam answers 24 bytes
 * and refused when it answers 0, which leaves pass-through coefficients. For each shape, the
 * transfer function of the held coefficients is checked against the levels the shape promises and
 * against levels measured by streaming sines through a Rig. Further tests check which arguments
 * are accepted, that repeated designs leave the filter untouched, that coefficient changes ramp
 * across one block, rate change and reset, getParam byte counts, non-finite input and the flushing
 * of decaying tails to zero.
 */
#include "filters/biquad_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "block_source.h"

namespace tolv::filters {
namespace {

using Rig = testing::Rig<BiQuadFilter>;
constexpr double kRate = 48000.0;
constexpr double kPi = 3.14159265358979323846;

// Returns setParam's byte count: 24 marks an accepted design and 0 a refused one.
size_t design(BiQuadFilter& f, const std::string& key, float gain, float fc, float q) {
    const BiQuadFilter::Param p{gain, fc, q};
    return f.setParam(key, &p, 3);
}

std::shared_ptr<BiQuadFilter> designed(const std::string& key, float gain, float fc, float q) {
    auto f = std::make_shared<BiQuadFilter>("eq");
    f->setSampleRate(48000);
    EXPECT_EQ(design(*f, key, gain, fc, q), 24u) << key;
    return f;
}

// |H(e^jw)| of the coefficients the filter holds.
double responseDb(const BiQuadFilter& f, double hz) {
    // Filled by getParam("coeffs") with a1, a2, b0, b1, b2; the order follows from the getParam
    // test, where out[0] is a()[1] and out[4] is b()[2].
    float c[5];
    EXPECT_EQ(f.getParam("coeffs", c), 20u);
    // z1 is e^{-jw} at the given frequency, so num and den evaluate b0 + b1 z^-1 + b2 z^-2 over 1
    // + a1 z^-1 + a2 z^-2.
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / kRate), z2 = z1 * z1;
    const auto num = double(c[2]) + double(c[3]) * z1 + double(c[4]) * z2;
    const auto den = 1.0 + double(c[0]) * z1 + double(c[1]) * z2;
    return 20 * std::log10(std::abs(num) / std::abs(den));
}

double rms(const float* v, size_t n) {
    double s = 0;
    for (size_t i = 0; i < n; ++i) s += double(v[i]) * v[i];
    // n must be non-zero, or the mean divides by zero.
    return std::sqrt(s / n);
}

// Runs one second of a sine (a constant at 0 Hz, +-1 at half the rate) through the filter in blocks and
// returns the output level of the last 0.1 s relative to the input level: a whole number of periods for every
// test frequency, so the levels are exact.
double measuredDb(const std::shared_ptr<BiQuadFilter>& f, double hz) {
    Rig rig(f);
    std::vector<float> x(48000);
    // The 0.3 rad phase offset is left out at 0 Hz, so the DC input is a plain 0.5.
    for (size_t n = 0; n < x.size(); ++n) x[n] = float(0.5 * std::cos(2 * kPi * hz * n / kRate + 0.3 * (hz > 0)));
    // At half the rate the offset cosine would be (-1)^n * 0.5 * cos 0.3, so it is replaced by a
    // full +-0.5 alternation.
    if (hz == kRate / 2)
        for (size_t n = 0; n < x.size(); ++n) x[n] = (n % 2) ? -0.5f : 0.5f;
    // The signal streams in 512-sample blocks, so the level also covers the filter's handling
    // across block edges.
    auto y = rig.stream(x, 512);
    // 4800 samples are 0.1 s at 48 kHz. A 50 Hz tone fits 5 whole periods in that span, and every
    // corner used below fits a whole number too.
    const size_t from = 43200, n = 4800;
    return 20 * std::log10(rms(&y[from], n) / rms(&x[from], n));
}

struct Design {
    const char* key;
    float gain, fc, q;
    // What the shape promises: level at 0 Hz, at fc and at half the rate (NaN: no promise).
    double dcDb, fcDb, nyquistDb;
};
// Marks a level the shape does not promise, so no check is made.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

class BiQuadDesign : public ::testing::TestWithParam<Design> {};

TEST_P(BiQuadDesign, MeasuredMagnitudeMatchesTheTransferFunctionAndTheShapesPromises) {
    const Design d = GetParam();
    auto f = designed(d.key, d.gain, d.fc, d.q);
    const double promises[3][2] = {{0.0, d.dcDb}, {d.fc, d.fcDb}, {kRate / 2, d.nyquistDb}};
    for (const auto& [hz, want] : promises)
        if (!std::isnan(want)) {
            EXPECT_NEAR(responseDb(*f, hz), want, 0.01) << d.key << " at " << hz << " Hz";
        }

    // Each frequency gets a newly designed filter, so no state carries over from an earlier
    // measurement.
    for (double hz : {0.0, 50.0, double(d.fc), 2000.0, 10000.0, 20000.0, kRate / 2}) {
        auto fresh = designed(d.key, d.gain, d.fc, d.q);
        const double want = responseDb(*fresh, hz);
        // Below -80 dB the frequency sits at a zero of the response, such as a low-pass at half
        // the rate. Float rounding leaves residue there, so only an upper bound is checked.
        if (want < -80.0) {
            EXPECT_LT(measuredDb(fresh, hz), -60.0) << d.key << " at its zero, " << hz << " Hz";
        } else {
            EXPECT_NEAR(measuredDb(fresh, hz), want, 0.01) << d.key << " at " << hz << " Hz";
        }
    }
}

std::string designName(const ::testing::TestParamInfo<Design>& info) {
    return std::string(info.param.key) + "_" + std::to_string(info.index);
}

// At the corner, shelves promise half their gain in dB, and low-pass and high-pass promise their
// gain plus 20 log10 q. For low_pass -6 dB with q 1.5 that is -6 + 3.52 = -2.48 dB.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BiQuadDesign,
    ::testing::Values(Design{"peak", 6.0f, 1000.0f, 1.0f, 0.0, 6.0, 0.0},
                      Design{"peak", -9.0f, 3000.0f, 2.0f, 0.0, -9.0, 0.0},
                      Design{"low_shelving", 6.0f, 500.0f, 0.7071f, 6.0, 3.0, 0.0},
                      Design{"low_shelving", -10.0f, 2000.0f, 0.9f, -10.0, -5.0, 0.0},
                      Design{"high_shelving", 6.0f, 4000.0f, 0.7071f, 0.0, 3.0, 6.0},
                      Design{"high_shelving", -4.0f, 8000.0f, 1.2f, 0.0, -2.0, -4.0},
                      Design{"low_pass", 0.0f, 1000.0f, 0.7071f, 0.0, 20 * std::log10(0.7071), kNone},
                      Design{"low_pass", -6.0f, 2000.0f, 1.5f, -6.0, -6.0 + 20 * std::log10(1.5), kNone},
                      Design{"high_pass", 0.0f, 300.0f, 0.7071f, kNone, 20 * std::log10(0.7071), 0.0},
                      Design{"high_pass", 3.0f, 5000.0f, 0.9f, kNone, 3.0 + 20 * std::log10(0.9), 3.0}),
    designName);

struct Acceptance {
    const char* what;
    uint32_t rate;
    const char* key;
    float gain, fc, q;
    size_t expected;
    // For an unknown key the b coefficients must stay those of the earlier design.
    bool keepsTheOldDesign = false;  // an unknown key is no design: nothing changes
};

TEST(BiQuadFilter, AcceptsOrRefusesDesignsAndARefusedDesignPassesTheSignal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Acceptance cases[] = {
        {"no rate set", 0, "low_pass", 0, 1000, 0.7f, 0},
        {"low-pass", 48000, "low_pass", 0, 1000, 0.7f, 24},
        {"high-pass", 48000, "high_pass", -3, 200, 0.7f, 24},
        {"low shelf", 48000, "low_shelving", 3, 200, 0.7f, 24},
        {"high shelf", 48000, "high_shelving", -3, 9000, 0.7f, 24},
        {"peak", 48000, "peak", 3, 9000, 4.0f, 24},
        {"fc at half the rate", 48000, "low_pass", 0, 24000, 0.7f, 24},
        {"fc one hertz above half the rate", 48000, "low_pass", 0, 24001, 0.7f, 0},
        {"peak of 0 dB", 48000, "peak", 0, 1000, 0.7f, 0},
        {"shelf of almost 0 dB", 48000, "low_shelving", 0.000001f, 1000, 0.7f, 0},
        {"negative q", 48000, "low_pass", 0, 1000, -0.7f, 0},
        {"negative fc", 48000, "high_pass", 0, -1000, 0.7f, 0},
        {"negative fc on a peak", 48000, "peak", 6, -1000, 0.7f, 0},
        {"zero fc", 48000, "low_pass", 0, 0, 0.7f, 0},
        {"zero q", 48000, "low_shelving", 6, 1000, 0, 0},
        {"NaN fc", 48000, "low_pass", 0, nan, 0.7f, 0},
        {"NaN q", 48000, "low_pass", 0, 1000, nan, 0},
        {"NaN gain on a peak", 48000, "peak", nan, 1000, 0.7f, 0},
        {"NaN gain on a low-pass", 48000, "low_pass", nan, 1000, 0.7f, 0},
        {"infinite q", 48000, "low_pass", 0, 1000, inf, 0},
        {"infinite gain", 48000, "high_shelving", inf, 1000, 0.7f, 0},
        {"q so large the poles round onto the circle", 48000, "low_pass", 0, 1000, 1e30f, 0},
        {"corner so close to 0 Hz it rounds unstable", 48000, "low_pass", 0, 0.001f, 0.7f, 0},
        {"key in other letter case", 48000, "Low_pass", 0, 1000, 0.7f, 0, true},
        {"unknown key", 48000, "notch", 0, 1000, 0.7f, 0, true},
    };
    // A filter is made per case with rate 0 meaning no rate set; its earlier low shelf makes a
    // refusal visible as a change to pass-through.
    for (const auto& c : cases) {
        auto f = std::make_shared<BiQuadFilter>("eq");
        f->setSampleRate(c.rate);
        design(*f, "low_shelving", 6, 100, 0.7f);  // something to be replaced
        const auto before = f->b();
        EXPECT_EQ(design(*f, c.key, c.gain, c.fc, c.q), c.expected) << c.what;
        if (c.keepsTheOldDesign) {
            EXPECT_EQ(f->b(), before) << c.what;
        } else if (c.expected == 0) {
            // A refused design resets both a and b to pass-through, 1, 0, 0.
            EXPECT_EQ(f->a(), (std::array<float, 3>{1, 0, 0})) << c.what;
            EXPECT_EQ(f->b(), (std::array<float, 3>{1, 0, 0})) << c.what;
            Rig rig(f);
            // A coefficient change ramps across one block, so one block of silence lets the move
            // to pass-through finish before exact equality is checked.
            rig.run(std::vector<float>(64, 0.0f));  // the ramp towards pass-through
            const std::vector<float> x{0.5f, -0.25f, 0.125f, 1.0f};
            EXPECT_EQ(rig.run(x), x) << c.what;
        }
    }
}

TEST(BiQuadFilter, RepeatedPeakArgumentsChangeNothingWhicheverShapeStoredThem) {
    auto f = std::make_shared<BiQuadFilter>("eq");
    f->setSampleRate(48000);
    EXPECT_EQ(design(*f, "peak", 6, 1000, 1), 24u);
    // Asking again for the peak in force answers 0 bytes, while a repeated low shelf below still
    // answers 24.
    EXPECT_EQ(design(*f, "peak", 6, 1000, 1), 0u);
    EXPECT_EQ(design(*f, "low_shelving", 6, 1000, 1), 24u);
    EXPECT_EQ(design(*f, "low_shelving", 6, 1000, 1), 24u);
    const auto shelfB = f->b();
    // The arguments stored by the shelf count as the peak's own, so this answers 0 and the shelf
    // stays. At 0 Hz the shelf gives 6 dB where a peak would give 0 dB.
    EXPECT_EQ(design(*f, "peak", 6, 1000, 1), 0u);
    EXPECT_EQ(f->b(), shelfB);
    EXPECT_NEAR(responseDb(*f, 0), 6.0, 0.01);  // still the shelf
}

TEST(BiQuadFilter, ADesignAskedForAgainEveryBlockFiltersLikeOneSetOnce) {
    // An owner sets its design before every block; asking again for the design in force must neither move the
    // coefficients nor start a ramp, while a design asked for again after a refusal is made anew.
    std::vector<float> x(256);
    for (size_t n = 0; n < x.size(); ++n) x[n] = float(0.5 * std::sin(0.05 * n) + 0.25 * std::cos(0.31 * n));
    for (const char* key : {"low_pass", "high_shelving", "low_shelving", "high_pass"}) {
        auto once = designed(key, -9, 1200, 0.7f);
        auto every = designed(key, -9, 1200, 0.7f);
        Rig onceRig(once), everyRig(every);
        for (int block = 0; block < 4; ++block) {
            // Re-asking every block still answers 24, but the output must equal the once-set
            // filter bit for bit, so no ramp restarts.
            EXPECT_EQ(design(*every, key, -9, 1200, 0.7f), 24u) << key;
            EXPECT_EQ(onceRig.run(x), everyRig.run(x)) << key << " block " << block;
        }
        EXPECT_EQ(every->a(), once->a());
        EXPECT_EQ(every->b(), once->b());

        // q -1 is refused and drops the filter to pass-through. The same design asked for next
        // must then be made anew with identical coefficients.
        EXPECT_EQ(design(*every, key, -9, 1200, -1.0f), 0u) << key;  // refused: pass-through
        EXPECT_EQ(every->b(), (std::array<float, 3>{1, 0, 0}));
        EXPECT_EQ(design(*every, key, -9, 1200, 0.7f), 24u) << key;
        EXPECT_EQ(every->a(), once->a()) << key;
        EXPECT_EQ(every->b(), once->b()) << key;
    }
    // The same arguments under another shape are another design.
    auto f = designed("low_pass", -9, 1200, 0.7f);
    const auto lowPassB = f->b();
    // The same numbers under another shape give other coefficients, so the shape is part of what
    // is compared.
    EXPECT_EQ(design(*f, "high_pass", -9, 1200, 0.7f), 24u);
    EXPECT_NE(f->b(), lowPassB);
    // And after a new rate the design is made for that rate.
    f->setSampleRate(44100);
    EXPECT_EQ(design(*f, "high_pass", -9, 1200, 0.7f), 24u);
    auto at44 = std::make_shared<BiQuadFilter>("eq");
    at44->setSampleRate(44100);
    EXPECT_EQ(design(*at44, "high_pass", -9, 1200, 0.7f), 24u);
    // After the rate change the design must equal one made fresh at 44100 Hz, so no coefficient
    // from the 48000 Hz design survives.
    EXPECT_EQ(f->b(), at44->b());
}

TEST(BiQuadFilter, AnyArgumentMovedByAHairIsDesignedAnew) {
    // A filter holding a design, asked for another that differs in one argument by one float step (the gain by the
    // least step that reaches single-precision coefficients), in its shape, or made after a new rate, must hold
    // exactly what a fresh filter designed with those arguments holds.
    struct Args {
        const char* key;
        float gain, fc, q;
        uint32_t rate;
    };
    const Args held{"low_pass", -3.0f, 1500.0f, 0.7f, 48000};
    // One float step upwards; a gain step this small would not reach the coefficients, so the gain
    // case adds 1e-5 instead.
    auto up = [](float v) { return std::nextafter(v, std::numeric_limits<float>::infinity()); };
    const std::pair<const char*, Args> cases[] = {
        {"gain", {"low_pass", held.gain + 1e-5f, held.fc, held.q, held.rate}},
        {"fc", {"low_pass", held.gain, up(held.fc), held.q, held.rate}},
        {"q", {"low_pass", held.gain, held.fc, up(held.q), held.rate}},
        {"rate", {"low_pass", held.gain, held.fc, held.q, 47999}},
        {"shape", {"high_pass", held.gain, held.fc, held.q, held.rate}},
    };
    auto make = [](const Args& a) {
        auto f = std::make_shared<BiQuadFilter>("eq");
        f->setSampleRate(a.rate);
        EXPECT_EQ(design(*f, a.key, a.gain, a.fc, a.q), 24u) << a.key;
        return f;
    };
    for (const auto& [what, changed] : cases) {
        auto f = make(held);
        const auto heldA = f->a(), heldB = f->b();
        // The rate is set even when it equals 48000, so every case passes through the same path.
        f->setSampleRate(changed.rate);
        EXPECT_EQ(design(*f, changed.key, changed.gain, changed.fc, changed.q), 24u) << what;
        const auto fresh = make(changed);
        EXPECT_EQ(f->a(), fresh->a()) << what;
        EXPECT_EQ(f->b(), fresh->b()) << what;
        // Guards against a case whose step leaves the coefficients unchanged, which would make the
        // equality checks above prove nothing.
        EXPECT_TRUE(f->a() != heldA || f->b() != heldB) << what << ": the step must reach the coefficients";
    }
}

TEST(BiQuadFilter, ANewRateOrResetReturnsToPassThroughWithClearedState) {
    auto f = designed("low_pass", 0, 1000, 0.7f);
    Rig rig(f);
    rig.run(std::vector<float>(32, 1.0f));
    // A step input leaves a non-zero state, so clearing it on the rate change is observable.
    ASSERT_NE(f->z1(), 0.0f);
    f->setSampleRate(44100);
    EXPECT_EQ(f->b(), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(f->z1(), 0.0f);
    EXPECT_EQ(f->z2(), 0.0f);
    EXPECT_EQ(design(*f, "low_pass", 0, 1000, 0.7f), 24u);
    // reset() must answer false, and afterwards the stored fc reads 0.
    EXPECT_FALSE(f->reset());
    EXPECT_EQ(f->getParam().fc, 0.0f);
}

TEST(BiQuadFilter, GetParamAnswersItsKeysWithTheirByteCounts) {
    auto f = designed("high_pass", -2, 700, 0.8f);
    float out[5] = {};
    // A scalar answers 4 bytes, a triple 12 and the five coefficients 20. Keys are case-sensitive,
    // so "FC" answers 0, and out holds five floats, enough for the largest answer.
    const std::pair<const char*, size_t> keys[] = {{"gain", 4},  {"fc", 4}, {"q", 4},      {"param", 12},
                                                   {"a", 12},    {"b", 12}, {"coeffs", 20}, {"FC", 0},
                                                   {"unknown", 0}};
    for (const auto& [key, bytes] : keys) EXPECT_EQ(f->getParam(key, out), bytes) << key;
    f->getParam("param", out);
    EXPECT_EQ(out[0], -2.0f);
    EXPECT_EQ(out[1], 700.0f);
    EXPECT_EQ(out[2], 0.8f);
    f->getParam("coeffs", out);
    EXPECT_EQ(out[0], f->a()[1]);
    EXPECT_EQ(out[4], f->b()[2]);
}

TEST(BiQuadFilter, FirstBlockRampsTheNumeratorUpFromZero) {
    auto f = std::make_shared<BiQuadFilter>("eq");
    Rig rig(f);
    // A fresh filter's first block scales its numerator from 0 to full across the block; with 5
    // samples that moves in steps of 1/4. The next block is steady.
    EXPECT_EQ(rig.run({1, 1, 1, 1, 1}), (std::vector<float>{0, 0.25f, 0.5f, 0.75f, 1}));
    EXPECT_EQ(rig.run({1, 1, 1}), (std::vector<float>{1, 1, 1}));
}

// An impulse at position i of a block whose state is zero comes out as the b0 in use at sample i.
float b0UsedAt(size_t i, size_t length, float& oldB0, float& newB0, int blocksAfterChange = 0) {
    auto f = designed("low_pass", 0, 1000, 0.7f);
    Rig rig(f);
    // A silent block finishes the first-block ramp and leaves the state at zero, so the impulse
    // below reads b0 directly.
    rig.run(std::vector<float>(length, 0.0f));
    oldB0 = f->b()[0];
    design(*f, "high_pass", 0, 3000, 0.7f);
    newB0 = f->b()[0];
    // Each extra silent block moves the impulse block further past the design change.
    for (int k = 0; k < blocksAfterChange; ++k) rig.run(std::vector<float>(length, 0.0f));
    std::vector<float> x(length, 0.0f);
    x[i] = 1.0f;
    return rig.run(x)[i];
}

TEST(BiQuadFilter, ACoefficientChangeRampsAcrossOneBlock) {
    const size_t length = 9;
    float oldB0 = 0, newB0 = 0;
    for (size_t i : {size_t(0), size_t(4), length - 1}) {
        const float got = b0UsedAt(i, length, oldB0, newB0);
        // The b0 in use moves linearly over length - 1 intervals: at i = 4 of 9 it lies halfway
        // between old and new.
        EXPECT_NEAR(got, oldB0 + (newB0 - oldB0) * float(i) / float(length - 1), 1e-6f) << "sample " << i;
    }
    // The two designs must differ enough for the ramp checks to mean something.
    ASSERT_GT(std::fabs(newB0 - oldB0), 0.1f);
    EXPECT_EQ(b0UsedAt(0, length, oldB0, newB0, 1), newB0);  // the next block is steady
}

TEST(BiQuadFilter, ABypassedBlockLeavesNoRampBehind) {
    auto f = designed("low_pass", 0, 1000, 0.7f);
    Rig rig(f);
    f->setBypassed(true);
    rig.source->push({1, 2, 3});
    // A bypassed block publishes the source's own frame.
    EXPECT_EQ(f->process(), rig.source->outputBuffer());
    f->setBypassed(false);
    std::vector<float> impulse(8, 0.0f);
    impulse[0] = 1.0f;
    // The first processed block after the bypass already uses the full b0. Without the bypass, the
    // fresh filter's first-block ramp of 0 at sample 0 would still be pending.
    EXPECT_EQ(rig.run(impulse)[0], f->b()[0]);
}

TEST(BiQuadFilter, HalfTheRateDesignsStayBoundedAtTheirExactLimitGain) {
    struct Limit {
        const char* key;
        float gain;
        float expectedGain;
    };
    // At fc = 24000 Hz each design reduces to a plain scaling. 1.9952623 is 10^(6/20), the linear
    // value of 6 dB.
    const Limit limits[] = {{"low_pass", 6, 1.9952623f}, {"high_pass", 6, 0.0f}, {"peak", 6, 1.0f},
                            {"low_shelving", 6, 1.9952623f}, {"high_shelving", 6, 1.0f}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> block(1000);
    for (const auto& l : limits) {
        auto f = designed(l.key, l.gain, 24000, 0.7071f);
        Rig rig(f);
        // A silent block passes the first-block ramp before measuring.
        rig.run(std::vector<float>(1000, 0.0f));
        float worst = 0.0f;
        for (int b = 0; b < 1000; ++b) {
            for (auto& v : block) v = noise(rng);
            const auto y = rig.run(block);
            // Over a million noise samples the output must stay within 1e-5 of the scaled input,
            // so it never grows unbounded.
            for (size_t i = 0; i < block.size(); ++i) worst = std::max(worst, std::fabs(y[i] - l.expectedGain * block[i]));
        }
        EXPECT_LT(worst, 1e-5f) << l.key;
    }
}

TEST(BiQuadFilter, ANonFiniteInputSampleIsZeroedAndTheFilterRecoversAfterItsBlock) {
    const std::vector<float> ones(16, 1.0f);
    std::vector<float> bad(16, 1.0f);
    bad[5] = std::numeric_limits<float>::quiet_NaN();
    bad[9] = std::numeric_limits<float>::infinity();

    auto f = designed("low_pass", 0, 2000, 0.7f);
    Rig rig(f);
    // A silent block ends the first-block ramp and leaves a zero state, so the checks concern only
    // the bad samples.
    rig.run(std::vector<float>(16, 0.0f));
    const auto y = rig.run(bad);
    for (float v : y) EXPECT_TRUE(std::isfinite(v));
    // The NaN sample is zeroed, so with a zero state its output is exactly 0.
    EXPECT_EQ(y[5], 0.0f);

    auto ref = designed("low_pass", 0, 2000, 0.7f);
    Rig refRig(ref);
    refRig.run(std::vector<float>(16, 0.0f));
    for (int k = 0; k < 3; ++k) {
        const auto got = rig.run(ones);
        // Bit-for-bit equality with a filter that only heard silence, from the first block after
        // the bad one on.
        EXPECT_EQ(got, refRig.run(ones)) << "block " << k;
        // With a 0 dB low-pass the steady ones input must rise past 0.5 by each block's end, so
        // the filter is really passing signal.
        EXPECT_GT(got.back(), 0.5f);
    }
}

}  // namespace
}  // namespace tolv::filters

namespace tolv::filters {
namespace {

// A tail left to itself would run on through subnormal numbers, or circle among them, at a many times higher cost
// per sample on most processors: the filter zeroes a state that has fallen below 1e-20 instead.
TEST(BiQuadFilter, DecayingTailEndsInAnExactZeroStateWithoutSubnormals) {
    const struct {
        const char* key;
        float gain, fc, q;
    } designs[] = {{"peak", 6.0f, 1000.0f, 4.0f},       {"low_shelving", 6.0f, 200.0f, 0.9f},
                   {"high_shelving", 6.0f, 200.0f, 0.9f}, {"low_pass", 0.0f, 100.0f, 0.7071f},
                   {"high_pass", 0.0f, 5000.0f, 0.5f}};
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> loud(1024);
    for (float& v : loud) v = d(gen);
    const std::vector<float> silence(1024, 0.0f);
    for (const auto& c : designs) {
        auto tailed = designed(c.key, c.gain, c.fc, c.q);
        Rig rig(tailed);
        // A block of noise fills the state before the tail decays.
        rig.run(loud);
        for (int k = 0; k < 80; ++k) {
            const auto y = rig.run(silence);
            // Every output sample and both state values are checked over 80 blocks of 1024 silent
            // samples.
            for (float v : y) ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL) << c.key << " block " << k;
            ASSERT_NE(std::fpclassify(tailed->z1()), FP_SUBNORMAL) << c.key;
            ASSERT_NE(std::fpclassify(tailed->z2()), FP_SUBNORMAL) << c.key;
        }
        EXPECT_EQ(tailed->z1(), 0.0f) << c.key;
        EXPECT_EQ(tailed->z2(), 0.0f) << c.key;
        // The zeroed state is a clean start: new input comes out as from a filter that never sounded.
        auto fresh = designed(c.key, c.gain, c.fc, c.q);
        Rig freshRig(fresh);
        // One silent block takes the fresh filter past its first-block ramp, so both filters start
        // from a zero state with steady coefficients.
        freshRig.run(silence);  // past the first block's ramp
        EXPECT_EQ(rig.run(loud), freshRig.run(loud)) << c.key;
    }
}

}  // namespace
}  // namespace tolv::filters
