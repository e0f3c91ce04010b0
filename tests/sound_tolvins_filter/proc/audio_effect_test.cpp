#include "proc/audio_effect.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "basic/bufferx_signal_path.h"
#include "basic/fade_signal_path.h"
#include "filters/gain_filter.h"
#include "graph_test_nodes.h"
#include "proc/meta_pool.h"
#include "test_meta.h"

namespace tolv::proc {
namespace {

using basic::Frame;
using testing::monoFrame;
using testing::ScaleNode;
using testing::TestMeta;

// Exposes what engine stages reach: the per-id paths.
template <typename T, size_t count>
class OpenEffect : public AudioEffect<T, count> {
public:
    using AudioEffect<T, count>::getPath;
};

using ScaleEffect = OpenEffect<ScaleNode, 10>;

static_assert(!std::is_copy_constructible_v<ScaleEffect::Path>, "paths must never share their element");
static_assert(std::is_move_constructible_v<ScaleEffect::Path>);

FrameMap framesFor(std::initializer_list<int> ids, float value = 1.0f) {
    FrameMap frames;
    for (int id : ids) frames[id] = monoFrame({value, value});
    return frames;
}

TEST(AudioEffect, FreeListIsRefilledWithTwiceThePathCountWhenItRunsDry) {
    OpenEffect<ScaleNode, 10> ten;
    EXPECT_EQ(ten.getAvailableCount(), 10u);
    ten.process(framesFor({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), nullptr);
    EXPECT_EQ(ten.getAvailableCount(), 0u);
    ten.process(framesFor({10}), nullptr);
    EXPECT_EQ(ten.getAvailableCount(), 19u);
    EXPECT_EQ(ten.getOccupiedCount(), 11u);

    OpenEffect<ScaleNode, 1> one;
    EXPECT_EQ(one.getAvailableCount(), 1u);
    one.process(framesFor({0}), nullptr);
    EXPECT_EQ(one.getAvailableCount(), 0u);
    one.process(framesFor({1}), nullptr);
    EXPECT_EQ(one.getAvailableCount(), 1u);
}

TEST(AudioEffect, ResizeSetsTheFreeListAndARefillAlwaysAddsAPath) {
    ScaleEffect effect;
    effect.resize(3);
    EXPECT_EQ(effect.getAvailableCount(), 3u);
    effect.resize(12);
    EXPECT_EQ(effect.getAvailableCount(), 12u);
    effect.resize(0);
    EXPECT_EQ(effect.getAvailableCount(), 0u);
    effect.process(framesFor({4}), nullptr);
    EXPECT_EQ(effect.getOccupiedCount(), 1u);
    ASSERT_EQ(effect.getOutput().count(4), 1u);
}

TEST(AudioEffect, RunsEveryIdThroughItsOwnElement) {
    ScaleEffect effect;
    FrameMap frames{{7, monoFrame({1, 2})}, {2, monoFrame({3, 4})}};
    const float gains[] = {2.0f, 10.0f};
    EXPECT_EQ(effect.getPath(7).setParam("gain", &gains[0], 4), 4u);
    EXPECT_EQ(effect.getPath(2).setParam("gain", &gains[1], 4), 4u);
    EXPECT_EQ(effect.getPath(2).setParam("unknown", &gains[1], 4), 0u);
    float read = 0.0f;
    EXPECT_EQ(effect.getPath(2).getParam("gain", &read), 0u);

    effect.process(frames, nullptr);
    const FrameMap out = effect.getOutput();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.at(7)->getRaw(), (std::vector<float>{2, 4}));
    EXPECT_EQ(out.at(2)->getRaw(), (std::vector<float>{30, 40}));
    EXPECT_EQ(out.begin()->first, 2);
    EXPECT_NE(effect.getPath(7).getElement(), effect.getPath(2).getElement());
}

TEST(AudioEffect, BypassedStageRepublishesItsInputAndRunsNothing) {
    ScaleEffect effect;
    effect.process(framesFor({1}), nullptr);
    auto element = effect.getPath(1).getElement();
    ASSERT_EQ(element->processRuns, 1);

    effect.setBypassed(true);
    const FrameMap frames = framesFor({1, 2});
    effect.process(frames, nullptr);
    const FrameMap out = effect.getOutput();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.at(1), frames.at(1));
    EXPECT_EQ(out.at(2), frames.at(2));
    EXPECT_EQ(element->processRuns, 1);
    EXPECT_EQ(element->bypassRuns, 0);
    EXPECT_EQ(effect.getOccupiedCount(), 1u);
}

TEST(AudioEffect, AbsentIdIsLeftOutAndResumesItsElementWhenItReturns) {
    ScaleEffect effect;
    effect.process(framesFor({1, 2}), nullptr);
    auto element = effect.getPath(1).getElement();
    effect.process(framesFor({2}), nullptr);
    EXPECT_EQ(effect.getOutput().count(1), 0u);
    EXPECT_EQ(element->processRuns, 1);

    effect.process(framesFor({1, 2}), nullptr);
    EXPECT_EQ(effect.getPath(1).getElement(), element);
    EXPECT_EQ(element->processRuns, 2);
    EXPECT_EQ(effect.getOutput().at(1), element->outputBuffer());
}

TEST(AudioEffect, PathBypassReachesTheElementOncePerChange) {
    ScaleEffect effect;
    auto& path = effect.getPath(0);
    auto element = path.getElement();
    const FrameMap frames = framesFor({0});

    // A flag set on the element directly stays in force while the path's flag does not change.
    element->setBypassed(true);
    effect.process(frames, nullptr);
    EXPECT_TRUE(element->isBypassed());
    element->setBypassed(false);

    path.setBypassed(true);
    effect.process(frames, nullptr);
    EXPECT_TRUE(element->isBypassed());
    EXPECT_EQ(effect.getOutput().at(0), frames.at(0));  // the element's pass-through, not a copy
    element->setBypassed(false);                        // not handed again while the path stays bypassed
    effect.process(frames, nullptr);
    EXPECT_FALSE(element->isBypassed());

    path.setBypassed(false);
    element->setBypassed(true);
    effect.process(frames, nullptr);  // the change un-bypasses the element once
    EXPECT_FALSE(element->isBypassed());
    EXPECT_EQ(element->bypassRuns, 2);
    EXPECT_EQ(element->processRuns, 2);
}

TEST(AudioEffect, PathSampleRateReachesInputAndElementOnAChange) {
    ScaleEffect effect;
    auto& path = effect.getPath(0);
    path.setSampleRate(44100);
    path.setSampleRate(44100);
    EXPECT_EQ(path.getElement()->sampleRateCalls, 1);
    EXPECT_EQ(path.getElement()->getSampleRate(), 44100u);
}

// A path hands its element's frame on directly only while its graph is the one it was built with; once a node is
// put behind the element, the path runs its order as any path does: a last node moved back keeps that order (it is
// rebuilt when the number of nodes changes), and taking the node out leaves the input and the element.
TEST(AudioEffect, APathWhoseGraphChangedRunsItsNewOrder) {
    ScaleEffect effect;
    auto& path = effect.getPath(0);
    const float two = 2.0f;
    path.setParam("gain", &two, 4);
    const auto element = path.getElement();
    auto behind = std::make_shared<ScaleNode>("behind", nullptr, 5.0f);

    struct Step {
        const char* change;
        std::vector<float> expected;
        int behindRuns;
        bool behindIsLast;
    };
    const Step steps[] = {
        {"as built", {2, 2}, 0, false},
        {"a node behind the element is last", {10, 10}, 1, true},
        {"the element is last again", {2, 2}, 2, false},
        {"the node behind is taken out", {2, 2}, 2, false},
    };
    for (const Step& step : steps) {
        const std::string change = step.change;
        if (change == "a node behind the element is last") {
            element->connect(behind);
            EXPECT_TRUE(path.addLast(behind));
        } else if (change == "the element is last again") {
            path.setLast(element);
        } else if (change == "the node behind is taken out") {
            EXPECT_TRUE(path.removeFilter("behind"));
        }
        for (int block = 0; block < 2; ++block) {
            effect.process(framesFor({0}, 1.0f), nullptr);
            EXPECT_EQ(effect.getOutput().at(0)->getRaw(), step.expected) << step.change;
            // The published frame is the last node's own.
            const auto& last = step.behindIsLast ? behind->outputFrame() : element->outputFrame();
            EXPECT_EQ(effect.getOutput().at(0), last) << step.change;
        }
        EXPECT_EQ(behind->processRuns, 2 * step.behindRuns) << step.change;  // runs so far
    }
}

// Whoever still holds a frame a stage published (the stage after it, a copy of the published map such as a host
// reads, or a plain copy of the pointer) finds it unchanged however many blocks the stage runs on, and the stage's
// steady blocks still reuse its element's own frames.
TEST(AudioEffect, AFrameStillHeldElsewhereIsNeverWrittenAgain) {
    enum class Holder { NextStage, PublishedMapCopy, PointerCopy };
    for (Holder holder : {Holder::NextStage, Holder::PublishedMapCopy, Holder::PointerCopy}) {
        OpenEffect<filters::GainFilter, 2> stage;
        OpenEffect<filters::GainFilter, 2> next;
        const float gain = 3.0f;
        stage.getPath(1).setParam("gain", &gain, 4);
        next.getPath(1).setBypassed(true);  // passes the frame on: it holds the very frame the stage published

        stage.process({{1, monoFrame({1, 2})}}, nullptr);
        std::shared_ptr<const Frame> kept = stage.getOutput().at(1);
        FrameMap mapCopy;
        switch (holder) {
            case Holder::NextStage:
                next.process(stage.getOutput(), nullptr);
                ASSERT_EQ(next.getOutput().at(1), kept);
                break;
            case Holder::PublishedMapCopy:
                mapCopy = stage.getOutput();
                break;
            case Holder::PointerCopy:
                break;
        }
        const Frame* keptAddress = kept.get();
        if (holder != Holder::PointerCopy) kept.reset();  // only the holder under test keeps it now
        const auto held = [&]() -> std::shared_ptr<const Frame> {
            switch (holder) {
                case Holder::NextStage: return next.getOutput().at(1);
                case Holder::PublishedMapCopy: return mapCopy.at(1);
                case Holder::PointerCopy: return kept;
            }
            return nullptr;
        };

        for (int block = 0; block < 4; ++block) {
            stage.process({{1, monoFrame({10.0f + block, 20.0f + block})}}, nullptr);
            EXPECT_NE(stage.getOutput().at(1).get(), keptAddress);
            EXPECT_EQ(stage.getOutput().at(1)->getRaw(), (std::vector<float>{30.0f + 3 * block, 60.0f + 3 * block}));
            ASSERT_EQ(held().get(), keptAddress);
            // The first processed block fades in from silence.
            EXPECT_EQ(held()->getRaw(), (std::vector<float>{0, 6})) << "holder " << static_cast<int>(holder);
        }
    }
}

TEST(AudioEffect, ElementThatProducesNothingLeavesItsIdOut) {
    OpenEffect<filters::GainFilter, 2> effect;
    FrameMap frames{{0, nullptr}, {1, monoFrame({1, 1})}};
    effect.process(frames, nullptr);
    const FrameMap out = effect.getOutput();
    EXPECT_EQ(out.count(0), 0u);
    ASSERT_EQ(out.count(1), 1u);
    EXPECT_EQ(out.at(1)->getRaw(), (std::vector<float>{0, 0}));  // gain never set: silence
}

// An element that is itself a path: the stage's "input" reaches its inner graph through the inner input link.
class InnerPath : public basic::SignalPath {
public:
    explicit InnerPath(const std::string& name) : SignalPath(name) {
        auto first = std::make_shared<ScaleNode>(name + "_first", nullptr, 2.0f);
        auto second = std::make_shared<ScaleNode>(name + "_second", nullptr, 3.0f);
        first->connect(second);
        addFilter(first);
        addLast(second);
    }
};

TEST(AudioEffect, ElementThatIsAPathIsFedByTheStageInput) {
    OpenEffect<InnerPath, 1> effect;
    effect.process({{3, monoFrame({1, -1})}}, nullptr);
    EXPECT_EQ(effect.getOutput().at(3)->getRaw(), (std::vector<float>{6, -6}));
}

TEST(AudioEffect, ReblockingElementRunsBlocksOfTheIncomingLength) {
    OpenEffect<basic::BufferXSignalPath<ScaleNode, 256, 2>, 1> effect;
    std::weak_ptr<ScaleNode> inner;
    for (int block = 0; block < 2; ++block) {
        auto& path = effect.getPath(0);
        const uint64_t length = 3;
        EXPECT_EQ(path.setParam("change_process_length", &length, sizeof length), 8u);
        const float gain = 4.0f;
        path.setParam("gain", &gain, 4);
        effect.process({{0, monoFrame({1, 2, 3.0f + block})}}, nullptr);
        EXPECT_EQ(effect.getOutput().at(0)->getRaw(), (std::vector<float>{4, 8, 12.0f + 4 * block}));
        inner = path.getElement()->getElement();
    }
    EXPECT_EQ(inner.lock()->processRuns, 2);
}

TEST(AudioEffect, CrossFadingElementRampsWhenTheStageSwitchesAnIdOnOrOff) {
    OpenEffect<basic::FadeSignalPath<ScaleNode>, 10> effect;
    struct Block {
        bool bypassed;
        std::vector<float> expected;
    };
    const Block blocks[] = {
        {false, {0, 1, 2}}, {false, {2, 2, 2}}, {true, {2, 1, 0}}, {true, {1, 1, 1}}, {false, {0, 1, 2}},
    };
    for (const Block& b : blocks) {
        auto& path = effect.getPath(5);
        const int32_t dir = b.bypassed ? 1 : 0;
        path.setParam("in_out", &dir, sizeof dir);
        const float gain = 2.0f;
        path.setParam("gain", &gain, 4);
        path.setBypassed(b.bypassed);
        effect.process({{5, monoFrame({1, 1, 1})}}, nullptr);
        EXPECT_EQ(effect.getOutput().at(5)->getRaw(), b.expected);
    }
}

// What engine stages do with the pools argument: element i points at the engine's shared pointer to a pool.
class MetaGainEffect : public AudioEffect<ScaleNode, 10> {
public:
    void process(const FrameMap& frames, const void* pools) override {
        const auto* array = static_cast<const void* const*>(pools);
        const auto& sources = *static_cast<const std::shared_ptr<MetaPool<TestMeta>>*>(array[0]);
        for (const auto& [id, frame] : frames) {
            if (auto meta = sources->getMeta(id)) getPath(id).setParam("gain", &meta->value, sizeof meta->value);
        }
        AudioEffect::process(frames, pools);
    }
};

TEST(AudioEffect, DerivedStageReadsItsParametersFromThePools) {
    auto sources = std::make_shared<MetaPool<TestMeta>>();
    auto rooms = std::make_shared<MetaPool<TestMeta>>();
    auto occluders = std::make_shared<MetaPool<TestMeta>>();
    auto listeners = std::make_shared<MetaPool<TestMeta>>();
    const void* pools[4] = {&sources, &rooms, &occluders, &listeners};
    sources->acquireMeta(0)->value = 0.5f;
    sources->acquireMeta(1)->value = 4.0f;

    MetaGainEffect effect;
    effect.process(framesFor({0, 1}, 2.0f), pools);
    const FrameMap out = effect.getOutput();
    EXPECT_EQ(out.at(0)->getRaw(), (std::vector<float>{1, 1}));
    EXPECT_EQ(out.at(1)->getRaw(), (std::vector<float>{8, 8}));
}


TEST(AudioEffect, AReleasedIdLeavesNothingBehindAndComesBackWithACleanPath) {
    ScaleEffect effect;
    const float gain = 5.0f;
    effect.getPath(4).setParam("gain", &gain, 4);
    effect.getPath(4).setBypassed(true);
    effect.process(framesFor({4, 5}), nullptr);
    const auto old = effect.getPath(4).getElement();

    effect.release(4);
    EXPECT_FALSE(effect.hasPath(4));
    EXPECT_EQ(effect.getOutput().count(4), 0u);
    EXPECT_EQ(effect.getOutput().count(5), 1u);
    effect.release(4);  // twice, or for an id never seen: nothing happens
    effect.release(99);

    effect.process(framesFor({4}, 2.0f), nullptr);
    auto& path = effect.getPath(4);
    EXPECT_NE(path.getElement(), old);
    EXPECT_FALSE(path.isBypassed());
    EXPECT_EQ(effect.getOutput().at(4)->getRaw(), (std::vector<float>{2, 2}));  // gain back at 1
}

TEST(AudioEffect, DestroyedIdsRestockTheFreeListOnlyUpToThePathCountAndTheirReleaseBuildsNothing) {
    OpenEffect<ScaleNode, 3> effect;
    for (int id = 0; id < 8; ++id) effect.reserve(id);
    EXPECT_EQ(effect.getOccupiedCount(), 8u);
    EXPECT_EQ(effect.getAvailableCount(), 0u);  // reserving builds one path at a time, no refill
    // The destroy call restocks; the release, which may come inside a later block, only gives the path back.
    for (int id = 0; id < 8; ++id) {
        effect.restock(id);
        const size_t available = effect.getAvailableCount();
        effect.release(id);
        EXPECT_EQ(effect.getAvailableCount(), available) << id;
    }
    EXPECT_EQ(effect.getOccupiedCount(), 0u);
    EXPECT_EQ(effect.getAvailableCount(), 3u);
}

TEST(AudioEffect, AReservedIdKeepsItsPathAndItsFirstBlockTakesNoOther) {
    ScaleEffect effect;
    effect.reserve(6);
    effect.reserve(6);
    EXPECT_EQ(effect.getOccupiedCount(), 1u);
    EXPECT_EQ(effect.getAvailableCount(), 9u);
    const auto element = effect.getPath(6).getElement();
    effect.process(framesFor({6}), nullptr);
    EXPECT_EQ(effect.getPath(6).getElement(), element);
    EXPECT_EQ(effect.getAvailableCount(), 9u);
}

}  // namespace
}  // namespace tolv::proc
