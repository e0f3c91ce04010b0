// Elements whose bypass hands the input frame itself on (biquad, comb, allpass, gain, fader) must not write into that frame
// once they process again: it belongs to the element that published it.
#include <gtest/gtest.h>

#include <vector>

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
    auto f = std::make_shared<TypeParam>("f");
    testing::Rig<TypeParam> rig(f);
    rig.run(std::vector<float>(16, 0.5f));
    const auto ownFrame = f->outputBuffer();

    f->setBypassed(true);
    const std::vector<float> passed(16, 0.25f);
    rig.source->push(passed);
    const auto published = rig.source->outputBuffer();
    EXPECT_EQ(f->process(), published);

    f->setBypassed(false);
    rig.run(std::vector<float>(16, -1.0f));  // a new input frame
    EXPECT_EQ(published->getRaw(), passed);
    EXPECT_EQ(f->outputBuffer(), ownFrame);  // its own frame again, not a new allocation
}

}  // namespace
}  // namespace tolv::filters
