/*
 * Tests the stage that mixes the sources whose spatializer is off into one stereo frame, published
 * under key 0. Those sources are summed unprocessed into both ears, and a source switching state
 * fades over one block with the shared block ramp. Frames of another length or without a source
 * meta are left out. The fixture keeps one Pools and one stage for a whole test, so each call to
 * run is the next block and the state remembered per id carries over. Published frames a caller
 * still holds are never rewritten, and release makes the stage forget an id.
 */
#include "Engine/renderer/spatializer_off_effect.h"

#include <gtest/gtest.h>

#include <vector>

#include "Engine/renderer/block_ramp.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

// Length of every test block. left and right split the stereo frame's raw samples at it, so the
// left channel is samples 0 to 63 and the right is 64 to 127.
constexpr size_t kN = 64;

std::vector<float> left(const FrameMap& out) {
    const auto& raw = out.at(0)->getRaw();
    return {raw.begin(), raw.begin() + kN};
}
std::vector<float> right(const FrameMap& out) {
    const auto& raw = out.at(0)->getRaw();
    return {raw.begin() + kN, raw.end()};
}

class SpatializerOff : public ::testing::Test {
protected:
    // With placed false the position is set to kUnset, the marker of a position never set.
    SourceMeta& source(int id, bool spatialized, bool placed = true) {
        SourceMeta& s = pools.addSource(id);
        s.setState(SPATIALIZER_ENABLE, spatialized);
        if (!placed) s.setSourcePos({kUnset, kUnset, kUnset});
        return s;
    }
    FrameMap run(const FrameMap& in) {
        stage.process(in, pools.get());
        return stage.getOutput();
    }

    Pools pools;
    SpatializerOffEffectRvbOff stage{false};
};

TEST_F(SpatializerOff, SourcesNotSpatializedAreSummedUnprocessedIntoBothEars) {
    // After a first block in which every source has settled into its state.
    struct Case {
        const char* what;
        std::vector<std::pair<bool, bool>> sources;  // spatialized, placed
        std::vector<size_t> heard;                   // indices of the sources in the sum
    };
    // The fifth case shows that a source with the spatializer on but never placed is still heard
    // unprocessed, as though it were off.
    const Case cases[] = {
        {"one off", {{false, true}}, {0}},
        {"off then on", {{false, true}, {true, true}}, {0}},
        {"on then off", {{true, true}, {false, true}}, {1}},
        {"two off", {{false, true}, {false, true}}, {0, 1}},
        {"never placed, spatializer on", {{true, false}, {true, true}}, {0}},
        {"all spatialized", {{true, true}, {true, true}}, {}},
    };
    for (const Case& c : cases) {
        Pools fresh;
        SpatializerOffEffectRvbOff s(false);
        FrameMap in;
        for (size_t i = 0; i < c.sources.size(); ++i) {
            // Index i becomes id i + 3 and gets noise seed i + 1, so every source carries a
            // different signal and a wrong pick changes the sum.
            SourceMeta& m = fresh.addSource(static_cast<int>(i) + 3);
            m.setState(SPATIALIZER_ENABLE, c.sources[i].first);
            if (!c.sources[i].second) m.setSourcePos({kUnset, kUnset, kUnset});
            in.emplace(static_cast<int>(i) + 3, mono(noise(kN, static_cast<unsigned>(i) + 1)));
        }
        s.process(in, fresh.get());
        // The second block is the one checked, because a new spatialized source still fades out of
        // the mix during its first block.
        s.process(in, fresh.get());
        const FrameMap out = s.getOutput();
        if (c.heard.empty()) {
            EXPECT_TRUE(out.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << c.what;
        std::vector<float> expected(kN, 0.0f);
        for (size_t i : c.heard)
            for (size_t k = 0; k < kN; ++k) expected[k] += in.at(static_cast<int>(i) + 3)->getRaw()[k];
        EXPECT_EQ(out.at(0)->getChannelCount(), 2u);
        EXPECT_EQ(left(out), expected) << c.what;
        EXPECT_EQ(right(out), expected) << c.what;
    }
}

TEST_F(SpatializerOff, SwitchingFadesOverOneBlockWithTheSharedRampAndThenHoldsItsState) {
    SourceMeta& s = source(1, false);
    const FrameMap ones = {{1, mono(std::vector<float>(kN, 1.0f))}};
    // A fade has the very weights of every other stage's ramp over a block, so that a source switched here and
    // one whose reverb send starts in the same block move together sample for sample.
    auto expectRamp = [](const std::vector<float>& w, float from, float to) {
        EXPECT_EQ(w.front(), from);
        EXPECT_NEAR(w.back(), to, 1e-6f);
        std::vector<float> shared;
        // The direction of the shared ramp is taken from the endpoints: rising when the fade goes
        // from 0 to 1, falling when it goes from 1 to 0.
        blockRamp(to > from, kN, shared);
        EXPECT_EQ(w, shared);
    };
    EXPECT_EQ(left(run(ones)), std::vector<float>(kN, 1.0f));  // off from the start: heard at once

    s.setState(SPATIALIZER_ENABLE, true);
    FrameMap out = run(ones);
    expectRamp(left(out), 1.0f, 0.0f);
    expectRamp(right(out), 1.0f, 0.0f);
    // Once the fade-out has finished, the spatialized source adds nothing, so no frame is
    // published in either later block.
    EXPECT_TRUE(run(ones).empty());
    EXPECT_TRUE(run(ones).empty());

    s.setState(SPATIALIZER_ENABLE, false);
    out = run(ones);
    expectRamp(left(out), 0.0f, 1.0f);
    EXPECT_EQ(left(run(ones)), std::vector<float>(kN, 1.0f));
}

TEST_F(SpatializerOff, ANewSpatializedSourceFadesOutOfTheMixInItsFirstBlock) {
    source(2, true);
    const FrameMap ones = {{2, mono(std::vector<float>(kN, 1.0f))}};
    const auto first = left(run(ones));
    EXPECT_EQ(first.front(), 1.0f);
    EXPECT_NEAR(first.back(), 0.0f, 1e-5f);
    EXPECT_TRUE(run(ones).empty());
}

TEST_F(SpatializerOff, FramesOfAnotherLengthOrWithoutAMetaAreLeftOut) {
    source(1, false);
    source(2, false);
    const auto x = noise(kN, 1);
    run({{1, mono(x)}});  // the mix takes this length
    // Id 2 is dropped for its double length and id 3 for having no meta, so the output is x alone.
    const FrameMap out = run({{1, mono(x)}, {2, mono(noise(2 * kN, 2))}, {3, mono(noise(kN, 3))}});
    EXPECT_EQ(left(out), x);
    EXPECT_EQ(right(out), x);
    // Only frames of another length: nothing mixed.
    EXPECT_TRUE(run({{2, mono(noise(kN / 2, 2))}}).empty());
}

TEST_F(SpatializerOff, PublishesNothingWithoutInputPoolsOrSourcePool) {
    source(1, false);
    const FrameMap in = {{1, mono(noise(kN))}};
    ASSERT_EQ(run(in).size(), 1u);
    EXPECT_TRUE(run({}).empty());
    // Null pools publish nothing, even with a frame in the input.
    stage.process(in, nullptr);
    EXPECT_TRUE(stage.getOutput().empty());
    // Resetting the source pool leaves the pools array pointing at an empty shared_ptr, and this
    // must publish nothing too.
    pools.sources.reset();
    EXPECT_TRUE(run(in).empty());
}

TEST_F(SpatializerOff, AFrameStillHeldIsNeverWrittenAgainAndAnUnheldOneIsReused) {
    source(1, false);
    const FrameMap out1 = run({{1, mono(noise(kN, 1))}});
    const auto held = out1.at(0);
    const std::vector<float> before = held->getRaw();
    {
        const auto second = run({{1, mono(noise(kN, 2))}}).at(0);
        // While held is still referenced, the stage has to write the next block into a different
        // frame.
        EXPECT_NE(second, held);
        EXPECT_EQ(held->getRaw(), before);
        const auto third = run({{1, mono(noise(kN, 3))}}).at(0);
        EXPECT_EQ(held->getRaw(), before);
        EXPECT_NE(third, held);
    }
    // Nobody keeps the later frames: block after block the stage's two frames take turns.
    const auto* a = run({{1, mono(noise(kN, 4))}}).at(0).get();
    const auto* b = run({{1, mono(noise(kN, 5))}}).at(0).get();
    EXPECT_NE(a, b);
    // Once nothing holds them, the stage's two frames alternate: the third block lands in a again
    // and the fourth in b.
    EXPECT_EQ(run({{1, mono(noise(kN, 6))}}).at(0).get(), a);
    EXPECT_EQ(run({{1, mono(noise(kN, 7))}}).at(0).get(), b);
    EXPECT_EQ(held->getRaw(), before);
}

TEST_F(SpatializerOff, AReleasedIdIsForgottenAndStartsAnewWhenItComesBack) {
    source(4, true);
    const FrameMap ones = {{4, mono(std::vector<float>(kN, 1.0f))}};
    run(ones);
    EXPECT_TRUE(run(ones).empty());
    // The faded-out spatialized source is still remembered by id after its fade. release(4) drops
    // it, so its next block is treated as new and fades again from 1.
    EXPECT_EQ(stage.rememberedCount(), 1u);
    stage.release(4);
    EXPECT_EQ(stage.rememberedCount(), 0u);
    // Seen as new again: it fades out of the mix once more.
    EXPECT_EQ(left(run(ones)).front(), 1.0f);
}

}  // namespace
}  // namespace tavonuma
