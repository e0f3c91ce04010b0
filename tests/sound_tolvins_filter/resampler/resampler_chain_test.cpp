/*
 * Checks how DspResampler builds its chain of stages from the rate ratio and how the built chain
 * behaves as a stream. shape() turns the stage list into short text by testing each stage with
 * dynamic_cast, so an expected chain can be written as a string. The remaining tests drive chains
 * through run(), which copies each block before passing it in, and compare whole output streams:
 * across call lengths, with non-finite input, after clear(), with overlong calls and from two
 * threads at once. Parameter checks, buffer alignment, start-up delay and minimum-phase level are
 * tested separately.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "resampler/dsp_block_convolver.h"
#include "resampler/dsp_frac_interpolator.h"
#include "resampler/dsp_hb_downsampler.h"
#include "resampler/dsp_hb_upsampler.h"
#include "resampler/dsp_resampler.h"
#include "resampler/fir_filter.h"

namespace {

// "C<up>/<down>" convolver, "U" half-band up, "D" half-band down, "F" fractional.
std::string shape(const rsmp::DspResampler& r) {
    // A stage of none of the four tested types adds only its separating space.
    std::string s;
    for (int i = 0; i < r.stageCount(); ++i) {
        const rsmp::DspProcessor* p = r.stage(i);
        if (!s.empty()) s += ' ';
        // Only the convolver's label carries numbers, its up and down factors.
        if (auto* c = dynamic_cast<const rsmp::DspBlockConvolver*>(p))
            s += "C" + std::to_string(c->upFactor()) + "/" + std::to_string(c->downFactor());
        else if (dynamic_cast<const rsmp::DspHBUpsampler*>(p))
            s += "U";
        else if (dynamic_cast<const rsmp::DspHBDownsampler*>(p))
            s += "D";
        else if (dynamic_cast<const rsmp::DspFracInterpolator*>(p))
            s += "F";
    }
    return s;
}

struct ShapeCase {
    double from;
    double to;
    const char* stages;
};

// Equal rates give an empty chain; 8000 -> 192000 is 3 × 2 × 2 × 2, a convolver of 3 followed by
// three half-band doublings.
TEST(ResamplerChain, StagesFollowFromTheRateRatio) {
    const ShapeCase cases[] = {
        {16000, 8000, "C1/2"},          {48000, 24000, "C1/2"},        {24000, 8000, "C1/3"},
        {12000, 8000, "C2/3"},          {16000, 24000, "C3/2"},        {8000, 12000, "C3/2"},
        {32000, 24000, "C3/4"},         {8000, 32000, "C2/1 U"},       {11025, 44100, "C2/1 U"},
        {11025, 88200, "C2/1 U U"},     {8000, 192000, "C3/1 U U U"},  {44100, 48000, "C2/1 F"},
        {8000, 44100, "C2/1 F C2/1 U"}, {22050, 8000, "C1/1 F"},       {44100, 8000, "D C1/1 F"},
        {192000, 8000, "D D D C1/3"},   {48000, 44100, "C2/1 F"},      {44100, 44100, ""},
    };
    // The message names the rate pair so a failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(shape(rsmp::DspResampler16(c.from, c.to, 1024)), c.stages) << c.from << " -> " << c.to;

    // 8000 -> 44100: the second convolver's band is what the fractional stage leaves room for.
    rsmp::DspResampler16 r(8000, 44100, 1024);
    // Index 2 is the second convolver of "C2/1 F C2/1 U", after the first convolver and the
    // fractional stage.
    const auto* second = dynamic_cast<const rsmp::DspBlockConvolver*>(r.stage(2));
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(second->filter()->transitionBand, 15.68, 0.01);
    // 8000 -> 192000: third-family sets for stages 0, 1, 2.
    rsmp::DspResampler16 u(8000, 192000, 1024);
    // Stages 1 to 3 are the three U stages after C3/1; 6, 4 and 3 taps are what selectHalfbandSet
    // gives at 136.45 dB for third-family stages 0, 1 and 2.
    for (int i = 1; i <= 3; ++i)
        {
        const int taps[] = {6, 4, 3};
        EXPECT_EQ(dynamic_cast<const rsmp::DspHBUpsampler*>(u.stage(i))->tapCount(), taps[i - 1]);
    }
    // 192000 -> 8000: third-family stages with indices 2, 1, 0 and a gain of 1/8 on the convolver.
    rsmp::DspResampler16 d(192000, 8000, 1024);
    // Downsampling runs the stages in reverse order, so the first stage has the 3-tap set and the
    // third the 6-tap set.
    EXPECT_EQ(dynamic_cast<const rsmp::DspHBDownsampler*>(d.stage(0))->tapCount(), 3);
    EXPECT_EQ(dynamic_cast<const rsmp::DspHBDownsampler*>(d.stage(2))->tapCount(), 6);
    EXPECT_DOUBLE_EQ(dynamic_cast<const rsmp::DspBlockConvolver*>(d.stage(3))->filter()->gain, 0.125);
}

TEST(ResamplerChain, EqualRatesPassTheInputThrough) {
    // With equal rates, process hands back the caller's own pointer instead of copying, and
    // maxOutputLength reports the configured 1024 rather than the call length.
    rsmp::DspResampler16 r(48000, 48000, 1024);
    std::vector<double> x(300, 0.25);
    double* out = nullptr;
    EXPECT_EQ(r.process(x.data(), 300, out), 300);
    EXPECT_EQ(out, x.data());
    EXPECT_EQ(r.maxOutputLength(5), 1024);
}

TEST(ResamplerChain, InvalidParametersAreRefused) {
    // Each row is from, to, maximal input length, fourth argument, attenuation: zero, negative,
    // NaN and infinite rates, a zero length, out-of-range fourth arguments, too low or NaN
    // attenuation and a ratio of 1e9.
    const double bad[][5] = {
        {0, 48000, 1024, 2, 136.45},      {48000, 0, 1024, 2, 136.45},     {-44100, 48000, 1024, 2, 136.45},
        {NAN, 48000, 1024, 2, 136.45},    {48000, INFINITY, 1024, 2, 136.45}, {44100, 48000, 0, 2, 136.45},
        {44100, 48000, 1024, 0, 136.45},  {44100, 48000, 1024, -2, 136.45}, {44100, 48000, 1024, 80, 136.45},
        {44100, 48000, 1024, 2, 24.9},    {44100, 48000, 1024, 2, NAN},    {1, 1e9, 1024, 2, 136.45},
    };
    for (const auto& b : bad)
        EXPECT_THROW(rsmp::DspResampler(b[0], b[1], static_cast<int>(b[2]), b[3], b[4], 0), std::invalid_argument)
            << b[0] << " " << b[1] << " " << b[2] << " " << b[3] << " " << b[4];
    // 25.0 is accepted while 24.9 above is refused, which pins the lower bound of the attenuation.
    EXPECT_NO_THROW(rsmp::DspResampler(44100, 48000, 1024, 2, 25.0, 0));
}

TEST(ResamplerChain, WorkBuffersStartOn64ByteBoundaries) {
    for (int maxIn : {1001, 1024, 333}) {
        // maxIn values of 1001 and 333 are not multiples of 8 doubles, so aligned buffers cannot
        // come from simply packing them back to back.
        rsmp::DspResampler r(48000, 22050, maxIn);  // a convolver of maxIn outputs, then a fractional stage
        ASSERT_EQ(r.stageCount(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.workBuffer(i)) % 64, 0u) << maxIn << " buffer " << i;
    }
}

std::vector<double> signal(int n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    // A fixed tone plus a chirp whose phase grows with i squared, so every output window differs
    // and is reproducible.
    for (int i = 0; i < n; ++i) x[i] = 0.3 * std::sin(0.05 * i) + 0.2 * std::sin(0.0007 * i * i / 7.0);
    return x;
}

// The stream of calls of the given sizes (each at most the chain's maximal input length unless `anyLength`).
std::vector<double> run(rsmp::DspResampler& r, const std::vector<double>& x, const std::vector<int>& sizes,
                        bool anyLength = false) {
    std::vector<double> y;
    std::vector<double> in;
    std::size_t pos = 0;
    for (int s : sizes) {
        // A block that would overrun x ends the run instead of being clipped.
        if (pos + s > x.size()) break;
        in.assign(x.begin() + pos, x.begin() + pos + s);  // the stage may not rely on the caller's buffer
        double* o = nullptr;
        // process sets o to the buffer holding this call's output; the samples are copied out
        // before the next call.
        const int n = r.process(in.data(), s, o);
        // Calls longer than the maximal input can exceed maxOutputLength(s), so the bound is
        // checked only for ordinary calls.
        if (!anyLength) {
            EXPECT_LE(n, r.maxOutputLength(s));
        }
        y.insert(y.end(), o, o + n);
        pos += static_cast<std::size_t>(s);
    }
    return y;
}

struct StreamCase {
    double from;
    double to;
    double tolerance;
};

// Every call length from 1 to 1024 gives the same stream as 1024-sample calls. (In continuous mode the position
// is re-based between calls, and a position that rounds to the other side of a grid row is evaluated with the
// neighbouring row's quadratic fit, hence a small tolerance there.)
TEST(ResamplerChain, OutputDoesNotDependOnHowTheInputIsCut) {
    const StreamCase cases[] = {{44100, 48000, 1e-12}, {8000, 44100, 1e-12}, {192000, 8000, 1e-12},
                                {44100, 8000, 1e-12},  {16000, 24000, 1e-12}, {11025, 88200, 1e-12},
                                {44100, 47999, 1e-7}};
    // The call sizes 1, 2, ..., 1024 sum to 1024 × 1025 / 2 = 524800, the signal length; the
    // 1024-sample run stops after 512 calls when the 513th would overrun.
    std::vector<int> every(1024), whole(520, 1024);
    for (int i = 0; i < 1024; ++i) every[i] = i + 1;
    const std::vector<double> x = signal(524800);
    for (const auto& c : cases) {
        rsmp::DspResampler a(c.from, c.to, 1024), b(c.from, c.to, 1024);
        const std::vector<double> ya = run(a, x, every), yb = run(b, x, whole);
        // The two streams can end at different points, so only their common length is compared.
        const std::size_t n = std::min(ya.size(), yb.size());
        // Guards against a run that produced almost no output and so would pass trivially.
        ASSERT_GT(n, 100000u * c.to / c.from);
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(ya[i] - yb[i]));
        EXPECT_LE(worst, c.tolerance) << c.from << " -> " << c.to;
    }
}

TEST(ResamplerChain, NonFiniteInputSamplesBecomeSilence) {
    // The equal-rate pass-through must clean non-finite samples as well.
    for (const auto& rates : {std::pair{44100.0, 48000.0}, std::pair{48000.0, 48000.0}}) {
        rsmp::DspResampler16 dirty(rates.first, rates.second, 1024), clean(rates.first, rates.second, 1024);
        std::vector<double> x = signal(8192), bad = x;
        bad[100] = NAN;
        bad[2000] = INFINITY;
        bad[5000] = -INFINITY;
        // The clean input has zeros exactly where the dirty one has NaN or infinity; the streams
        // must then match bit for bit.
        x[100] = x[2000] = x[5000] = 0.0;
        const std::vector<int> sizes(8, 1024);
        const std::vector<double> a = run(dirty, bad, sizes), b = run(clean, x, sizes);
        EXPECT_EQ(a, b);
        EXPECT_FALSE(a.empty());
    }
}

// Minimum-phase chains delay less and distort the phase, but keep the level of pass-band tones.
TEST(ResamplerChain, MinimumPhaseChainsKeepPassBandLevels) {
    for (const auto& rates : {std::pair{44100.0, 48000.0}, std::pair{8000.0, 44100.0}, std::pair{96000.0, 11025.0},
                              std::pair{16000.0, 24000.0}}) {
        // The tone sits at 0.3 of the lower Nyquist frequency: 96000 -> 11025 gives 1653.75 Hz.
        const double a = rates.first, b = rates.second, hz = 0.3 * std::min(a, b) / 2;
        rsmp::DspResampler minimum(a, b, 1024, 2.0, 120.0, 1);
        // One second of input; the remainder beyond whole 1024-sample calls is not fed, 43 calls
        // for 44100 Hz.
        std::vector<double> x(static_cast<std::size_t>(a));
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * std::sin(2 * 3.14159265358979323846 * hz * i / a);
        const std::vector<double> y = run(minimum, x, std::vector<int>(x.size() / 1024, 1024));
        ASSERT_GT(y.size(), static_cast<std::size_t>(b / 2));
        double power = 0.0;
        // Only the second half is measured, after the filters have settled; for a sine the
        // amplitude is the square root of twice the mean power.
        for (std::size_t i = y.size() / 2; i < y.size(); ++i) power += y[i] * y[i];
        const double amplitude = std::sqrt(2.0 * power / static_cast<double>(y.size() - y.size() / 2));
        EXPECT_NEAR(amplitude, 0.5, 1e-3) << a << " -> " << b;
    }
}

TEST(ResamplerChain, ClearRestartsTheStreamAsIfNew) {
    const std::vector<double> x = signal(20000);
    const std::vector<int> sizes(19, 1000);
    for (const auto& rates : {std::pair{44100.0, 48000.0}, std::pair{96000.0, 11025.0}}) {
        rsmp::DspResampler16 fresh(rates.first, rates.second, 1024), reused(rates.first, rates.second, 1024);
        // 2565 samples of another signal, ending in a partial block, leave state in every stage
        // before clear().
        run(reused, signal(7777), {1024, 1024, 517});
        reused.clear();
        // After clear() the stream must equal a new resampler's bit for bit.
        EXPECT_EQ(run(reused, x, sizes), run(fresh, x, sizes)) << rates.first << " -> " << rates.second;
    }
}

// A call longer than the chain's maximal input length is taken in pieces: nothing is dropped, and the stream is the
// one that calls of the maximal length give.
TEST(ResamplerChain, CallsLongerThanTheMaximalInputAreProcessedWhole) {
    const std::vector<double> x = signal(20000);
    for (const auto& rates : {std::pair<double, double>{44100, 48000}, {48000, 8000}, {8000, 192000}, {16000, 24000}}) {
        rsmp::DspResampler16 whole(rates.first, rates.second, 1024), pieces(rates.first, rates.second, 1024);
        // 19 × 1024 and 5000 + 1024 + 9000 + 4432 are both 19456 samples, so both runs consume the
        // same input.
        const std::vector<double> expected = run(pieces, x, std::vector<int>(19, 1024));
        const std::vector<double> got = run(whole, x, {5000, 1024, 9000, 4432}, true);
        EXPECT_EQ(got, expected) << rates.first << " -> " << rates.second;
        EXPECT_GT(got.size(), 1000u);
    }
}

TEST(ResamplerChain, HoldsOutputBackUntilItsFiltersAreFull) {
    rsmp::DspResampler16 r(44100, 48000, 1024);
    std::vector<double> x(1024, 0.1);
    double* o = nullptr;
    // The first full call yields nothing because the filters are still filling.
    EXPECT_EQ(r.process(x.data(), 1024, o), 0);
    int total = 0, calls = 0;
    while (total == 0 && calls < 10) {
        total += r.process(x.data(), 1024, o);
        ++calls;
    }
    EXPECT_GT(total, 0);
    // Consistent with the first 1024-sample call returning no output.
    EXPECT_GE(r.inputLengthBeforeOutput(0), 1024);
}

// Two threads building and running resamplers for the same rates at once share the caches safely (run it
// under the thread sanitizer build to check the locking).
TEST(ResamplerChain, ConcurrentConstructionSharesTheCachesSafely) {
    const std::vector<double> x = signal(4096);
    // Each thread builds the same three rate pairs in the same order, so their outputs must be
    // identical.
    auto work = [&](std::vector<double>* out) {
        for (const auto& rates : {std::pair{22050.0, 96000.0}, std::pair{96000.0, 22050.0}, std::pair{32000.0, 11025.0}}) {
            rsmp::DspResampler16 r(rates.first, rates.second, 1024);
            const std::vector<double> y = run(r, x, {1024, 1024, 1024, 1024});
            out->insert(out->end(), y.begin(), y.end());
        }
    };
    std::vector<double> a, b;
    std::thread t1(work, &a), t2(work, &b);
    t1.join();
    t2.join();
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

}  // namespace
