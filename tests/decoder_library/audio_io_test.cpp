/*
 * Tests for the sample reader and the interleaving helpers: block and hop sizes scale with the
 * channel count, positions count samples, and an incomplete trailing frame is dropped whenever
 * samples are grouped into frames.
 */
#include "wav/audio_io.h"

#include <gtest/gtest.h>

#include "wav/sample_layout.h"

namespace kestrum {
namespace {

// With mono input and 1024-sample blocks, 3000 samples read as 1024 + 1024 + 952, since 3000 -
// 2048 = 952; a read past the end returns an empty block.
TEST(AudioIO, ReadBlockWalksTheSamplesInBlocksAndClipsTheLast) {
    AudioIO io(std::vector<float>(3000, 1.0f));
    std::vector<size_t> sizes;
    while (io.hasData()) sizes.push_back(io.readBlock().size());
    EXPECT_EQ(sizes, (std::vector<size_t>{1024, 1024, 952}));
    EXPECT_TRUE(io.readBlock().empty());
}

// Sample position 5 across 2 channels is frame 5 / 2 = 2, rounded down; a 0.5 hop ratio halves
// only the hop, 1024 to 512.
TEST(AudioIO, ChannelCountScalesBlockAndHopAndFramePosition) {
    AudioIO io(std::vector<float>(10, 0.0f), 2);
    EXPECT_EQ(io.getBlockSamples(), 2048u);
    EXPECT_EQ(io.getHopSamples(), 2048u);
    io.setPosition(5);
    EXPECT_EQ(io.getFramePosition(), 2u);
    io.setChannels(0);  // never zero: every caller divides by it
    EXPECT_EQ(io.getChannels(), 1u);
    io.setHopRatio(0.5f);
    EXPECT_EQ(io.getHopSamples(), 512u);
    EXPECT_EQ(io.getBlockSamples(), 1024u);
}

// Frames (1,3) and (2,6) average to 2 and 4; the lone trailing 5 is dropped.
TEST(AudioIO, MonoBlockIsTheMeanOfTheChannels) {
    AudioIO io(std::vector<float>{1, 3, 2, 6, 5}, 2);
    EXPECT_EQ(io.readMonoBlock(), (std::vector<float>{2, 4}));
}

TEST(AudioIO, ClearSamplesEmptiesAndRewinds) {
    AudioIO io(std::vector<float>(10, 0.0f));
    io.readBlock();
    io.clearSamples();
    EXPECT_FALSE(io.hasData());
    EXPECT_EQ(io.getPosition(), 0u);
}

TEST(SampleLayout, DeinterleaveDropsTheIncompleteFrameAndInterleaveRestoresIt) {
    const std::vector<float> stereoTail = {1, 10, 2};
    EXPECT_EQ(deinterleave(stereoTail, 2), (std::vector<std::vector<float>>{{1}, {10}}));
    EXPECT_EQ(deinterleave({1}, 2), (std::vector<std::vector<float>>{{}, {}}));
    EXPECT_TRUE(deinterleave({1, 2}, 0).empty());
    const std::vector<float> three = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(interleave(deinterleave(three, 3)), three);
    // Channels of unequal length are expected to interleave to nothing.
    EXPECT_TRUE(interleave({{}, {1.0f}}).empty());
}

TEST(SampleLayout, DownmixIsTheChannelMeanPerFrame) {
    EXPECT_EQ(downmixToMono({1, 3, -2, 2, 7}, 2), (std::vector<float>{2, 0}));
    EXPECT_EQ(downmixToMono({3, 6, 9}, 3), (std::vector<float>{6}));
    EXPECT_TRUE(downmixToMono({1, 2}, 0).empty());
    EXPECT_TRUE(downmixToMono({1}, 2).empty());
}

}  // namespace
}  // namespace kestrum
