// The hand-over of the property records to the audio side beside setter threads: a block never waits for a setter,
// a write that returned before a block began is heard in it however hard other threads write (also while a setter
// is held inside its setter, holding the object's lock), a record set whole reaches the block whole, the last value
// written arrives, each feature switch is reported once, and the engine's own occlusion results reach every block
// and the host's record. Every value written differs from the record's default, so that a meta put back to its
// defaults can never pass for one that took a record over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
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
#include "race_rounds.h"
#include "race_watch.h"
#include "round_marks.h"
#include "write_tickets.h"

namespace tavonuma {
namespace {

using tolv::testing::LockHolder;
using tolv::testing::WriteTickets;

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
struct HandOverScene {
    MetaView engine;
    int source = -1, room = -1, occluder = -1;
    std::vector<float> in = std::vector<float>(kFrame), out = std::vector<float>(2 * kFrame);
    float peak = 0.0f;  // of the last block's output

    HandOverScene() {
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
    TavonumaProperty* sourceHandle() { return engine.getSource(source); }
    const SourceMeta& sourceMeta() const { return engine.sourceMeta(source); }
    void block() {
        for (uint32_t i = 0; i < kFrame; ++i) in[i] = 0.5f * std::sin(0.3f * static_cast<float>(i));
        engine.fillInputData(source, in.data(), kFrame, 1);
        engine.updateSourceCount(source);
        engine.getEngineOut(out.data(), static_cast<int>(kFrame));
        peak = 0.0f;
        for (float v : out) peak = std::max(peak, std::fabs(v));
    }
};

// Runs `write(thread, n)` for n = 1, 2, ... on two threads without pause until stopped, each thread noting in
// `tickets` every write that returned; and runs the blocks beside them, under the race's ceiling, each block judged
// by the write it heard.
class TwoSetters {
public:
    template <class Write>
    TwoSetters(const tolv::testing::RaceDeadline& deadline, WriteTickets& tickets, Write write)
        : tickets_(tickets), deadline_(deadline) {
        for (int t = 0; t < WriteTickets::kThreads; ++t) {
            threads_.start([&tickets, write, t](uint64_t round) {
                const auto n = static_cast<uint32_t>(round + 1);
                write(t, n);
                tickets.returned(t, n);
            });
        }
        // On a busy machine a thread may be slow to get going: the blocks start once both write.
        watch_.emplace(threads_);
        threads_.waitUntilAllRan(deadline_);
    }
    void stop() { threads_.stop(); }

    // Runs `block(b)` for b = 0, 1, ..., each followed by `heard()`, the write the block heard (empty when it heard
    // none), until at least `blocks` blocks ran, each thread's writes were heard anew in a sixth of that many (how
    // many blocks that takes is up to the scheduler) and `more()` holds, or the ceiling passed. A block that heard
    // no write, or one older than the last its thread had returned before the block began, missed a write: the race
    // ends at the first. True when enough ran (or a block missed a write).
    template <class Block, class Heard, class More>
    bool race(int blocks, Block block, Heard heard, More more) {
        int b = 0;
        blocks_ = blocks;
        return watch_->race(
            deadline_,
            [&] {
                return missed_ > 0 ||
                       (b >= blocks && heardAnew(0) >= blocks / 6 && heardAnew(1) >= blocks / 6 && more());
            },
            [&] {
                const WriteTickets::Returned before = tickets_.before();
                block(b);
                const WriteTickets::Returned after = tickets_.before();
                const std::optional<WriteTickets::Write> write = heard();
                if (!write || !WriteTickets::upToDate(*write, before, after)) {
                    if (missed_++ == 0) {
                        firstMissed_ = "block " + std::to_string(b) + " heard " +
                                       (write ? "write " + std::to_string(write->n) + " of thread " +
                                                    std::to_string(write->thread)
                                              : std::string("no write")) +
                                       " after writes " + std::to_string(before.n[0]) + " and " +
                                       std::to_string(before.n[1]) + " had returned";
                    }
                } else if (write->n != last_[write->thread]) {
                    last_[write->thread] = write->n;
                    ++heardAnew_[write->thread];
                }
                ran_ = ++b;
            });
    }
    template <class Block, class Heard>
    bool race(int blocks, Block block, Heard heard) {
        return race(blocks, block, heard, [] { return true; });
    }
    // Blocks that missed a write that had returned before they began, and what the first of them heard.
    int missed() const { return missed_; }
    const std::string& firstMissed() const { return firstMissed_; }

    // The verdict on a race that fell short; `moreShort[t]`: whether thread t's part of `more()` fell short.
    tolv::testing::Shortfall shortfall(std::array<bool, 2> moreShort = {}) const {
        return watch_->shortfall(
            {heardAnew(0) < blocks_ / 6 || moreShort[0], heardAnew(1) < blocks_ / 6 || moreShort[1]}, ran_ < blocks_,
            "after " + std::to_string(ran_) + " blocks the setters' writes were heard anew in " +
                std::to_string(heardAnew(0)) + " and " + std::to_string(heardAnew(1)) + " of them, not " +
                std::to_string(blocks_ / 6));
    }

private:
    int heardAnew(int t) const { return heardAnew_[t]; }

    WriteTickets& tickets_;
    const tolv::testing::RaceDeadline& deadline_;
    int blocks_ = 0, ran_ = 0, missed_ = 0;
    std::string firstMissed_;
    int heardAnew_[WriteTickets::kThreads] = {};
    uint32_t last_[WriteTickets::kThreads] = {};
    std::optional<tolv::testing::RaceWatch> watch_;
    tolv::testing::RacingThreads threads_;  // last: stopped before the rest goes
};

TEST(RecordHandOver, AWriteThatReturnedBeforeABlockBeganIsHeardInItWhileTwoSettersWriteAGainWithoutPause) {
    constexpr int kBlocks = 3000;
    HandOverScene scene;
    TavonumaProperty* source = scene.sourceHandle();
    WriteTickets tickets;
    source->setParam(3, WriteTickets::value(0, 0));
    scene.block();
    ASSERT_EQ(scene.sourceMeta().getSourceGain(), WriteTickets::value(0, 0));

    const tolv::testing::RaceDeadline deadline;
    TwoSetters setters(deadline, tickets,
                       [source](int t, uint32_t n) { source->setParam(3, WriteTickets::value(t, n)); });
    const bool enough = setters.race(
        kBlocks, [&](int) { scene.block(); },
        [&] { return WriteTickets::ofValue(scene.sourceMeta().getSourceGain()); });
    setters.stop();
    EXPECT_EQ(setters.missed(), 0) << "blocks that missed a write returned before they began: "
                                   << setters.firstMissed();

    // The last value written is heard.
    const float last = static_cast<const SourceProp*>(source->getProp())->gain;
    scene.block();
    EXPECT_EQ(scene.sourceMeta().getSourceGain(), last);
    if (!enough) {
        const tolv::testing::Shortfall verdict = setters.shortfall();
        ASSERT_TRUE(verdict.excused) << verdict.why;
        GTEST_SKIP() << verdict.why;
    }
}

// ---- One thread writing: every write heard in the block that follows it.

struct SingleWriteCase {
    const char* object;
    TavonumaProperty* (*handle)(HandOverScene&);
    // Writes value i (0 to 99) of the case, each different from the others and from the object's default.
    void (*write)(TavonumaProperty*, int i);
    // The value the last block took over, to compare with what write(i) wrote.
    float (*heard)(const HandOverScene&);
    float (*value)(int i);
};

const SingleWriteCase kSingleWriteCases[] = {
    {"source: gain", [](HandOverScene& s) { return s.sourceHandle(); },
     [](TavonumaProperty* h, int i) { h->setParam(3, -1.0f - 0.25f * static_cast<float>(i)); },
     [](const HandOverScene& s) { return s.sourceMeta().getSourceGain(); },
     [](int i) { return -1.0f - 0.25f * static_cast<float>(i); }},
    {"listener: gain", [](HandOverScene& s) { return s.engine.getListener(0); },
     [](TavonumaProperty* h, int i) { h->setParam(0, -0.5f - 0.125f * static_cast<float>(i)); },
     [](const HandOverScene& s) { return s.engine.listenerMeta().getListenerGain(); },
     [](int i) { return -0.5f - 0.125f * static_cast<float>(i); }},
    {"room: reverb level", [](HandOverScene& s) { return s.engine.getRoom(s.room); },
     [](TavonumaProperty* h, int i) { h->setParam(17, -2.0f - 0.25f * static_cast<float>(i)); },
     [](const HandOverScene& s) { return s.engine.roomMeta(s.room).getReverbLevel(); },
     [](int i) { return -2.0f - 0.25f * static_cast<float>(i); }},
    {"occluder: moved", [](HandOverScene& s) { return s.engine.getOccluder(s.occluder); },
     [](TavonumaProperty* h, int i) { h->setPosition(51.0f + static_cast<float>(i), 0.0f, -1.5f); },
     [](const HandOverScene& s) { return s.engine.occluderMeta(s.occluder).getPos()[0]; },
     [](int i) { return 51.0f + static_cast<float>(i); }},
};

TEST(RecordHandOver, EveryOneOfAHundredWritesOnOneThreadIsHeardInTheNextBlock) {
    // Without a second thread to cover for it, a write that never reached the audio side shows at once.
    for (const SingleWriteCase& c : kSingleWriteCases) {
        SCOPED_TRACE(c.object);
        HandOverScene scene;
        TavonumaProperty* handle = c.handle(scene);
        ASSERT_NE(handle, nullptr);
        int missed = 0, firstMissed = -1;
        for (int i = 0; i < 100; ++i) {
            c.write(handle, i);
            scene.block();
            if (c.heard(scene) != c.value(i) && missed++ == 0) firstMissed = i;
        }
        EXPECT_EQ(missed, 0) << "writes not heard in the block after them, the first: " << firstMissed;
    }
}

// ---- A setter held inside its setter: the object's lock taken, a value written into the host's record and not
// yet handed over, for as long as the block runs.

struct HeldCase {
    const char* object;
    TavonumaProperty* (*handle)(HandOverScene&);
    // Writes the object's values of stage 1 or 2 through its setters.
    void (*write)(TavonumaProperty*, int stage);
    // Holds the object's lock on another thread, the values of stage 3 written into its record.
    std::unique_ptr<LockHolder> (*holdWritingStage3)(TavonumaProperty*);
    // Whether the last block carried the values of `stage` (1, 2 or 3).
    bool (*heard)(const HandOverScene&, int stage);
};

template <class Concrete, class Record, class Write>
std::unique_ptr<LockHolder> holdWriting(TavonumaProperty* handle, Write write) {
    auto* property = &dynamic_cast<Concrete&>(*handle);
    return std::make_unique<LockHolder>([property, write] {
        auto edit = property->edit();
        write(edit.record());
        return edit;
    });
}

// Per stage, values none of which is the record's default.
constexpr float kSourceGain[4] = {0.0f, -20.0f, -6.0f, -40.0f};
constexpr float kListenerX[4] = {0.0f, 0.5f, 0.25f, 0.75f};
constexpr float kListenerGain[4] = {0.0f, -1.0f, -2.0f, -3.0f};
constexpr float kReverbLevel[4] = {0.0f, -4.0f, -9.5f, -12.0f};
constexpr float kWallX[4] = {0.0f, 50.0f, 0.5f, -50.0f};  // aside, across the line of sight, aside

const HeldCase kHeldCases[] = {
    {"source: gain", [](HandOverScene& s) { return s.sourceHandle(); },
     [](TavonumaProperty* h, int stage) { h->setParam(3, kSourceGain[stage]); },
     [](TavonumaProperty* h) {
         return holdWriting<SourceProperty, SourceProp>(h, [](SourceProp& p) { p.gain = kSourceGain[3]; });
     },
     [](const HandOverScene& s, int stage) {
         // -6 dB is heard; -20 dB and -40 dB barely.
         return s.sourceMeta().getSourceGain() == kSourceGain[stage] && (stage != 2 || s.peak > 1e-3f);
     }},
    {"listener: moved, gain", [](HandOverScene& s) { return s.engine.getListener(0); },
     [](TavonumaProperty* h, int stage) {
         h->setPosition(kListenerX[stage], 0.0f, 0.0f);
         h->setParam(0, kListenerGain[stage]);
     },
     [](TavonumaProperty* h) {
         return holdWriting<ListenerProperty, ListenerProp>(h, [](ListenerProp& p) {
             p.pos[0] = kListenerX[3];
             p.gain = kListenerGain[3];
         });
     },
     [](const HandOverScene& s, int stage) {
         const ListenerMeta& m = s.engine.listenerMeta();
         return m.getListenerPos()[0] == kListenerX[stage] && m.getListenerGain() == kListenerGain[stage];
     }},
    {"room: reverb level", [](HandOverScene& s) { return s.engine.getRoom(s.room); },
     [](TavonumaProperty* h, int stage) { h->setParam(17, kReverbLevel[stage]); },
     [](TavonumaProperty* h) {
         return holdWriting<RoomProperty, RoomProp>(h, [](RoomProp& p) { p.reverbLevel = kReverbLevel[3]; });
     },
     [](const HandOverScene& s, int stage) {
         const RoomMeta& m = s.engine.roomMeta(s.room);
         return m.getReverbLevel() == kReverbLevel[stage] && m.getSize()[0] == 10.0f;
     }},
    {"occluder: moved across the line of sight, the source occluded only then",
     [](HandOverScene& s) { return s.engine.getOccluder(s.occluder); },
     [](TavonumaProperty* h, int stage) { h->setPosition(kWallX[stage], 0.0f, -1.5f); },
     [](TavonumaProperty* h) {
         return holdWriting<OccluderProperty, OccluderProp>(h, [](OccluderProp& p) { p.pos[0] = kWallX[3]; });
     },
     [](const HandOverScene& s, int stage) {
         const OccluderMeta& m = s.engine.occluderMeta(s.occluder);
         const bool occluded = s.sourceMeta().getAllOccEnable() == 1u && s.sourceMeta().getOccFxCR() > 0.0f;
         return m.getPos()[0] == kWallX[stage] && m.getSize()[0] == 3.0f && m.getMaterial() == BRICK &&
                occluded == (stage == 2);
     }},
};

TEST(RecordHandOver, WhileASetterIsHeldInsideItsSetterTheBlockReturnsWithEveryWriteThatHadReturned) {
    for (const HeldCase& c : kHeldCases) {
        SCOPED_TRACE(c.object);
        HandOverScene scene;
        TavonumaProperty* handle = c.handle(scene);
        ASSERT_NE(handle, nullptr);
        c.write(handle, 1);
        scene.block();
        ASSERT_TRUE(c.heard(scene, 1));

        c.write(handle, 2);
        {
            const auto holder = c.holdWritingStage3(handle);
            scene.block();
            EXPECT_TRUE(holder->release()) << "the block waited for the setter";
        }
        EXPECT_TRUE(c.heard(scene, 2)) << "the block missed a write that had returned";
        scene.block();
        EXPECT_TRUE(c.heard(scene, 3)) << "what the held setter wrote did not arrive in the next block";
    }
}

// ---- Whole records written on two threads without pause while blocks render.

// Every record written carries a marker v (a whole number from 1 upward) in several fields at once, none of them
// at its default for any v; a meta whose fields give different markers, or a marker below 1, was copied from a
// record half written or was put back to its defaults.
float f(int v) { return static_cast<float>(v); }

struct RecordCase {
    const char* object;
    TavonumaProperty* (*handle)(HandOverScene&);
    void (*write)(TavonumaProperty*, int v);
    // The marker of the record the last block's meta was copied from, or -1 when its fields disagree.
    int (*markerInMeta)(const HandOverScene&);
    // The marker of the host's record; read only while no setter runs.
    int (*markerInRecord)(TavonumaProperty*);
};

// Returns v when v is a marker and every value equals what v gives it.
int agreed(int v, std::initializer_list<std::pair<float, float>> valueAndExpected) {
    if (v < 1) return -1;
    for (const auto& [value, expected] : valueAndExpected)
        if (value != expected) return -1;
    return v;
}

const RecordCase kRecordCases[] = {
    {"source", [](HandOverScene& s) { return s.sourceHandle(); },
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
     [](const HandOverScene& s) {
         const SourceMeta& m = s.sourceMeta();
         const int v = static_cast<int>(-m.getSourceGain());
         return agreed(v, {{m.getSourceGain(), -f(v)},
                           {m.getMinDistance(), 0.5f * f(v)},
                           {m.getMaxDistance(), f(v) + 100.0f},
                           {m.getSourcePos()[0], f(v)},
                           {m.getSourcePos()[1], 2.0f * f(v)},
                           {m.getSourcePos()[2], -3.0f * f(v)}});
     },
     [](TavonumaProperty* h) { return static_cast<int>(-static_cast<const SourceProp*>(h->getProp())->gain); }},
    {"listener", [](HandOverScene& s) { return s.engine.getListener(0); },
     [](TavonumaProperty* h, int v) {
         ListenerProp r;
         r.gain = -f(v);
         r.pos[0] = 0.001f * f(v);
         r.pos[1] = 0.002f * f(v);
         r.pos[2] = -0.001f * f(v);
         r.watermarkString = "T" + std::to_string(v);
         h->setParam(-1, &r);
     },
     [](const HandOverScene& s) {
         const ListenerMeta& m = s.engine.listenerMeta();
         const int v = static_cast<int>(-m.getListenerGain());
         if (m.getWatermarkString() != "T" + std::to_string(v)) return -1;
         return agreed(v, {{m.getListenerGain(), -f(v)},
                           {m.getListenerPos()[0], 0.001f * f(v)},
                           {m.getListenerPos()[1], 0.002f * f(v)},
                           {m.getListenerPos()[2], -0.001f * f(v)}});
     },
     [](TavonumaProperty* h) { return static_cast<int>(-static_cast<const ListenerProp*>(h->getProp())->gain); }},
    {"room", [](HandOverScene& s) { return s.engine.getRoom(s.room); },
     [](TavonumaProperty* h, int v) {
         RoomProp r;
         r.gain = 1.0f + 1.0f / f(v);
         r.reflectionLevel = -f(v);
         r.reverbLevel = -2.0f * f(v);
         r.size[0] = r.size[2] = 10.0f + f(v);
         r.size[1] = 4.0f + f(v);
         h->setParam(-1, &r);
     },
     [](const HandOverScene& s) {
         const RoomMeta& m = s.engine.roomMeta(s.room);
         const int v = static_cast<int>(-m.getReflectionLevel());
         return agreed(v, {{m.getGain(), 1.0f + 1.0f / f(v)},
                           {m.getReflectionLevel(), -f(v)},
                           {m.getReverbLevel(), -2.0f * f(v)},
                           {m.getSize()[0], 10.0f + f(v)},
                           {m.getSize()[1], 4.0f + f(v)},
                           {m.getSize()[2], 10.0f + f(v)}});
     },
     [](TavonumaProperty* h) {
         return static_cast<int>(-static_cast<const RoomProp*>(h->getProp())->reflectionLevel);
     }},
    {"occluder", [](HandOverScene& s) { return s.engine.getOccluder(s.occluder); },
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
     [](const HandOverScene& s) {
         const OccluderMeta& m = s.engine.occluderMeta(s.occluder);
         const int v = static_cast<int>(m.getDensity());
         if (m.getMaterial() != BRICK || m.getOccluderType() != 1u) return -1;
         return agreed(v, {{m.getDensity(), f(v)},
                           {m.getRhf(), -f(v)},
                           {m.getPos()[0], 0.01f * f(v)},
                           {m.getPos()[2], -1.5f},
                           {m.getSize()[0], 3.0f},
                           {m.getSize()[2], 0.001f * f(v)}});
     },
     [](TavonumaProperty* h) { return static_cast<int>(static_cast<const OccluderProp*>(h->getProp())->density); }},
};

TEST(RecordHandOver, RecordsSetWholeOnTwoThreadsReachEveryBlockWholeAndTheLastOneArrives) {
    // Each case races on its own, until whole records of both threads were seen changing in its blocks.
    constexpr int kBlocks = 2000;
    std::string skipped;
    for (const RecordCase& c : kRecordCases) {
        SCOPED_TRACE(c.object);
        HandOverScene scene;
        TavonumaProperty* handle = c.handle(scene);
        ASSERT_NE(handle, nullptr);
        c.write(handle, 1);
        scene.block();
        ASSERT_EQ(c.markerInMeta(scene), 1);

        // Each write's marker is 2 + its code (even for one thread, odd for the other).
        WriteTickets tickets;
        const tolv::testing::RaceDeadline deadline(tolv::testing::kRaceCeiling / std::size(kRecordCases));
        TwoSetters setters(deadline, tickets, [&c, handle](int t, uint32_t n) {
            c.write(handle, 2 + static_cast<int>(WriteTickets::code(t, n)));
        });
        int torn = 0;
        const bool enough = setters.race(
            kBlocks, [&](int) { scene.block(); },
            [&] {
                const int marker = c.markerInMeta(scene);
                if (marker < 0) ++torn;
                return WriteTickets::ofCode(marker - 2);
            });
        setters.stop();
        EXPECT_EQ(torn, 0) << "blocks that saw a record half written, or none";
        EXPECT_EQ(setters.missed(), 0) << "blocks that missed a record set before they began: "
                                       << setters.firstMissed();

        // The record now holds the last record written, whichever thread wrote it, and the next block hears it.
        const int lastWritten = c.markerInRecord(handle);
        if (enough) {
            EXPECT_GE(lastWritten, 2);
        }
        scene.block();
        EXPECT_EQ(c.markerInMeta(scene), lastWritten);
        if (!enough) {
            const tolv::testing::Shortfall verdict = setters.shortfall();
            EXPECT_TRUE(verdict.excused) << verdict.why;
            if (verdict.excused) skipped += std::string(skipped.empty() ? "" : "; ") + c.object + ": " + verdict.why;
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// ---- What the audio side derives from the records.

TEST(RecordHandOver, AFeatureSwitchIsReportedAsChangedInTheOneBlockThatTakesItOverWhileASetterWritesWithoutPause) {
    // Every third block the decay is switched; each switch must read as a change in the next block and in no other.
    constexpr int kBlocks = 1500;
    HandOverScene scene;
    TavonumaProperty* source = scene.sourceHandle();
    source->disableFeature(3);
    scene.block();
    ASSERT_FALSE(scene.sourceMeta().getCurrentState(SOUND_DECAY_ENABLE));

    WriteTickets tickets;
    const tolv::testing::RaceDeadline deadline;
    TwoSetters setters(deadline, tickets,
                       [source](int t, uint32_t n) { source->setParam(3, WriteTickets::value(t, n)); });
    int wrong = 0, firstWrong = -1;
    bool on = false;
    const bool enough = setters.race(
        kBlocks,
        [&](int b) {
            const bool switching = b % 3 == 0;
            if (switching) {
                on = !on;
                if (on)
                    source->enableFeature(3);
                else
                    source->disableFeature(3);
            }
            scene.block();
            const SourceMeta& m = scene.sourceMeta();
            if (m.isStateChanged(SOUND_DECAY_ENABLE) != switching || m.getCurrentState(SOUND_DECAY_ENABLE) != on) {
                if (wrong++ == 0) firstWrong = b;
            }
        },
        [&] { return WriteTickets::ofValue(scene.sourceMeta().getSourceGain()); });
    setters.stop();
    EXPECT_EQ(wrong, 0) << "blocks that reported a switch late, twice or not at all, the first: " << firstWrong;
    EXPECT_EQ(setters.missed(), 0) << "blocks that missed a gain written before they began: "
                                   << setters.firstMissed();
    if (!enough) {
        const tolv::testing::Shortfall verdict = setters.shortfall();
        ASSERT_TRUE(verdict.excused) << verdict.why;
        GTEST_SKIP() << verdict.why;
    }
}

TEST(RecordHandOver, OcclusionResultsReachEveryBlockAndTheHostsRecordWhileSettersWriteTheSource) {
    // The wall across the line of sight; two threads write the source's gain without pause, one of them reading the
    // host's record between writes. Every 50 blocks the test thread moves the source out of the wall's shadow or
    // back: the block that follows is measured at the new place, and the block's results are those the host reads.
    // The race goes on until the host had read the results change kHostChanges times.
    constexpr int kBlocks = 1500;
    constexpr int kHostChanges = 6;
    HandOverScene scene;
    TavonumaProperty* handle = scene.sourceHandle();
    auto& source = dynamic_cast<SourceProperty&>(*handle);
    scene.engine.getOccluder(scene.occluder)->setPosition(0.0f, 0.0f, -1.5f);
    scene.block();
    ASSERT_EQ(scene.sourceMeta().getAllOccEnable(), 1u);
    const float covered = scene.sourceMeta().getOccFxCR();
    ASSERT_GT(covered, 0.0f);

    std::atomic<int> badRecords{0}, hostChanges{0};
    uint32_t hostLast = 1;  // the switch the host read last; only thread 1 reads it
    WriteTickets tickets;
    const tolv::testing::RaceDeadline deadline;
    TwoSetters setters(deadline, tickets, [&](int t, uint32_t n) {
        handle->setParam(3, WriteTickets::value(t, n));
        if (t == 1) {
            const SourceProp r = source.snapshot();
            const bool valid = r.allOccEnable_ <= 1u && r.occFxCR_ >= 0.0f && r.occFxCR_ <= 1.0f &&
                               allFinite(r.occFxGain_) && allFinite(r.occFxFreq_) && allFinite(r.occFxQ_);
            if (!valid) badRecords.fetch_add(1);
            if (r.allOccEnable_ != hostLast) {
                hostLast = r.allOccEnable_;
                hostChanges.fetch_add(1);
            }
        }
    });
    int wrong = 0, firstWrong = -1;
    bool shadowed = true;
    const bool enough = setters.race(
        kBlocks,
        [&](int b) {
            if (b % 50 == 49) {
                shadowed = !shadowed;
                handle->setPosition(shadowed ? 0.0f : 20.0f, 0.0f, -3.0f);
            }
            scene.block();
            const SourceMeta& m = scene.sourceMeta();
            const bool expected = shadowed ? m.getAllOccEnable() == 1u && m.getOccFxCR() == covered
                                           : m.getAllOccEnable() == 0u && m.getOccFxCR() == 0.0f;
            if (!expected && wrong++ == 0) firstWrong = b;
        },
        [&] { return WriteTickets::ofValue(scene.sourceMeta().getSourceGain()); },
        [&] { return hostChanges.load() >= kHostChanges; });
    setters.stop();
    EXPECT_EQ(wrong, 0) << "blocks whose occlusion did not follow the source, the first: " << firstWrong;
    EXPECT_EQ(badRecords.load(), 0);
    EXPECT_EQ(setters.missed(), 0) << "blocks that missed a gain written before they began: "
                                   << setters.firstMissed();

    // The host's record holds the last block's results.
    const SourceProp r = *static_cast<const SourceProp*>(handle->getProp());
    const SourceMeta& m = scene.sourceMeta();
    EXPECT_EQ(r.allOccEnable_, m.getAllOccEnable());
    EXPECT_EQ(r.occFxCR_, m.getOccFxCR());
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(r.occFxGain_[k], m.getOccGain()[k]) << k;
        EXPECT_EQ(r.occFxFreq_[k], m.getOccFreq()[k]) << k;
        EXPECT_EQ(r.occFxQ_[k], m.getOccQ()[k]) << k;
    }
    if (!enough) {
        const bool hostShort = hostChanges.load() < kHostChanges;
        const tolv::testing::Shortfall verdict = setters.shortfall({false, hostShort});
        const std::string host = hostShort
                                     ? "; the host read the results change " + std::to_string(hostChanges.load()) +
                                           " times, not " + std::to_string(kHostChanges)
                                     : "";
        ASSERT_TRUE(verdict.excused) << verdict.why << host;
        GTEST_SKIP() << verdict.why << host;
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

TEST(RecordHandOver, OcclusionMeasuresWithTheListenersAndOccludersReturnedWritesWhileASetterIsHeldInsideThem) {
    // Moved out of the line of sight by a setter that returned, then back into it by one held inside its setter:
    // the block measures the line of sight free, and the next one, once the held setter is done, covered again.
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

        TavonumaProperty& moved = c.listener ? static_cast<TavonumaProperty&>(scene.listener()) : wall;
        moved.setPosition(30.0f, 0.0f, c.listener ? 0.0f : 5.0f);
        {
            const auto holder =
                c.listener ? holdWriting<ListenerProperty, ListenerProp>(
                                 &moved, [](ListenerProp& p) { p.pos[0] = 0.0f; })
                           : holdWriting<OccluderProperty, OccluderProp>(&moved, [](OccluderProp& p) { p.pos[0] = 0.0f; });
            processor.process(scene.registries);
            EXPECT_TRUE(holder->release()) << "the block waited for the setter";
        }
        EXPECT_EQ(scene.result(0).allOccEnable_, 0u);
        EXPECT_EQ(scene.result(0).occFxCR_, 0.0f);

        processor.process(scene.registries);
        EXPECT_EQ(scene.result(0).allOccEnable_, 1u);
        EXPECT_EQ(scene.result(0).occFxCR_, covered);
    }
}

TEST(RecordHandOver, AnOccluderMadeAndSetUpBeforeABlockTakesPartInItWhileASetterIsHeldInsideIt) {
    OcclusionScene scene;
    scene.addSource(0, 0);
    OccProcessor processor;
    processor.process(scene.registries);
    ASSERT_EQ(scene.result(0).allOccEnable_, 0u);

    OccluderProperty& wall = scene.addOccluder(1);
    processor.prepareOccluders(1);
    {
        const auto holder = holdWriting<OccluderProperty, OccluderProp>(&wall, [](OccluderProp&) {});
        processor.process(scene.registries);
        EXPECT_TRUE(holder->release()) << "the block waited for the setter";
    }
    EXPECT_EQ(scene.result(0).allOccEnable_, 1u);
    EXPECT_GT(scene.result(0).occFxCR_, 0.0f);
}

// A processor that, once asked, has a setter hold the source inside its setter from the measurement on, after the
// source was read and before its result is stored; the setter lets go once the block has returned.
class HeldBeforeWriteBack : public OccProcessor {
public:
    SourceProperty* holdOnMeasure = nullptr;
    mutable std::unique_ptr<LockHolder> holder;

    // True when the block returned while the setter was held.
    bool letGo() {
        const bool returned = holder && holder->release();
        holder.reset();
        return returned;
    }

protected:
    float measureCoverage(const tolv::util::geo::Vector3& srcPos, const tolv::util::geo::Vector3& lisPos,
                          const OccluderProp& occ, const tolv::util::geo::BoxShape* box) const override {
        if (holdOnMeasure != nullptr && !holder) {
            SourceProperty* source = holdOnMeasure;
            holder = std::make_unique<LockHolder>([source] { return source->edit(); });
        }
        return OccProcessor::measureCoverage(srcPos, lisPos, occ, box);
    }
};

TEST(RecordHandOver, AnOcclusionResultStoredWhileASetterHoldsTheSourceIsTheSourcesLatest) {
    // The frequency-free kind keeps its last cover ratio once nothing is measured: that of the block whose result
    // was stored while a setter held the source, in the host's record as well as in the next block's.
    OcclusionScene scene;
    SourceProperty& source = scene.addSource(0, 1);
    OccluderProperty& wall = scene.addOccluder(1);
    wall.setPosition(30.0f, 0.0f, 5.0f);  // beside the line of sight
    HeldBeforeWriteBack processor;
    processor.prepareSource(0, 1);
    processor.prepareOccluders(1);
    processor.process(scene.registries);
    ASSERT_EQ(scene.result(0).occFxCR_, 0.0f);
    ASSERT_EQ(scene.result(0).allOccEnable_, 1u);

    // Into the line of sight: measured again while the setter holds the source.
    wall.setPosition(0.0f, 0.0f, 5.0f);
    processor.holdOnMeasure = &source;
    processor.process(scene.registries);
    EXPECT_TRUE(processor.letGo()) << "the block waited for the setter";
    processor.holdOnMeasure = nullptr;
    const SourceProp covered = scene.result(0);
    EXPECT_GT(covered.occFxCR_, 0.0f);
    EXPECT_LT(covered.occFxGain_[0], 1.0f);

    // The wall goes: nothing is measured, and the ratio kept is the covered one.
    scene.occluders.clear();
    processor.forgetOccluder(1);
    processor.process(scene.registries);
    EXPECT_EQ(scene.result(0).occFxGain_[0], 1.0f);
    EXPECT_EQ(scene.result(0).allOccEnable_, 0u);
    EXPECT_EQ(scene.result(0).occFxCR_, covered.occFxCR_);
}

TEST(RecordHandOver, CoverTablesReplacedWhileBlocksRunMayBeFreedAsSoonAsTheSetterReturns) {
    // One thread hands the source new tables over and over and, as soon as the call returns, poisons the old ones
    // (every entry naming an occluder, with a ratio no table in use has) and frees them; another keeps storing
    // ratios into the tables in use (key 9). The tables are long and name the occluders only at their end, so that
    // each block spends a while reading them, and each new table's ratios name the round that made it. Every
    // block's ratios must come from tables in use: never the poison, never a table replaced before the block began;
    // and the address sanitizer build must find no read of freed tables. The blocks go on until they saw the tables
    // replaced kSwaps times and the stored ratios kStores times.
    constexpr int kBlocks = 3000;
    constexpr uint64_t kSwaps = 100;
    constexpr int kStores = 100;
    constexpr int kEntries = 1024;
    constexpr int kOccluders = 16;  // ids 1 to 16, each taking its coverage from the tables
    constexpr float kPoison = 0.125f;
    constexpr float kStored = 0.75f;
    constexpr tolv::testing::RoundMark kTableRatio{0.25f, 1.0f / 4096.0f};  // 0.25 to 0.5
    OcclusionScene scene;
    SourceProperty& source = scene.addSource(0, 1);
    for (int id = 1; id <= kOccluders; ++id) scene.addOccluder(id).setParam(8, 5.0f);
    OccProcessor processor;
    processor.prepareSource(0, kOccluders);
    processor.prepareOccluders(kOccluders);

    const tolv::testing::RaceDeadline deadline;
    int32_t* oldIds = nullptr;  // the swapper's last tables
    float* oldRatios = nullptr;
    const std::vector<float> stored(kEntries, kStored);
    tolv::testing::RacingThreads writers;
    writers.start([&](uint64_t i) {
        auto* ids = new int32_t[kEntries];
        auto* ratios = new float[kEntries];
        for (int k = 0; k < kEntries; ++k) {
            const int occluder = k - (kEntries - kOccluders) + 1;
            ids[k] = occluder >= 1 ? occluder : 1000 + k;
            ratios[k] = kTableRatio.of(i);
        }
        SourceProp record = source.snapshot();
        record.coverRatioSize = kEntries;
        record.coverRatioId = ids;
        record.coverRatio = ratios;
        source.setParam(-1, &record);
        if (oldIds != nullptr) {
            for (int k = 0; k < kEntries; ++k) oldIds[k] = k % kOccluders + 1;
            std::fill_n(oldRatios, kEntries, kPoison);
            delete[] oldIds;
            delete[] oldRatios;
        }
        oldIds = ids;
        oldRatios = ratios;
    });
    writers.start([&](uint64_t) {
        source.setParam(9, const_cast<float*>(stored.data()));
        // A yield between writes, so that this thread does not keep the swapper from the lock.
        std::this_thread::yield();
    });
    tolv::testing::RaceWatch watch(writers);
    writers.waitUntilAllRan(deadline);

    // A ratio stored by key 9 may stand in any table; one of a table names the table's round.
    tolv::testing::HeardRounds tables;
    int wrong = 0, stores = 0, b = 0;
    float firstWrong = 0.0f;
    std::vector<int64_t> marks;
    const bool enough = watch.race(
        deadline,
        [&] {
            return wrong > 0 || tables.missed() > 0 ||
                   (b >= kBlocks && tables.newer() >= kSwaps && stores >= kStores);
        },
        [&] {
            const std::vector<uint64_t> before = writers.rounds();
            processor.process(scene.registries);
            const std::vector<uint64_t> after = writers.rounds();
            marks.clear();
            bool stored = false;
            for (int id = 1; id <= kOccluders; ++id) {
                const float ratio = processor.storedRatio(0, id);
                if (ratio == kStored) {
                    stored = true;
                } else if (const int64_t mark = kTableRatio.roundOf(ratio); mark >= 0) {
                    marks.push_back(mark);
                } else if (wrong++ == 0) {
                    firstWrong = ratio;
                }
            }
            tables.block(static_cast<int64_t>(before[0]) - 1, static_cast<int64_t>(after[0]), marks.begin(),
                         marks.end());
            if (stored) ++stores;
            ++b;
        });
    writers.stop();
    // The last tables are freed once the source no longer points at them.
    SourceProp none = source.snapshot();
    none.coverRatioSize = 0;
    none.coverRatioId = nullptr;
    none.coverRatio = nullptr;
    source.setParam(-1, &none);
    delete[] oldIds;
    delete[] oldRatios;
    EXPECT_EQ(wrong, 0) << "ratios of no table in use (poison, or none), the first: " << firstWrong;
    EXPECT_EQ(tables.missed(), 0u) << "a block read tables replaced before it began: " << tables.firstMissed();
    if (!enough) {
        const tolv::testing::Shortfall verdict = watch.shortfall(
            {tables.newer() < kSwaps, stores < kStores}, b < kBlocks,
            "after " + std::to_string(b) + " blocks the tables were seen replaced " + std::to_string(tables.newer()) +
                " times and stored ratios seen in " + std::to_string(stores) + " blocks, not " +
                std::to_string(kSwaps) + " and " + std::to_string(kStores));
        ASSERT_TRUE(verdict.excused) << verdict.why;
        GTEST_SKIP() << verdict.why;
    }
}

}  // namespace
}  // namespace tavonuma
