// The comb and allpass nodes: impulse responses, and the delay-line behaviour both share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "block_source.h"
#include "filters/allpass_filter.h"
#include "filters/lowpass_comb.h"

namespace tolv::filters {
namespace {

// The delay is passed as a 4-byte unsigned count under the key delay.
template <class F>
size_t setDelay(F& f, uint32_t delay) {
    return f.setParam("delay", &delay, 4);
}
template <class F>
size_t setGain(F& f, const char* key, float gain) {
    return f.setParam(key, &gain, 4);
}

std::vector<float> impulse(size_t n) {
    std::vector<float> v(n, 0.0f);
    v[0] = 1.0f;
    return v;
}

// n must not exceed v.size().
std::vector<float> firstValues(const std::vector<float>& v, size_t n) { return {v.begin(), v.begin() + n}; }

TEST(LowpassComb, ImpulseResponseEchoesAtTheDelayWithDampedFeedback) {
    struct Case {
        float damp;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0.0f, {0, 0, 0, 0, 1, 0, 0, 0, 0.5f, 0, 0, 0, 0.25f, 0}},
        {0.2f, {0, 0, 0, 0, 1, 0, 0, 0, 0.4f, 0.08f, 0.016f, 0.0032f}},
    };
    for (const auto& c : cases) {
        auto comb = std::make_shared<LowpassComb>("comb");
        setDelay(*comb, 4);
        setGain(*comb, "fbgain", 0.5f);
        setGain(*comb, "dmpgain", c.damp);
        testing::Rig<LowpassComb> rig(comb);
        // Blocks of 3 make every echo cross a block boundary.
        const auto y = firstValues(rig.stream(impulse(30), 3), c.expected.size());
        for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], c.expected[i], 1e-6f) << "damp " << c.damp << " i " << i;
    }
}

TEST(Allpass, ImpulseResponseIsTheSchroederSection) {
    auto ap = std::make_shared<Allpass>("ap");
    setDelay(*ap, 2);
    setGain(*ap, "fbgain", 0.5f);
    testing::Rig<Allpass> rig(ap);
    // After 0.5 comes 1 - 0.5^2 = 0.75, and each later echo is the previous one times -0.5.
    EXPECT_EQ(firstValues(rig.stream(impulse(12), 5), 7), (std::vector<float>{0.5f, 0, 0.75f, 0, -0.375f, 0, 0.1875f}));
}

TEST(Allpass, PassesEveryFrequencyAtUnitEnergy) {
    auto ap = std::make_shared<Allpass>("ap");
    setDelay(*ap, 37);
    testing::Rig<Allpass> rig(ap);
    const auto y = rig.stream(impulse(20000), 1024);
    double energy = 0;
    for (float v : y) energy += double(v) * v;
    // An allpass keeps all of an impulse's energy: the sum of squares over 20000 samples is 1
    // within 1e-4.
    EXPECT_NEAR(energy, 1.0, 1e-4);
}

template <class F>
class FeedbackDelay : public ::testing::Test {};
using Kinds = ::testing::Types<LowpassComb, Allpass>;
// Every test in this suite runs for both the comb and the allpass.
TYPED_TEST_SUITE(FeedbackDelay, Kinds);

TYPED_TEST(FeedbackDelay, FirstRateIsStoredAndLaterRatesRescaleTheDelay) {
    auto f = std::make_shared<TypeParam>("f");
    f->setSampleRate(44100);
    // The first rate is only stored; the default delay of 600 samples is left alone.
    EXPECT_EQ(f->delayInSamples(), 600u);
    setDelay(*f, 1116);
    f->setSampleRate(48000);
    // Rescaling 1116 from 44100 to 48000 gives 1214.7, which is truncated to 1214.
    EXPECT_EQ(f->delayInSamples(), 1214u);
    EXPECT_EQ(f->line().size(), 1214u);
    f->setSampleRate(44100);
    // Going back gives 1214 x 44100 / 48000 = 1115.4, so 1115, not the original 1116.
    EXPECT_EQ(f->delayInSamples(), 1115u);
    f->setSampleRate(44100);
    EXPECT_EQ(f->delayInSamples(), 1115u);
    f->setSampleRate(8);  // a ratio that would leave no delay at all
    // 1115 x 8 / 44100 is about 0.2, which is raised to the minimum of 1 sample.
    EXPECT_EQ(f->delayInSamples(), 1u);
}

TYPED_TEST(FeedbackDelay, DelayChangesResizeTheLineAtItsEnd) {
    auto f = std::make_shared<TypeParam>("f");
    f->setBypassed(true);
    testing::Rig<TypeParam> rig(f);
    std::vector<float> x(600);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(i + 1);
    // While bypassed, the 600 input samples fill the 600-sample line exactly.
    rig.run(x);  // a bypass writes the input straight into the line
    EXPECT_EQ(f->line(), x);
    setDelay(*f, 1000);
    EXPECT_EQ(f->line().size(), 1000u);
    EXPECT_EQ(firstValues(f->line(), 600), x);
    // Growing the line keeps its contents and zero-fills the new end.
    EXPECT_EQ(std::vector<float>(f->line().begin() + 600, f->line().end()), std::vector<float>(400, 0.0f));
    setDelay(*f, 600);
    EXPECT_EQ(f->line(), x);

    const struct {
        uint32_t asked, kept;
    } limits[] = {{0, 1}, {std::numeric_limits<uint32_t>::max(), 1u << 20}, {7, 7}};
    for (const auto& l : limits) {
        setDelay(*f, l.asked);
        EXPECT_EQ(f->delayInSamples(), l.kept);
        EXPECT_EQ(f->line().size(), l.kept);
    }
}

TYPED_TEST(FeedbackDelay, ShorteningBelowThePositionKeepsItInsideTheLine) {
    auto f = std::make_shared<TypeParam>("f");
    testing::Rig<TypeParam> rig(f);
    f->setSampleRate(44100);
    setDelay(*f, 1116);
    f->setSampleRate(48000);  // 1214
    rig.stream(std::vector<float>(1200, 0.5f), 400);
    // 1200 samples have been written into the 1214-sample line, in blocks of 400.
    ASSERT_EQ(f->curIndex(), 1200u);
    setDelay(*f, 1116);  // what restoring the default delays does after a rate change
    // Shrinking the line to 1116 must move the position from 1200 back inside it.
    EXPECT_LT(f->curIndex(), 1116u);
    // Rescaling from the stored 48000 to 8000 shrinks the delay far below 1116, and the position
    // must follow.
    f->setSampleRate(8000);
    EXPECT_LT(f->curIndex(), f->delayInSamples());
    for (float v : rig.stream(std::vector<float>(5000, 0.5f), 512)) ASSERT_TRUE(std::isfinite(v));
}

TYPED_TEST(FeedbackDelay, ABypassedBlockFillsTheLineAndPassesTheInputFrame) {
    auto f = std::make_shared<TypeParam>("f");
    testing::Rig<TypeParam> rig(f);
    rig.run(std::vector<float>(100, 0.0f));
    f->setBypassed(true);
    std::vector<float> x(256);
    for (size_t i = 0; i < x.size(); ++i) x[i] = float(i);
    rig.source->push(x);
    EXPECT_EQ(f->process(), rig.source->outputBuffer());
    // Bypassed, the 256 input samples go into the line right after the 100 already written, and
    // the node returns the input frame itself.
    EXPECT_EQ(f->curIndex(), 356u);
    EXPECT_EQ(std::vector<float>(f->line().begin() + 100, f->line().begin() + 356), x);
}

TYPED_TEST(FeedbackDelay, ParametersAnswerWithTheSizeGivenAndResetRestoresTheInitialGains) {
    auto f = std::make_shared<TypeParam>("f");
    EXPECT_EQ(setGain(*f, "fbgain", 0.3f), 4u);
    EXPECT_EQ(setGain(*f, "unknown", 0.3f), 4u);
    // Any key, known or not, answers with the size it was given.
    EXPECT_EQ(f->setParam("delay", &f, 8), 8u);  // whatever size is given comes back
    const uint32_t d = 9;
    // The size argument does not stop the delay from becoming 9, as getParam shows.
    f->setParam("delay", &d, 3);
    uint32_t got = 0;
    EXPECT_EQ(f->getParam("delay", &got), 4u);
    EXPECT_EQ(got, 9u);
    float g = 0;
    EXPECT_EQ(f->getParam("fbgain", &g), 4u);
    EXPECT_EQ(g, 0.3f);
    // Reading an unknown key answers 0.
    EXPECT_EQ(f->getParam("nothing", &g), 0u);

    testing::Rig<TypeParam> rig(f);
    rig.run(std::vector<float>(5, 1.0f));
    EXPECT_TRUE(f->reset());
    EXPECT_EQ(f->curIndex(), 0u);
    // reset() zeroes the line and its position but keeps the 9-sample delay.
    EXPECT_EQ(f->line(), std::vector<float>(9, 0.0f));
    EXPECT_EQ(f->feedbackGain(), TypeParam::kInitialFeedback);
}

TYPED_TEST(FeedbackDelay, ANonFiniteInputClearsTheLineInsteadOfCirculatingForEver) {
    auto f = std::make_shared<TypeParam>("f");
    auto fresh = std::make_shared<TypeParam>("fresh");
    setDelay(*f, 4);
    setDelay(*fresh, 4);
    testing::Rig<TypeParam> rig(f), ref(fresh);
    // NaN at 2 and infinity at 3 enter the line; 8 samples is two whole trips round the 4-sample
    // line.
    std::vector<float> bad(8, 0.25f);  // a whole number of delays: the position ends where it started
    bad[2] = std::numeric_limits<float>::quiet_NaN();
    bad[3] = std::numeric_limits<float>::infinity();
    for (float v : rig.run(bad)) EXPECT_TRUE(std::isfinite(v));
    // From then on the filter behaves as one that never saw the bad samples.
    std::vector<float> x(8);
    for (int b = 0; b < 4; ++b) {
        for (size_t i = 0; i < x.size(); ++i) x[i] = std::sin(float(b * 8 + i));
        // After the bad samples the output matches, exactly, a filter that never saw them.
        EXPECT_EQ(rig.run(x), ref.run(x)) << "block " << b;
    }
}

TEST(LowpassComb, ARunawayLoopNeverOutputsInfinity) {
    auto comb = std::make_shared<LowpassComb>("comb");
    setDelay(*comb, 3);
    // A feedback of 8 makes the loop grow without bound, yet the output must stay finite.
    setGain(*comb, "fbgain", 8.0f);
    setGain(*comb, "dmpgain", 0.0f);
    testing::Rig<LowpassComb> rig(comb);
    for (float v : rig.stream(std::vector<float>(4000, 1.0f), 256)) ASSERT_TRUE(std::isfinite(v));
}

TYPED_TEST(FeedbackDelay, ADecayingTailEndsInZerosNotSubnormals) {
    auto f = std::make_shared<TypeParam>("f");
    setDelay(*f, 4);
    setGain(*f, "fbgain", 0.5f);
    testing::Rig<TypeParam> rig(f);
    rig.stream(impulse(4000), 500);
    for (float v : f->line()) EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL);
    // With feedback 0.5 the impulse decays, and after 4000 samples the line holds exact zeros
    // rather than subnormals.
    EXPECT_EQ(f->line(), std::vector<float>(4, 0.0f));
}

}  // namespace
}  // namespace tolv::filters
