// The block beside the setters: a block never waits for a property lock that a setter holds, a record set whole
// never reaches the block half written, and what was written under a held lock arrives in the first block that finds
// the lock free. A holder thread stands in for a setter thread preempted inside its setter: it takes an object's
// lock (the host side's lock()), writes through the record it holds, and keeps the lock until the block has
// returned, or for a generous while, so that a block that waits fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/occ_processor.h"
#include "Engine/property/listener_property.h"
#include "Engine/property/occluder_property.h"
#include "Engine/property/room_property.h"
#include "Engine/property/source_property.h"
#include "Engine/tavonuma_engine_impl.h"
#include "engine_api/general/material.h"
#include "engine_api/general/tavonuma_props.h"
#include "lock_holder.h"

namespace tavonuma {
namespace {

using tolv::testing::LockHolder;

constexpr uint32_t kRate = 8000;
constexpr uint32_t kFrame = 64;

// The product's chain, with the metas in view.
class MetaView : public TavonumaEngineImpl {
public:
    MetaView() : TavonumaEngineImpl(kRate, kFrame) { buildPath(); }
    const SourceMeta& sourceMeta(int id) const { return *sourceMetaPool_->find(id); }
    const RoomMeta& roomMeta(int id) const { return *roomMetaPool_->find(id); }
    const OccluderMeta& occluderMeta(int id) const { return *occMetaPool_->find(id); }
    const ListenerMeta& listenerMeta() const { return *lisMetaPool_->find(0); }
};

// A listener at the origin, a room around it, a source three metres ahead with occlusion on and the record's gain
// of -96 dB (silent), and a brick wall set aside fifty metres to the right.
struct LockScene {
    MetaView engine;
    int source = -1, room = -1, occluder = -1;
    std::vector<float> in = std::vector<float>(kFrame), out = std::vector<float>(2 * kFrame);
    float peak = 0.0f;  // of the last block's output

    LockScene() {
        engine.createListener();
        room = engine.createRoom();
        occluder = engine.createOccluder();
        source = engine.createSource(1);
        engine.getRoom(room)->setSize(10.0f, 4.0f, 10.0f);
        TavonumaProperty* wall = engine.getOccluder(occluder);
        wall->setPosition(50.0f, 0.0f, -1.5f);
        wall->setSize(3.0f, 3.0f, 0.2f);
        wall->setParam(8, 1.0f);  // box
        wall->setParam(0, static_cast<float>(BRICK));
        TavonumaProperty* s = engine.getSource(source);
        s->enableFeature(2);
        s->setPosition(0.0f, 0.0f, -3.0f);
    }
    void block() {
        for (uint32_t i = 0; i < kFrame; ++i) in[i] = 0.5f * std::sin(0.3f * static_cast<float>(i));
        engine.fillInputData(source, in.data(), kFrame, 1);
        engine.updateSourceCount(source);
        engine.getEngineOut(out.data(), static_cast<int>(kFrame));
        peak = 0.0f;
        for (float v : out) peak = std::max(peak, std::fabs(v));
    }
};

// Takes the lock of the property behind a handle and writes through the record it holds.
template <class Concrete, class Record, class Write>
std::unique_lock<std::mutex> holdAndWrite(TavonumaProperty* handle, Write write) {
    auto& property = dynamic_cast<Concrete&>(*handle);
    auto lock = property.lock();
    write(*static_cast<Record*>(property.getProp()));
    return lock;
}

struct LockCase {
    const char* object;
    TavonumaProperty* (*handle)(LockScene&);
    // Runs on the holder's thread.
    std::unique_lock<std::mutex> (*holdAndWrite)(TavonumaProperty*);
    // Whether the last block carried the value written.
    bool (*arrived)(const LockScene&);
};

const LockCase kLockCases[] = {
    {"source: gain -96 dB -> -6 dB, heard", [](LockScene& s) { return s.engine.getSource(s.source); },
     [](TavonumaProperty* h) {
         return holdAndWrite<SourceProperty, SourceProp>(h, [](SourceProp& p) { p.gain = -6.0f; });
     },
     [](const LockScene& s) { return s.engine.sourceMeta(s.source).getSourceGain() == -6.0f && s.peak > 1e-3f; }},
    {"listener: moved", [](LockScene& s) { return s.engine.getListener(0); },
     [](TavonumaProperty* h) {
         return holdAndWrite<ListenerProperty, ListenerProp>(h, [](ListenerProp& p) { p.pos[0] = 0.25f; });
     },
     [](const LockScene& s) { return s.engine.listenerMeta().getListenerPos()[0] == 0.25f; }},
    {"room: reverb level", [](LockScene& s) { return s.engine.getRoom(s.room); },
     [](TavonumaProperty* h) {
         return holdAndWrite<RoomProperty, RoomProp>(h, [](RoomProp& p) { p.reverbLevel = -9.5f; });
     },
     [](const LockScene& s) { return s.engine.roomMeta(s.room).getReverbLevel() == -9.5f; }},
    {"occluder: moved into the line of sight, the source occluded",
     [](LockScene& s) { return s.engine.getOccluder(s.occluder); },
     [](TavonumaProperty* h) {
         return holdAndWrite<OccluderProperty, OccluderProp>(h, [](OccluderProp& p) { p.pos[0] = 0.0f; });
     },
     [](const LockScene& s) {
         return s.engine.occluderMeta(s.occluder).getPos()[0] == 0.0f &&
                s.engine.sourceMeta(s.source).getAllOccEnable() == 1u &&
                s.engine.sourceMeta(s.source).getOccFxCR() > 0.0f;
     }},
};

TEST(PropertyLock, ABlockReturnsWhileAnObjectsLockIsHeldAndWhatWasWrittenUnderItArrivesInTheNextBlock) {
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(c.object);
        LockScene scene;
        for (int b = 0; b < 3; ++b) scene.block();
        ASSERT_FALSE(c.arrived(scene));
        TavonumaProperty* handle = c.handle(scene);
        ASSERT_NE(handle, nullptr);
        {
            LockHolder holder([&] { return c.holdAndWrite(handle); });
            scene.block();
            EXPECT_TRUE(holder.release()) << "the block waited for the lock";
        }
        EXPECT_FALSE(c.arrived(scene)) << "the block read the record while it was being written";
        scene.block();
        EXPECT_TRUE(c.arrived(scene)) << "what was written under the lock did not arrive in the next block";
    }
}

// ---- Whole records written flat out on two threads while blocks render.

// Every record written carries a marker v (a whole number from 1 upward) in several fields at once; a meta whose
// fields give different markers was copied from a record half written.
float f(int v) { return static_cast<float>(v); }

struct RecordCase {
    const char* object;
    TavonumaProperty* (*handle)(LockScene&);
    void (*write)(TavonumaProperty*, int v);
    // The marker of the record the last block's meta was copied from, or -1 when its fields disagree.
    int (*markerInMeta)(const LockScene&);
    // The marker of the record itself; read only while no setter runs.
    int (*markerInRecord)(TavonumaProperty*);
};

// Returns v when every value equals what the marker v gives it.
int agreed(int v, std::initializer_list<std::pair<float, float>> valueAndExpected) {
    for (const auto& [value, expected] : valueAndExpected)
        if (value != expected) return -1;
    return v;
}

const RecordCase kRecordCases[] = {
    {"source", [](LockScene& s) { return s.engine.getSource(s.source); },
     [](TavonumaProperty* h, int v) {
         SourceProp r;
         r.occlusionEnable = 1;
         r.gain = -f(v);
         r.minDistance = 0.5f * f(v);
         r.maxDistance = f(v) + 100.0f;
         r.srcPos[0] = f(v);
         r.srcPos[1] = 2.0f * f(v);
         r.srcPos[2] = -3.0f * f(v);
         h->setParam(-1, &r);
     },
     [](const LockScene& s) {
         const SourceMeta& m = s.engine.sourceMeta(s.source);
         const int v = static_cast<int>(-m.getSourceGain());
         return agreed(v, {{m.getSourceGain(), -f(v)},
                           {m.getMinDistance(), 0.5f * f(v)},
                           {m.getMaxDistance(), f(v) + 100.0f},
                           {m.getSourcePos()[0], f(v)},
                           {m.getSourcePos()[1], 2.0f * f(v)},
                           {m.getSourcePos()[2], -3.0f * f(v)}});
     },
     [](TavonumaProperty* h) { return static_cast<int>(-static_cast<const SourceProp*>(h->getProp())->gain); }},
    {"listener", [](LockScene& s) { return s.engine.getListener(0); },
     [](TavonumaProperty* h, int v) {
         ListenerProp r;
         r.gain = -f(v);
         r.pos[0] = 0.001f * f(v);
         r.pos[1] = 0.002f * f(v);
         r.pos[2] = -0.001f * f(v);
         h->setParam(-1, &r);
     },
     [](const LockScene& s) {
         const ListenerMeta& m = s.engine.listenerMeta();
         const int v = static_cast<int>(-m.getListenerGain());
         return agreed(v, {{m.getListenerGain(), -f(v)},
                           {m.getListenerPos()[0], 0.001f * f(v)},
                           {m.getListenerPos()[1], 0.002f * f(v)},
                           {m.getListenerPos()[2], -0.001f * f(v)}});
     },
     [](TavonumaProperty* h) { return static_cast<int>(-static_cast<const ListenerProp*>(h->getProp())->gain); }},
    {"room", [](LockScene& s) { return s.engine.getRoom(s.room); },
     [](TavonumaProperty* h, int v) {
         RoomProp r;
         r.gain = 1.0f / f(v);
         r.reflectionLevel = -f(v);
         r.reverbLevel = -2.0f * f(v);
         r.size[0] = r.size[2] = 10.0f + f(v);
         r.size[1] = 4.0f + f(v);
         h->setParam(-1, &r);
     },
     [](const LockScene& s) {
         const RoomMeta& m = s.engine.roomMeta(s.room);
         const int v = static_cast<int>(-m.getReflectionLevel());
         return agreed(v, {{m.getGain(), 1.0f / f(v)},
                           {m.getReflectionLevel(), -f(v)},
                           {m.getReverbLevel(), -2.0f * f(v)},
                           {m.getSize()[0], 10.0f + f(v)},
                           {m.getSize()[1], 4.0f + f(v)},
                           {m.getSize()[2], 10.0f + f(v)}});
     },
     [](TavonumaProperty* h) {
         return static_cast<int>(-static_cast<const RoomProp*>(h->getProp())->reflectionLevel);
     }},
    {"occluder", [](LockScene& s) { return s.engine.getOccluder(s.occluder); },
     [](TavonumaProperty* h, int v) {
         OccluderProp r;
         r.material = BRICK;
         r.type = 1;
         r.density = f(v);
         r.rhf = -f(v);
         r.pos[0] = 0.01f * f(v);
         r.pos[2] = -1.5f;
         r.size[0] = r.size[1] = 3.0f;
         r.size[2] = 0.001f * f(v);
         h->setParam(-1, &r);
     },
     [](const LockScene& s) {
         const OccluderMeta& m = s.engine.occluderMeta(s.occluder);
         const int v = static_cast<int>(m.getDensity());
         return agreed(v, {{m.getDensity(), f(v)},
                           {m.getRhf(), -f(v)},
                           {m.getPos()[0], 0.01f * f(v)},
                           {m.getSize()[2], 0.001f * f(v)}});
     },
     [](TavonumaProperty* h) { return static_cast<int>(static_cast<const OccluderProp*>(h->getProp())->density); }},
};

TEST(PropertyLock, RecordsSetWholeOnTwoThreadsReachEveryBlockWholeAndTheLastOneArrives) {
    constexpr int kBlocks = 2000;
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.object);
        LockScene scene;
        TavonumaProperty* handle = c.handle(scene);
        ASSERT_NE(handle, nullptr);
        c.write(handle, 1);
        scene.block();
        ASSERT_EQ(c.markerInMeta(scene), 1);

        // Each thread its own markers (odd, even), and the last one each wrote.
        std::atomic<bool> stop{false};
        std::atomic<int> last[2] = {0, 0};
        std::vector<std::thread> setters;
        for (int t = 0; t < 2; ++t) {
            setters.emplace_back([&, t] {
                for (int v = 2 + t; !stop.load(std::memory_order_relaxed); v = v >= 1000000 ? 2 + t : v + 2) {
                    c.write(handle, v);
                    last[t].store(v);
                }
            });
        }
        // The blocks start once both setters write; on a busy machine a thread may be slow to get going. They
        // go on past kBlocks until they have met the setters' writes, which a scheduler may hold back a while.
        while (last[0].load() == 0 || last[1].load() == 0) std::this_thread::yield();
        int torn = 0, markerChanges = 0, previous = 1;
        for (int b = 0; b < kBlocks || (markerChanges < 2 && b < 50 * kBlocks); ++b) {
            scene.block();
            const int marker = c.markerInMeta(scene);
            if (marker < 0) ++torn;
            if (marker != previous) ++markerChanges;
            previous = marker;
        }
        stop = true;
        for (auto& t : setters) t.join();
        EXPECT_EQ(torn, 0) << "blocks that saw a record half written";
        EXPECT_GT(markerChanges, 1) << "the blocks did not meet the setters' writes";

        // The record now holds the last record written, whichever thread wrote it.
        const int lastWritten = c.markerInRecord(handle);
        EXPECT_TRUE(lastWritten == last[0].load() || lastWritten == last[1].load());
        scene.block();
        EXPECT_EQ(c.markerInMeta(scene), lastWritten);
    }
}

// ---- The occlusion processor's reads and write-backs, over registries as the engine hands them over.

// Listener at the origin; sources ten metres ahead; each occluder a box halfway, covering the line of sight.
struct OcclusionScene {
    Properties sources, rooms, occluders, listeners;
    void* registries[4] = {&sources, &rooms, &occluders, &listeners};

    OcclusionScene() { listeners.emplace(0, std::make_unique<ListenerProperty>(0)); }
    ListenerProperty& listener() { return static_cast<ListenerProperty&>(*listeners.at(0)); }
    SourceProperty& addSource(int id, uint32_t occType) {
        auto property = std::make_unique<SourceProperty>(id);
        property->enableFeature(2);
        property->setParam(1, static_cast<float>(occType));
        property->setPosition(0.0f, 0.0f, 10.0f);
        auto& ref = *property;
        sources.emplace(id, std::move(property));
        return ref;
    }
    OccluderProperty& addOccluder(int id) {
        auto property = std::make_unique<OccluderProperty>(id);
        property->setPosition(0.0f, 0.0f, 5.0f);
        property->setSize(4.0f, 4.0f, 0.5f);
        property->setParam(8, 1.0f);
        property->setParam(0, static_cast<float>(CONCRETE));
        property->setParam(3, 2.0f);  // densest: the broadband gain of the covered path is below 1
        auto& ref = *property;
        occluders.emplace(id, std::move(property));
        return ref;
    }
    SourceProp result(int id) const { return static_cast<const SourceProperty&>(*sources.at(id)).snapshot(); }
};

// Holds the lock of `property` on another thread while `work` runs; true when `work` returned while it was held.
template <class Property, class Record, class Write, class Work>
bool whileHeld(Property& property, Write write, Work work) {
    LockHolder holder([&] {
        auto lock = property.lock();
        write(*static_cast<Record*>(property.getProp()));
        return lock;
    });
    work();
    return holder.release();
}

TEST(PropertyLock, OcclusionGoesOnWithTheLastReadListenerAndOccluderWhileTheirLocksAreHeld) {
    // Listener moved, or occluder moved, out of the line of sight under its held lock: the block that finds the
    // lock held measures with what it read before (still covered), the next one with what was written.
    struct Case {
        const char* object;
        bool listener;
    };
    for (const Case c : {Case{"listener", true}, Case{"occluder", false}}) {
        SCOPED_TRACE(c.object);
        OcclusionScene scene;
        scene.addSource(0, 0);
        OccluderProperty& wall = scene.addOccluder(1);
        OccProcessor processor;
        processor.process(scene.registries);
        ASSERT_EQ(scene.result(0).allOccEnable_, 1u);
        ASSERT_GT(scene.result(0).occFxCR_, 0.0f);
        const float covered = scene.result(0).occFxCR_;

        const auto run = [&] { processor.process(scene.registries); };
        const bool returned = c.listener ? whileHeld<ListenerProperty, ListenerProp>(
                                               scene.listener(), [](ListenerProp& p) { p.pos[0] = 30.0f; }, run)
                                         : whileHeld<OccluderProperty, OccluderProp>(
                                               wall, [](OccluderProp& p) { p.pos[0] = 30.0f; }, run);
        EXPECT_TRUE(returned) << "the block waited for the lock";
        EXPECT_EQ(scene.result(0).allOccEnable_, 1u);
        EXPECT_EQ(scene.result(0).occFxCR_, covered);

        processor.process(scene.registries);
        EXPECT_EQ(scene.result(0).allOccEnable_, 0u);
        EXPECT_EQ(scene.result(0).occFxCR_, 0.0f);
    }
}

TEST(PropertyLock, ASourceWhoseLockIsHeldKeepsItsOcclusionAndIsMeasuredAnewInTheNextBlock) {
    OcclusionScene scene;
    SourceProperty& source = scene.addSource(0, 0);
    scene.addOccluder(1);
    OccProcessor processor;
    processor.process(scene.registries);
    ASSERT_EQ(scene.result(0).allOccEnable_, 1u);
    const SourceProp before = scene.result(0);

    // Moved beside the wall under the held lock.
    const bool returned = whileHeld<SourceProperty, SourceProp>(
        source, [](SourceProp& p) { p.srcPos[0] = 30.0f; }, [&] { processor.process(scene.registries); });
    EXPECT_TRUE(returned) << "the block waited for the lock";
    EXPECT_EQ(scene.result(0).allOccEnable_, 1u);
    EXPECT_EQ(scene.result(0).occFxCR_, before.occFxCR_);
    EXPECT_EQ(scene.result(0).occFxGain_[0], before.occFxGain_[0]);

    processor.process(scene.registries);
    EXPECT_EQ(scene.result(0).allOccEnable_, 0u);
    EXPECT_EQ(scene.result(0).occFxCR_, 0.0f);
}

TEST(PropertyLock, AnOccluderFirstFoundLockedTakesPartFromTheFirstBlockThatReadsIt) {
    OcclusionScene scene;
    scene.addSource(0, 0);
    OccProcessor processor;
    processor.process(scene.registries);
    ASSERT_EQ(scene.result(0).allOccEnable_, 0u);

    OccluderProperty& wall = scene.addOccluder(1);
    processor.prepareOccluders(1);
    const bool returned = whileHeld<OccluderProperty, OccluderProp>(
        wall, [](OccluderProp&) {}, [&] { processor.process(scene.registries); });
    EXPECT_TRUE(returned) << "the block waited for the lock";
    EXPECT_EQ(scene.result(0).allOccEnable_, 0u);

    processor.process(scene.registries);
    EXPECT_EQ(scene.result(0).allOccEnable_, 1u);
}

// A processor that, once asked, has a setter take a source's lock while the block measures, after the source was
// read and before its result is written back; the lock is let go once the block has returned.
class LockedBeforeWriteBack : public OccProcessor {
public:
    SourceProperty* lockOnMeasure = nullptr;
    mutable std::unique_ptr<LockHolder> holder;

    // True when the block returned while the lock was held.
    bool releaseLock() {
        const bool returned = holder && holder->release();
        holder.reset();
        return returned;
    }

protected:
    float measureCoverage(const tolv::util::geo::Vector3& srcPos, const tolv::util::geo::Vector3& lisPos,
                          const OccluderProp& occ, const tolv::util::geo::BoxShape* box) const override {
        if (lockOnMeasure != nullptr && !holder) {
            SourceProperty* source = lockOnMeasure;
            holder = std::make_unique<LockHolder>([source] { return source->lock(); });
        }
        return OccProcessor::measureCoverage(srcPos, lisPos, occ, box);
    }
};

TEST(PropertyLock, AnOcclusionResultThatCouldNotBeWrittenBackArrivesInTheNextBlock) {
    // The frequency-free kind keeps its last cover ratio once nothing is measured: the ratio of the block whose
    // write-back found the lock held is that last ratio, not the older one still in the record.
    OcclusionScene scene;
    SourceProperty& source = scene.addSource(0, 1);
    OccluderProperty& wall = scene.addOccluder(1);
    wall.setPosition(30.0f, 0.0f, 5.0f);  // beside the line of sight
    LockedBeforeWriteBack processor;
    processor.prepareSource(0, 1);
    processor.prepareOccluders(1);
    processor.process(scene.registries);
    ASSERT_EQ(scene.result(0).occFxCR_, 0.0f);
    ASSERT_EQ(scene.result(0).allOccEnable_, 1u);

    // Into the line of sight: measured again, and its result finds the source's lock held.
    wall.setPosition(0.0f, 0.0f, 5.0f);
    processor.lockOnMeasure = &source;
    processor.process(scene.registries);
    EXPECT_TRUE(processor.releaseLock()) << "the block waited for the lock";
    processor.lockOnMeasure = nullptr;
    EXPECT_EQ(scene.result(0).occFxCR_, 0.0f);  // the record keeps its previous result for now
    EXPECT_EQ(scene.result(0).occFxGain_[0], 1.0f);

    // The next block stores what the wall does.
    processor.process(scene.registries);
    const SourceProp covered = scene.result(0);
    EXPECT_GT(covered.occFxCR_, 0.0f);
    EXPECT_LT(covered.occFxGain_[0], 1.0f);
}

TEST(PropertyLock, TheRatioOfAResultThatCouldNotBeWrittenBackIsTheOneKeptOnceNothingIsMeasured) {
    // The frequency-free kind keeps its last cover ratio once no occluder is measured: the last one is that of the
    // block whose write-back found the lock held, not the older one still in the record.
    OcclusionScene scene;
    SourceProperty& source = scene.addSource(0, 1);
    OccluderProperty& wall = scene.addOccluder(1);
    wall.setPosition(30.0f, 0.0f, 5.0f);
    LockedBeforeWriteBack processor;
    processor.prepareSource(0, 1);
    processor.prepareOccluders(1);
    processor.process(scene.registries);
    ASSERT_EQ(scene.result(0).occFxCR_, 0.0f);

    wall.setPosition(0.0f, 0.0f, 5.0f);
    processor.lockOnMeasure = &source;
    processor.process(scene.registries);
    EXPECT_TRUE(processor.releaseLock()) << "the block waited for the lock";
    processor.lockOnMeasure = nullptr;

    // The wall goes before any block could store its ratio.
    scene.occluders.clear();
    processor.forgetOccluder(1);
    processor.process(scene.registries);
    EXPECT_EQ(scene.result(0).occFxGain_[0], 1.0f);
    EXPECT_EQ(scene.result(0).allOccEnable_, 0u);
    EXPECT_GT(scene.result(0).occFxCR_, 0.0f);
}

}  // namespace
}  // namespace tavonuma
