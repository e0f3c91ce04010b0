// Elements whose bypass hands the input frame itself on (biquad, comb, allpass, gain, fader) must not write into that frame
// once they process again: it belongs to the element that published it. Nor into their own last frame while a
// consumer still holds it; once nobody does, they take their own frames again without allocating.
#include <gtest/gtest.h>

#include <vector>

#include "allocation_counter.h"
#include "block_source.h"
#include "filters/allpass_filter.h"
#include "filters/biquad_filter.h"
#include "filters/fader.h"
#include "filters/gain_filter.h"
#include "filters/lowpass_comb.h"

namespace tolv::filters {
namespace {

template <class F>
class PassThroughBypass : public ::testing::Test {};
using Kinds = ::testing::Types<BiQuadFilter, LowpassComb, Allpass, GainFilter, Fader>;
TYPED_TEST_SUITE(PassThroughBypass, Kinds);

TYPED_TEST(PassThroughBypass, ProcessingAfterABypassLeavesThePassedOnFrameAlone) {
    // A consumer may still hold the element's last own frame, or may have let it go.
    for (bool ownFrameHeld : {true, false}) {
        auto f = std::make_shared<TypeParam>("f");
        testing::Rig<TypeParam> rig(f);
        rig.run(std::vector<float>(16, 0.5f));
        auto ownFrame = f->outputBuffer();
        const std::vector<float> ownSamples = ownFrame->getRaw();
        if (!ownFrameHeld) ownFrame.reset();

        f->setBypassed(true);
        const std::vector<float> passed(16, 0.25f);
        rig.source->push(passed);
        const auto published = rig.source->outputBuffer();
        EXPECT_EQ(f->process(), published);

        f->setBypassed(false);
        rig.source->push(std::vector<float>(16, -1.0f));  // a new input frame
        const auto made = tolv::testing::heapCallsDuring([&] { f->process(); });
        EXPECT_NE(f->outputBuffer(), published);
        EXPECT_EQ(published->getRaw(), passed);
        if (ownFrameHeld) {
            EXPECT_NE(f->outputBuffer(), ownFrame);
            EXPECT_EQ(ownFrame->getRaw(), ownSamples);
        } else {
            EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << "its own frames again, not a new allocation";
        }
    }
}

}  // namespace
}  // namespace tolv::filters
