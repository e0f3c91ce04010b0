/*
 * Tests Frame, an interleaved multi-channel float buffer where sample i of channel c sits at index
 * i*channels+c. The cases cover creation and sizes, setRaw's padding and refusal, and splitting
 * into and writing back single channels. They also cover downmixing to the mean, peak magnitude,
 * and behavior when a caller shrinks the raw vector or asks for a size that overflows. frameWith
 * builds a 48 kHz frame and fills it through setRaw.
 */
#include "basic/frame.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace tolv::basic {
namespace {

// Fails the running test, rather than returning null, when setRaw refuses the samples.
std::shared_ptr<Frame> frameWith(size_t channels, size_t length, std::vector<float> samples) {
    auto f = Frame::create(channels, 48000, length);
    EXPECT_TRUE(f->setRaw(samples));
    return f;
}

TEST(Frame, CreateGivesZeroFilledInterleavedBuffer) {
    auto f = Frame::create(2, 48000, 4);
    ASSERT_EQ(f->getRaw().size(), 8u);
    for (float v : f->getRaw()) EXPECT_EQ(v, 0.0f);
    // Index 7 is 3*2+1 in a two-channel buffer, the last sample of channel 1.
    f->getRaw()[7] = 1.0f;  // sample 3 of channel 1
    EXPECT_EQ(f->getChannel(1)->getRaw()[3], 1.0f);
    EXPECT_EQ(f->getChannelCount(), 2u);
    EXPECT_EQ(f->getSamplingRate(), 48000u);
    EXPECT_EQ(f->getBufferLength(), 4u);
}

TEST(Frame, SetRawAcceptsUpToTheFullSizeAndPadsWithSilence) {
    struct Case {
        size_t count;
        bool accepted;
    };
    // In a 2x4 frame, 3 and 8 values fit and the rest is zeroed; 9 values are refused and the
    // prefilled -1 samples stay untouched.
    for (const Case c : {Case{3, true}, Case{8, true}, Case{9, false}}) {
        auto f = Frame::create(2, 48000, 4);
        f->getRaw().assign(8, -1.0f);
        std::vector<float> in(c.count);
        for (size_t i = 0; i < c.count; ++i) in[i] = static_cast<float>(i + 1);
        EXPECT_EQ(f->setRaw(in), c.accepted) << c.count;
        ASSERT_EQ(f->getRaw().size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            const float expected = !c.accepted ? -1.0f : (i < c.count ? static_cast<float>(i + 1) : 0.0f);
            EXPECT_EQ(f->getRaw()[i], expected) << c.count << " @" << i;
        }
    }
}

// Passing the frame's own vector as the source must not clear it before the copy.
TEST(Frame, SetRawOfItsOwnBufferKeepsTheSamples) {
    auto f = frameWith(1, 3, {1, 2, 3});
    EXPECT_TRUE(f->setRaw(f->getRaw()));
    EXPECT_EQ(f->getRaw(), (std::vector<float>{1, 2, 3}));
}

TEST(Frame, ChannelsSplitAndJoin) {
    // Channel 0 holds 1, 2, 3 and channel 1 holds 10, 20, 30.
    auto f = frameWith(2, 3, {1, 10, 2, 20, 3, 30});
    // Index 2 is out of range for two channels and yields null.
    EXPECT_EQ(f->getChannel(2), nullptr);
    auto right = f->getChannel(1);
    EXPECT_EQ(right->getChannelCount(), 1u);
    EXPECT_EQ(right->getSamplingRate(), 48000u);
    EXPECT_EQ(right->getRaw(), (std::vector<float>{10, 20, 30}));

    auto parts = f->deinterleave();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]->getRaw(), (std::vector<float>{1, 2, 3}));

    EXPECT_TRUE(f->setChannel(frameWith(1, 3, {7, 8, 9}), 0));
    EXPECT_EQ(f->getRaw(), (std::vector<float>{7, 10, 8, 20, 9, 30}));
    // An out-of-range index or a null source is refused and leaves the samples as they were.
    EXPECT_FALSE(f->setChannel(frameWith(1, 3, {7, 8, 9}), 5));
    EXPECT_FALSE(f->setChannel(nullptr, 0));
    EXPECT_EQ(f->getRaw(), (std::vector<float>{7, 10, 8, 20, 9, 30}));

    // A shorter source fills what it has; the rest of the channel stays.
    EXPECT_TRUE(f->setChannel(frameWith(1, 1, {5}), 1));
    EXPECT_EQ(f->getRaw(), (std::vector<float>{7, 5, 8, 20, 9, 30}));
}

// A zero-length frame still splits into one empty frame per channel, and its peak is 0.
TEST(Frame, EmptyFramesSplitIntoEmptyChannels) {
    auto f = Frame::create(2, 48000, 0);
    auto parts = f->deinterleave();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_TRUE(parts[0]->getRaw().empty());
    EXPECT_EQ(f->getMaxAbsVal(), 0.0f);
}

TEST(Frame, DownmixIsTheMeanOfTheChannels) {
    auto mono = frameWith(1, 2, {1, -1});
    auto copy = mono->getDownmixedFrame();
    // Even a mono downmix is a separate frame object with the same samples.
    EXPECT_NE(copy, mono);
    EXPECT_EQ(copy->getRaw(), mono->getRaw());

    auto stereo = frameWith(2, 2, {1, 0, 1, 0});
    EXPECT_EQ(stereo->getDownmixedFrame()->getRaw(), (std::vector<float>{0.5f, 0.5f}));

    auto three = frameWith(3, 1, {1, 2, 4});
    // The mean (1+2+4)/3, computed in float.
    EXPECT_EQ(three->getDownmixedFrame()->getRaw()[0], 7.0f / 3.0f);

    // A frame without channels downmixes to silence, not to 0/0.
    auto none = Frame::create(0, 48000, 3);
    EXPECT_EQ(none->getDownmixedFrame()->getRaw(), (std::vector<float>{0, 0, 0}));
}

TEST(Frame, MaxAbsValueSpansAllChannels) {
    EXPECT_EQ(frameWith(1, 3, {0.5f, -0.75f, 0.75f})->getMaxAbsVal(), 0.75f);
    EXPECT_EQ(frameWith(2, 2, {0.1f, -0.9f, 0.2f, 0.3f})->getMaxAbsVal(), 0.9f);
}

// With the raw vector cut to 3 samples, channel 1 gets only index 1 (value 2) and zeros for the
// missing positions. Downmix of the first pair is (1+2)/2, and setChannel writes without growing
// the vector.
TEST(Frame, AccessorsStayInsideABufferShrunkByTheCaller) {
    auto f = frameWith(2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    f->getRaw().resize(3);
    EXPECT_EQ(f->getChannel(1)->getRaw(), (std::vector<float>{2, 0, 0, 0}));
    EXPECT_EQ(f->getDownmixedFrame()->getRaw(), (std::vector<float>{1.5f, 0, 0, 0}));
    EXPECT_TRUE(f->setChannel(frameWith(1, 4, {9, 9, 9, 9}), 0));
    EXPECT_EQ(f->getRaw().size(), 3u);
}

// channels times length overflows size_t here, and the test expects create to throw length_error.
TEST(Frame, OverflowingSizeIsRefused) {
    EXPECT_THROW(Frame::create(std::numeric_limits<size_t>::max() / 2, 48000, 4), std::length_error);
}

}  // namespace
}  // namespace tolv::basic
