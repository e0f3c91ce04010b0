/*
 * Checks the directivity EQ effect against a stand-alone biquad low-pass fed the same blocks: an
 * entry block blends dry into filtered by the one-block weights, and steady blocks equal the
 * low-pass. The first bypassed block blends back to dry, and later bypassed blocks hand on the
 * input frame itself. A second test compares sine levels after settling to show low frequencies
 * kept and high ones cut.
 */
#include "effects/directivity_eq.h"

#include <gtest/gtest.h>

#include "effect_rig.h"
#include "filters/biquad_filter.h"

namespace tolv::effects {
namespace {

using testing::blendWeights;
using testing::EffectRig;
using testing::noise;

// With 32 samples the blend weight steps by 1/31 per sample.
constexpr size_t kN = 32;

// A stand-alone low-pass fed the blocks the effect's own low-pass sees.
struct ReferenceLowPass {
    std::shared_ptr<tolv::testing::BlockSource> source = std::make_shared<tolv::testing::BlockSource>();
    std::shared_ptr<filters::BiQuadFilter> lpf = std::make_shared<filters::BiQuadFilter>("ref");
    ReferenceLowPass() {
        source->connect(lpf);
        lpf->setSampleRate(48000);
    }
    void design(float fc) {
        const filters::BiQuadFilter::Param p{0.0f, fc, 0.7f};
        lpf->setParam("low_pass", &p, 3);
    }
    std::vector<float> run(const std::vector<float>& x) {
        source->push(x);
        return lpf->process()->getRaw();
    }
};

TEST(DirectivityEq, BlendsIntoAndOutOfTheLowPassAndPassesTheInputOnWhileBypassed) {
    enum Kind { Entry, Filtered, Exit, PassThrough };
    struct Step {
        const char* what;
        float cutoff;  // 0: not set in this block
        bool bypass;
        Kind kind;
    };
    const Step steps[] = {
        {"first block blends dry into filtered", 8000.0f, false, Entry},
        {"steady block is the low-pass", 0.0f, false, Filtered},
        {"a new cut-off is the low-pass's own coefficient ramp", 2000.0f, false, Filtered},
        {"first bypassed block blends back to dry", 0.0f, true, Exit},
        {"steady bypass passes the input on", 0.0f, true, PassThrough},
        {"re-entry blends again", 12000.0f, false, Entry},
        {"and stays filtered", 0.0f, false, Filtered},
    };
    EffectRig<DirectivityEq> rig;
    ReferenceLowPass ref;
    EXPECT_EQ(rig.get("lpf_freq"), 15000.0f);
    const auto w = blendWeights(kN);
    unsigned seed = 1;
    for (const Step& s : steps) {
        if (s.cutoff > 0.0f) {
            // The effect reports taking the 4 bytes of the float.
            EXPECT_EQ(rig.set("lpf_freq", s.cutoff), 4u);
            ref.design(s.cutoff);
        }
        const auto x = noise(kN, seed++);
        const auto out = rig.run(x, s.bypass);
        if (s.kind == PassThrough) {
            EXPECT_EQ(out, rig.input()) << s.what;
            continue;
        }
        ASSERT_NE(out, rig.input()) << s.what;
        // The reference runs only in blocks the effect's own low-pass sees; skipping pass-through
        // blocks keeps both filter histories alike.
        const auto f = ref.run(x);
        for (size_t i = 0; i < kN; ++i) {
            // On entry, sample 0 (weight 0) is the dry input and sample 31 (weight near 1) is the
            // filtered one; exit runs the other way.
            const float share = s.kind == Entry ? w[i] : s.kind == Exit ? 1.0f - w[i] : 1.0f;
            EXPECT_NEAR(out->getRaw()[i], (1.0f - share) * x[i] + share * f[i], 1e-6f) << s.what << " @" << i;
        }
    }
    // The last cut-off set is reported back.
    EXPECT_EQ(rig.get("lpf_freq"), 12000.0f);
}

TEST(DirectivityEq, LowPassAttenuatesHighFrequenciesAndKeepsLowOnes) {
    EffectRig<DirectivityEq> rig;
    rig.set("lpf_freq", 3000.0f);
    const size_t n = 1024;
    auto level = [&](double freq) {
        std::vector<float> y;
        // Four phase-continuous blocks let the filter settle; only the last block is measured.
        for (size_t b = 0; b < 4; ++b) y = rig.samples(testing::sine(n, 0.5f, freq, b * n));
        return testing::maxAbs(y) / 0.5f;
    };
    EXPECT_NEAR(level(200.0), 1.0f, 0.02f);
    EXPECT_LT(level(12000.0), 0.1f);
}

}  // namespace
}  // namespace tolv::effects
