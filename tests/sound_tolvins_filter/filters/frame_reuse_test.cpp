#include "filters/frame_reuse.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace tolv::filters {
namespace {

using basic::Frame;
using Slots = std::array<std::shared_ptr<Frame>, 2>;

TEST(UnsharedFrame, AFrameNobodyElseHoldsIsFilledAgainInPlace) {
    Slots slots;
    const Frame* first = unsharedFrame(slots, 2, 48000, 64).get();
    EXPECT_EQ(unsharedFrame(slots, 2, 48000, 64).get(), first);
    EXPECT_EQ(unsharedFrame(slots, 2, 48000, 64).get(), first);
}

TEST(UnsharedFrame, AConsumerKeepingTheLastFrameGetsItUntouchedWhileTheSlotsTakeTurns) {
    Slots slots;
    std::shared_ptr<const Frame> kept;
    const Frame* seen[4] = {};
    for (int block = 0; block < 4; ++block) {
        auto frame = unsharedFrame(slots, 1, 48000, 8);
        ASSERT_NE(frame, kept);
        frame->getRaw().assign(8, static_cast<float>(block));
        seen[block] = frame.get();
        kept = frame;  // held until the next block has been made
    }
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_EQ(seen[1], seen[3]);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_EQ(kept->getRaw(), std::vector<float>(8, 3.0f));
}

TEST(UnsharedFrame, WhenEverySlotIsHeldANewFrameIsMadeAndTheHeldOnesStayAsTheyWere) {
    Slots slots;
    auto a = unsharedFrame(slots, 1, 48000, 4);
    a->getRaw().assign(4, 1.0f);
    auto b = unsharedFrame(slots, 1, 48000, 4);
    b->getRaw().assign(4, 2.0f);
    auto c = unsharedFrame(slots, 1, 48000, 4);
    c->getRaw().assign(4, 3.0f);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(a->getRaw(), std::vector<float>(4, 1.0f));
    EXPECT_EQ(b->getRaw(), std::vector<float>(4, 2.0f));
}

TEST(UnsharedFrame, ANewShapeGetsANewFrame) {
    Slots slots;
    const Frame* mono = unsharedFrame(slots, 1, 48000, 4).get();
    auto stereo = unsharedFrame(slots, 2, 48000, 4);
    EXPECT_EQ(stereo->getChannelCount(), 2u);
    EXPECT_EQ(stereo->getRaw().size(), 8u);
    auto longer = unsharedFrame(slots, 2, 44100, 16);
    EXPECT_EQ(longer->getSamplingRate(), 44100u);
    EXPECT_EQ(longer->getRaw().size(), 32u);
    (void)mono;
}

}  // namespace
}  // namespace tolv::filters
