// Property setters from host threads while the audio thread renders the full chain: every kind of property is
// written (single keys, whole records, tables, features, poses) while sources sound in a room with reverb, behind
// an occluder with occlusion on, near the head and unspatialised, under a listener carrying a watermark text. No
// block may fail or put a sample outside full scale, every block hears each thread's writes that had returned
// before it began, and the thread sanitizer build must report nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Engine/tavonuma_engine_impl.h"
#include "engine_api/general/material.h"
#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_metas.h"
#include "race_rounds.h"
#include "race_watch.h"
#include "round_marks.h"

namespace tavonuma {
namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kFrame = 64;  // the shortest frame the engine takes: the least work per block
constexpr int kBlocks = 20000;
// Blocks that heard a new round of each setter thread, at the least.
constexpr uint64_t kHeard = 500;
constexpr int kSources = 4;

// Each setter thread's rounds name themselves in one coordinate of the pose they write (a source's x, the listener's
// y, the room's x, the occluder's y), in every write of that pose, whole records included.
using tolv::testing::RoundMark;
constexpr RoundMark kSourceX{-2.0f, 1.0f / 256.0f};
constexpr RoundMark kListenerY{0.0f, 1.0f / 1024.0f};
constexpr RoundMark kRoomX{0.0f, 1.0f / 1024.0f};
constexpr RoundMark kOccluderY{0.0f, 1.0f / 1024.0f};

// Setter threads rest briefly between rounds. Flat out, their lock traffic made the audio thread's run under the
// thread sanitizer half as long again; with the rest, every block under the sanitizer still meets several rounds of
// every thread.
void pause() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

// A scene that takes every branch of the chain; the setter threads then keep changing it.
struct Scene {
    TavonumaEngine* engine = nullptr;
    std::array<int, kSources> sources{};
    std::array<TavonumaProperty*, kSources> sourceHandles{};
    TavonumaProperty* listener = nullptr;
    TavonumaProperty* room = nullptr;
    TavonumaProperty* occluder = nullptr;
    // Each source's cover-ratio tables, handed over with its record: they live as long as the engine.
    std::array<std::array<int32_t, 3>, kSources> coverIds{};
    std::array<std::array<float, 3>, kSources> coverRatios{};
};

void buildScene(Scene& s) {
    s.engine = createEngine(0, kRate, kFrame);
    ASSERT_NE(s.engine, nullptr);
    ASSERT_EQ(s.engine->createListener(), 0);
    const int room = s.engine->createRoom();
    const int occluder = s.engine->createOccluder();
    for (int& id : s.sources) id = s.engine->createSource(1);
    // Handles are taken before the threads start: getting objects must not overlap a block.
    s.listener = s.engine->getListener(0);
    s.room = s.engine->getRoom(room);
    s.occluder = s.engine->getOccluder(occluder);
    for (int i = 0; i < kSources; ++i) s.sourceHandles[i] = s.engine->getSource(s.sources[i]);
    ASSERT_TRUE(s.listener && s.room && s.occluder);

    ListenerProp listener;
    listener.watermarkEnable = 1;
    listener.watermarkString = "Z3NTAR0";
    s.listener->setParam(-1, &listener);
    s.room->setSize(10.0f, 4.0f, 10.0f);
    s.room->setParam(0, 5.0f);  // user-defined: the reverb follows the walls
    s.occluder->setPosition(0.0f, 0.0f, -1.5f);
    s.occluder->setSize(3.0f, 3.0f, 0.2f);
    s.occluder->setParam(8, 1.0f);  // box
    s.occluder->setParam(0, static_cast<float>(BRICK));
    s.occluder->setParam(3, 1.5f);
    for (int i = 0; i < kSources; ++i) {
        TavonumaProperty* h = s.sourceHandles[i];
        ASSERT_NE(h, nullptr);
        h->setParam(3, -6.0f);
        h->setRotation(0.0f, 0.0f, 0.0f, 1.0f);
        for (int feature = 1; feature <= 5; ++feature) h->enableFeature(feature);  // everything on
    }
    s.sourceHandles[0]->setPosition(0.0f, 0.0f, -3.0f);  // behind the occluder
    s.sourceHandles[1]->setPosition(0.3f, 0.0f, 0.2f);   // at the head: near field
    s.sourceHandles[2]->disableFeature(0);               // not spatialised
    s.sourceHandles[2]->setPosition(2.0f, 0.0f, 2.0f);
    s.sourceHandles[3]->setPosition(-2.0f, 1.0f, 1.0f);
}

// Source setters: poses, every float key, features, the whole record with cover tables of its own, the tables. Round
// i writes source i % kSources.
void writeSources(Scene& s, int i) {
    const int which = i % kSources;
    TavonumaProperty* h = s.sourceHandles[which];
    const float phase = 0.01f * static_cast<float>(i);
    const float x = kSourceX.of(static_cast<uint64_t>(i));
    h->setPosition(x, 0.5f * std::sin(3.0f * phase), 3.0f * std::sin(phase));
    h->setRotation(0.0f, std::sin(phase), 0.0f, std::cos(phase));
    for (int key = 0; key <= 12; ++key) {
        const float values[13] = {1.0f,
                                  static_cast<float>(i % 2),
                                  static_cast<float>(i % 4),
                                  -6.0f - (i % 30),
                                  0.5f,
                                  20.0f,
                                  -60.0f,
                                  static_cast<float>(i % 4),
                                  0.0f,
                                  0.0f,
                                  static_cast<float>(i % 3) * 0.5f,
                                  1.0f + (i % 3),
                                  0.5f + (i % 2)};
        h->setParam(key, values[key]);
    }
    // Near field and occlusion stay on, so those branches keep running; the others switch back and forth.
    for (int feature : {0, 1, 3, 4}) {
        if ((i + feature) % 3 == 0)
            h->disableFeature(feature);
        else
            h->enableFeature(feature);
    }
    SourceProp record;
    record.spatializerEnable = which == 2 ? 0 : 1;
    record.reverbEnable = record.occlusionEnable = record.soundDecayEnable = record.nearfieldEnable = 1;
    record.sourceDirectivityEnable = i % 2;
    record.occType = i % 2;
    record.gain = -6.0f;
    record.minDistance = 0.5f;
    record.maxDistance = 20.0f;
    record.srcPos[0] = x;
    record.srcPos[1] = 0.0f;
    record.srcPos[2] = which == 0 ? -3.0f : 0.5f;
    record.srcRot[0] = record.srcRot[1] = record.srcRot[2] = 0.0f;
    record.srcRot[3] = 1.0f;
    record.shape = 0.5f;
    record.coverRatioSize = 3;
    record.coverRatioId = s.coverIds[which].data();
    record.coverRatio = s.coverRatios[which].data();
    h->setParam(-1, &record);
    int32_t newIds[3] = {0, 1, i % 5};
    float newRatios[3] = {0.25f, 0.5f, static_cast<float>(i % 5) * 0.25f};
    h->setParam(8, newIds);
    h->setParam(9, newRatios);
    h->setEnabled(true);
}

// Listener setters: pose, gain, models, reset, the watermark switch and whole records with new texts.
void writeListener(Scene& s, int i) {
    const std::string texts[] = {"Z3NTAR0", "ab12", "A1", "LONGERTEXT42", "bad-text"};
    TavonumaProperty* h = s.listener;
    const float phase = 0.003f * static_cast<float>(i);
    const float y = kListenerY.of(static_cast<uint64_t>(i));
    h->setPosition(0.5f * std::sin(phase), y, 0.5f * std::cos(phase));
    h->setRotation(0.0f, std::sin(phase), 0.0f, std::cos(phase));
    h->setParam(0, -static_cast<float>(i % 12));
    h->setParam(1, static_cast<float>(i % 3));
    h->setParam(2, static_cast<float>(i % 2));
    h->setParam(4, static_cast<float>(i % 50 == 0));
    if (i % 7 == 0)
        h->disableFeature(0);
    else
        h->enableFeature(0);
    if (i % 5 == 0) {
        ListenerProp record;
        record.gain = -3.0f;
        record.pos[0] = 0.1f * static_cast<float>(i % 3);
        record.pos[1] = y;
        record.watermarkEnable = 1;
        record.watermarkString = texts[(i / 5) % 5];
        h->setParam(-1, &record);
    }
}

// Room setters: pose and size, preset, wall materials and rates one by one and as arrays, levels, whole records.
void writeRoom(Scene& s, int i) {
    TavonumaProperty* h = s.room;
    const float grow = static_cast<float>(i % 5);
    const float x = kRoomX.of(static_cast<uint64_t>(i));
    h->setPosition(x, 0.0f, 0.1f * grow);
    h->setRotation(0.0f, 0.0f, 0.0f, 1.0f);
    h->setSize(8.0f + grow, 4.0f, 8.0f + grow);
    h->setParam(0, static_cast<float>(i % 6));
    for (int wall = 0; wall < 6; ++wall) {
        h->setParam(2 + wall, static_cast<float>((i + wall) % (USER_DEFINE + 1)));
        h->setParam(9 + wall, 0.5f + 0.1f * static_cast<float>(wall));
    }
    h->setParam(15, 1.0f);
    h->setParam(16, 0.5f);
    h->setParam(17, -static_cast<float>(i % 20));
    uint32_t materials[6] = {GYPSUM, GLASS, BRICK, CURTAIN, WOOD, USER_DEFINE};
    float rates[6] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
    h->setParam(1, materials);
    h->setParam(8, rates);
    if (i % 10 == 0) {
        RoomProp record;
        record.enable = i % 20 == 0 ? 0 : 1;  // the room goes away now and then, and the reverb fades out
        record.preset = 5;
        record.pos[0] = x;
        record.size[0] = record.size[2] = 10.0f;
        record.size[1] = 4.0f;
        record.material[0] = CONCRETE;
        record.reverbLevel = -3.0f;
        h->setParam(-1, &record);
    }
}

// Occluder setters: pose and size, every key (shape, strategy, material, density ...) and whole records.
void writeOccluder(Scene& s, int i) {
    TavonumaProperty* h = s.occluder;
    const float y = kOccluderY.of(static_cast<uint64_t>(i));
    h->setPosition(0.1f * static_cast<float>(i % 10) - 0.5f, y, -1.5f);
    h->setRotation(0.0f, 0.0f, 0.0f, 1.0f);
    h->setSize(3.0f, 3.0f, 0.2f + 0.1f * static_cast<float>(i % 3));
    const float values[9] = {static_cast<float>(1 + i % 52), -20.0f, 0.4f,
                             1.0f + 0.1f * (i % 10),         1.0f,   2.0f,
                             static_cast<float>(i % 4),      0.0f,   static_cast<float>(i % 3)};
    for (int key = 0; key <= 8; ++key) h->setParam(key, values[key]);
    if (i % 10 == 0) {
        OccluderProp record;
        record.material = USER_DEFINE;
        record.rhf = -30.0f;
        record.lfratio = 0.5f;
        record.density = 1.5f;
        record.type = 1;
        record.strategy = static_cast<uint32_t>(i % 4);
        record.pos[1] = y;
        record.pos[2] = -1.5f;
        record.size[0] = record.size[1] = 3.0f;
        record.size[2] = 0.3f;
        h->setParam(-1, &record);
    }
}

// The newest round of the sources' setter thread that wrote source `which` among the `returned` rounds it had made,
// or -1 when none did.
int64_t lastRoundOf(int which, uint64_t returned) {
    if (returned <= static_cast<uint64_t>(which)) return -1;
    const auto last = static_cast<int64_t>(returned) - 1;
    return last - (last - which) % kSources;
}

TEST(EngineConcurrency, SettersOfEveryKindOnFourThreadsWhileTheFullChainRendersTwentyThousandBlocks) {
    Scene s;
    buildScene(s);
    if (HasFatalFailure()) return;
    auto* impl = dynamic_cast<TavonumaEngineImpl*>(s.engine);
    ASSERT_NE(impl, nullptr);

    // The blocks go on until there were kBlocks of them and each setter thread's writes were heard anew in kHeard
    // of them: its pose's mark in the metas newer than any before.
    const tolv::testing::RaceDeadline deadline;
    tolv::testing::RacingThreads hosts;
    for (void (*write)(Scene&, int) : {writeSources, writeListener, writeRoom, writeOccluder}) {
        hosts.start([&s, write](uint64_t round) {
            write(s, static_cast<int>(round % (1u << 30)));
            pause();
        });
    }
    tolv::testing::RaceWatch watch(hosts);
    hosts.waitUntilAllRan(deadline);

    using tolv::testing::EngineMetas;
    std::array<tolv::testing::HeardRounds, kSources> sourceRounds;
    tolv::testing::HeardRounds listenerRounds, roomRounds, occluderRounds;
    const int roomId = s.room->getId();
    const int occluderId = s.occluder->getId();
    const auto heard = [&] {
        uint64_t sources = 0;
        for (const auto& r : sourceRounds) sources += r.newer();
        return std::array<uint64_t, 4>{sources, listenerRounds.newer(), roomRounds.newer(), occluderRounds.newer()};
    };
    const auto missed = [&] {
        uint64_t n = listenerRounds.missed() + roomRounds.missed() + occluderRounds.missed();
        for (const auto& r : sourceRounds) n += r.missed();
        return n;
    };
    const auto heardEnough = [&] {
        const auto h = heard();
        return std::all_of(h.begin(), h.end(), [](uint64_t n) { return n >= kHeard; });
    };

    std::vector<float> in(kFrame), out(2 * kFrame);
    int b = 0, audibleBlocks = 0;
    bool failed = false;
    const bool enough = watch.race(
        deadline, [&] { return failed || missed() > 0 || (b >= kBlocks && heardEnough()); },
        [&] {
            const std::vector<uint64_t> before = hosts.rounds();
            for (uint32_t i = 0; i < kFrame; ++i) in[i] = 0.5f * std::sin(0.05f * static_cast<float>(b * kFrame + i));
            for (int id : s.sources) {
                s.engine->fillInputData(id, in.data(), kFrame, 1);
                s.engine->updateSourceCount(id);
            }
            s.engine->getEngineOut(out.data(), static_cast<int>(kFrame));
            const std::vector<uint64_t> after = hosts.rounds();
            float peak = 0.0f;
            for (float v : out) {
                if (!std::isfinite(v) || std::fabs(v) > 1.0f) failed = true;
                peak = std::max(peak, std::fabs(v));
            }
            if (!impl->lastBlockFailure().empty()) failed = true;
            if (peak > 1e-4f) ++audibleBlocks;
            EXPECT_FALSE(failed) << "block " << b << ": " << impl->lastBlockFailure();
            for (int i = 0; i < kSources; ++i) {
                const float x = EngineMetas::source(*impl, s.sources[i]).getSourcePos()[0];
                sourceRounds[i].block(lastRoundOf(i, before[0]), static_cast<int64_t>(after[0]),
                                      {kSourceX.roundOf(x)});
            }
            const auto due = [&](size_t t) { return static_cast<int64_t>(before[t]) - 1; };
            const auto underWay = [&](size_t t) { return static_cast<int64_t>(after[t]); };
            listenerRounds.block(due(1), underWay(1),
                                 {kListenerY.roundOf(EngineMetas::listener(*impl).getListenerPos()[1])});
            roomRounds.block(due(2), underWay(2), {kRoomX.roundOf(EngineMetas::room(*impl, roomId).getPos()[0])});
            occluderRounds.block(due(3), underWay(3),
                                 {kOccluderY.roundOf(EngineMetas::occluder(*impl, occluderId).getPos()[1])});
            ++b;
        });
    hosts.stop();
    const std::pair<const char*, const tolv::testing::HeardRounds*> written[] = {
        {"source 0", &sourceRounds[0]}, {"source 1", &sourceRounds[1]}, {"source 2", &sourceRounds[2]},
        {"source 3", &sourceRounds[3]}, {"listener", &listenerRounds},  {"room", &roomRounds},
        {"occluder", &occluderRounds}};
    for (const auto& [object, rounds] : written) {
        EXPECT_EQ(rounds->missed(), 0u) << object
                                        << ": a block missed a write that had returned: " << rounds->firstMissed();
    }
    // The scene keeps sounding through all the changes (the chain ran, it did not fall silent).
    if (b > 0) {
        EXPECT_GT(audibleBlocks, b / 2);
    }
    destroyEngine(&s.engine);
    if (!enough) {
        const auto h = heard();
        std::vector<bool> lagging;
        for (uint64_t n : h) lagging.push_back(n < kHeard);
        const tolv::testing::Shortfall verdict =
            watch.shortfall(lagging, b < kBlocks,
                            "after " + std::to_string(b) + " blocks the setter threads' writes were heard anew in " +
                                std::to_string(h[0]) + ", " + std::to_string(h[1]) + ", " + std::to_string(h[2]) +
                                " and " + std::to_string(h[3]) + " blocks, not " + std::to_string(kHeard));
        ASSERT_TRUE(verdict.excused) << verdict.why;
        GTEST_SKIP() << verdict.why;
    }
}

}  // namespace
}  // namespace tavonuma
