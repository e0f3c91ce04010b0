// A source destroyed while it sounds retires: one more block on silence, one block out of the chain, then the
// host's next create or destroy call frees what it held. Its id stays held all that time, a late second destroy
// changes nothing, and a source that never reached the chain needs none of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Engine/tavonuma_engine_impl.h"
#include "allocation_counter.h"
#include "heap_in_use.h"

namespace tavonuma {
namespace {

using tolv::testing::HeapCalls;
using tolv::testing::heapCallsDuring;
using tolv::testing::kNoHeapCalls;

constexpr uint32_t kRate = 8000;
constexpr uint32_t kFrame = 64;

// The product's chain at a low rate. `spendIds` makes the engine behave as if every id had been handed out once:
// a new source then takes the lowest id no source holds, so an id freed too early shows at once.
class RetirementEngine : public TavonumaEngineImpl {
public:
    RetirementEngine() : TavonumaEngineImpl(kRate, kFrame) {
        buildPath();
        createListener();
    }
    void spendIds() { sourceCounter_.store(SOURCE_ID_LIMIT); }
};

// Every source of `ids` gets a frame of a tone (or of silence) and its tick; then the block runs. Returns the heap
// calls of those audio calls; the output goes to `out`.
HeapCalls renderBlock(TavonumaEngine& engine, const std::vector<int>& ids, std::vector<float>& out, size_t k,
                      bool silent = false) {
    std::vector<float> in(kFrame);
    for (size_t i = 0; i < kFrame; ++i) {
        in[i] = silent ? 0.0f : 0.3f * std::sin(0.21f * static_cast<float>(k * kFrame + i));
    }
    HeapCalls made;
    for (int id : ids) {
        made += heapCallsDuring([&] {
            engine.fillInputData(id, in.data(), kFrame, 1);
            engine.updateSourceCount(id);
        });
    }
    out.assign(2 * kFrame, 0.0f);
    made += heapCallsDuring([&] { engine.getEngineOut(out.data(), static_cast<int>(kFrame)); });
    return made;
}

// A sounding source placed around the listener, with the features that keep state in the chain (reverb send,
// near field, distance decay).
int soundingSource(TavonumaEngine& engine, int i) {
    const int id = engine.createSource(1);
    TavonumaProperty& s = *engine.getSource(id);
    s.setParam(3, -6.0f);
    s.setPosition(static_cast<float>(i) - 1.0f, 0.0f, 1.5f);
    s.enableFeature(1);
    s.enableFeature(3);
    s.enableFeature(5);
    return id;
}

TEST(SourceRetirement, ASecondDestroyInAnyRetirementStageChangesNothing) {
    // Blocks run between the first destroy and the second: the source is then running its last block (0), out of
    // the chain while the stages let go of it (1), or waiting for the host's thread (2).
    for (const int stage : {0, 1, 2}) {
        RetirementEngine once, twice;
        std::vector<float> outOnce, outTwice;
        std::vector<int> ids;
        for (RetirementEngine* engine : {&once, &twice}) {
            engine->createRoom();
            ids.clear();
            for (int i = 0; i < 3; ++i) ids.push_back(soundingSource(*engine, i));
            engine->spendIds();
        }
        size_t k = 0;
        for (; k < 4; ++k) {
            renderBlock(once, ids, outOnce, k);
            renderBlock(twice, ids, outTwice, k);
        }
        const int leaving = ids[1];
        once.destroySource(leaving);
        twice.destroySource(leaving);
        ids.erase(ids.begin() + 1);
        for (int b = 0; b < stage; ++b, ++k) {
            renderBlock(once, ids, outOnce, k);
            renderBlock(twice, ids, outTwice, k);
        }
        twice.destroySource(leaving);
        // The id is still held: a new source takes another, the same in both engines, and keeps it.
        const int added = once.createSource(1);
        ASSERT_EQ(twice.createSource(1), added) << "stage " << stage;
        if (stage < 2) {
            EXPECT_NE(added, leaving) << "stage " << stage;
        }
        ids.push_back(added);
        for (int b = 0; b < 4; ++b, ++k) {
            renderBlock(once, ids, outOnce, k);
            EXPECT_EQ(renderBlock(twice, ids, outTwice, k), kNoHeapCalls) << "stage " << stage << ", block " << b;
            EXPECT_EQ(outTwice, outOnce) << "stage " << stage << ", block " << b;
            // A host call in between, which frees what settled sources held.
            once.destroyRoom(-1);
            twice.destroyRoom(-1);
            ASSERT_NE(twice.getSource(added), nullptr) << "stage " << stage << ", block " << b;
        }
    }
}

TEST(SourceRetirement, SourcesDestroyedInAnyOrderBetweenTwoBlocksLeaveTheSameSound) {
    // Each destroy takes its source off the list of sources a block looks at, the last listed one taking its
    // place: whichever order the host destroys them in, the same sources sound on, block for block the same. The
    // sources destroyed: ones that sounded and retire (among them the last listed, destroyed after it took
    // another's place, and before), and one set aside.
    constexpr int kSources = 10;
    const std::vector<std::vector<int>> orders = {{0, 7, 9, 3, 6}, {6, 3, 9, 7, 0}, {7, 0, 3, 6, 9}, {3, 6, 0, 9, 7}};
    std::vector<std::vector<float>> heard(orders.size());
    for (size_t o = 0; o < orders.size(); ++o) {
        RetirementEngine engine;
        std::vector<int> ids;
        for (int i = 0; i < kSources; ++i) ids.push_back(soundingSource(engine, i));
        std::vector<float> out;
        // Sources 8 and 9 sound once and are set aside; the others sound on, listed in the order they were made.
        std::vector<int> sounding(ids.begin(), ids.end() - 2);
        renderBlock(engine, ids, out, 0);
        for (size_t k = 1; k < 4; ++k) renderBlock(engine, sounding, out, k);
        for (const int at : orders[o]) {
            engine.destroySource(ids[static_cast<size_t>(at)]);
            sounding.erase(std::remove(sounding.begin(), sounding.end(), ids[static_cast<size_t>(at)]),
                           sounding.end());
        }
        for (size_t k = 4; k < 10; ++k) {
            renderBlock(engine, sounding, out, k);
            heard[o].insert(heard[o].end(), out.begin(), out.end());
        }
    }
    EXPECT_GT(*std::max_element(heard[0].begin(), heard[0].end()), 0.01f);
    for (size_t o = 1; o < orders.size(); ++o) EXPECT_EQ(heard[o], heard[0]) << "order " << o;
}

TEST(SourceRetirement, AnEngineAtRestStillRunsTheBlockInWhichADestroyedSourceLeavesTheChain) {
    RetirementEngine engine;
    const int id = soundingSource(engine, 0);
    engine.spendIds();
    std::vector<float> out;
    // Silence for well over a second: the mix has died away and the engine would rest without a frame.
    const size_t quiet = 2 * kRate / kFrame;
    for (size_t k = 0; k < quiet; ++k) renderBlock(engine, {id}, out, k, /*silent=*/true);
    engine.destroySource(id);
    // Its last block on silence, then the block out of the chain; nothing in either allocates or frees.
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(renderBlock(engine, {}, out, quiet + k), kNoHeapCalls) << k;
    // The host's next call frees it: its id is the lowest free one again.
    const HeapCalls freed = heapCallsDuring([&] { engine.destroyRoom(-1); });
    EXPECT_GT(freed.frees, 0);
    EXPECT_EQ(engine.createSource(1), id);
}

TEST(SourceRetirement, SourcesMadeFilledAndDestroyedWhileNoBlockRunsAreFreedAtOnce) {
    // A host whose audio device stalls while it goes on preparing sources: more cycles than there are ids, and
    // neither the ids nor the memory run out. With a block in between, a sounding source retires as usual.
    RetirementEngine engine;
    const int sounding = soundingSource(engine, 0);
    std::vector<float> out, in(kFrame, 0.25f);
    for (size_t k = 0; k < 3; ++k) renderBlock(engine, {sounding}, out, k);
    constexpr int kCycles = TavonumaEngineImpl::SOURCE_ID_LIMIT + 1000;
    size_t heapAfterWarmUp = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const int id = engine.createSource(1);
        ASSERT_GE(id, 0) << "cycle " << cycle;
        engine.fillInputData(id, in.data(), kFrame, 1);
        if (cycle % 2 == 0) engine.updateSourceCount(id);
        engine.destroySource(id);
        ASSERT_EQ(engine.getSource(id), nullptr);
        if (cycle == 1000) heapAfterWarmUp = tolv::testing::heapInUse();
    }
    EXPECT_LE(tolv::testing::heapInUse(), heapAfterWarmUp + 64 * 1024) << "heap after the warm-up " << heapAfterWarmUp;
    // The sounding source is still there and still sounds; destroyed now, it retires and its id comes back only
    // once it is free.
    EXPECT_NE(engine.getSource(sounding), nullptr);
    engine.spendIds();
    engine.destroySource(sounding);
    EXPECT_NE(engine.createSource(1), sounding);
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(renderBlock(engine, {}, out, 3 + k), kNoHeapCalls);
    engine.destroyRoom(-1);
    EXPECT_EQ(engine.createSource(1), sounding);
}

}  // namespace
}  // namespace tavonuma
