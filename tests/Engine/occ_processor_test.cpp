// The occlusion processor over real property records: which occluders take part, the filter settings and gains it
// derives from their materials, how it treats undecided and unusable measurements, and what it keeps between blocks.
#include "Engine/occ_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "Engine/counted_occlusion.h"
#include "Engine/property/listener_property.h"
#include "Engine/property/occluder_property.h"
#include "Engine/property/source_property.h"
#include "allocation_counter.h"
#include "race_rounds.h"
#include "race_watch.h"
#include "round_marks.h"
#include "utility/mt/mt_base.h"

namespace tavonuma {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One CONCRETE occluder at density 1 covering the whole line of sight: shelf level rhfP = -33.689655 dB, low-band
// share lfratioP = 0.47206898, low-band level LF = lfratioP x rhfP = -15.9038 dB.
constexpr float kConcreteShelfDb = -35.5716f;   // 2 x (rhfP - LF)
constexpr float kConcreteCoverGain = 0.16025f;  // 10 ^ (LF / 20)

// A processor whose shape calculators are replaced by fixed results per occluder id.
class StubbedCoverage : public OccProcessor {
public:
    std::map<int, float> results;
    mutable int measurements = 0;

protected:
    float measureCoverage(const tolv::util::geo::Vector3&, const tolv::util::geo::Vector3&, const OccluderProp& occ,
                          const tolv::util::geo::BoxShape*) const override {
        ++measurements;
        const auto it = results.find(occ.id);
        return it == results.end() ? 0.0f : it->second;
    }
};

// Registries as the engine hands them to its processors: listener at the origin, sources 10 units along z.
struct Scene {
    Properties sources, rooms, occluders, listeners;
    void* registries[4] = {&sources, &rooms, &occluders, &listeners};

    Scene() { listeners.emplace(0, std::make_unique<ListenerProperty>(0)); }

    SourceProperty& addSource(int id, uint32_t occType, bool placed = true) {
        auto property = std::make_unique<SourceProperty>(id);
        property->enableFeature(2);
        property->setParam(1, static_cast<float>(occType));
        if (placed) property->setPosition(0.0f, 0.0f, 10.0f);
        auto& ref = *property;
        sources.emplace(id, std::move(property));
        return ref;
    }
    // An occluder halfway along the line of sight, about one unit across, measured as a plain line test.
    OccluderProperty& addOccluder(int id, uint32_t type, uint32_t material, float density = 1.0f) {
        auto property = std::make_unique<OccluderProperty>(id);
        property->setPosition(0.0f, 0.0f, 5.0f);
        property->setSize(1.0f, 1.0f, 1.0f);
        property->setParam(8, static_cast<float>(type));
        property->setParam(0, static_cast<float>(material));
        property->setParam(3, density);
        property->setParam(4, 0.5f);  // radius
        property->setParam(5, 2.0f);  // cylinder length
        auto& ref = *property;
        occluders.emplace(id, std::move(property));
        return ref;
    }
    SourceProp result(int id) const { return static_cast<const SourceProperty&>(*sources.at(id)).snapshot(); }
    void run(OccProcessor& processor) { processor.process(registries); }
};

// Writes a record field no setter accepts: through an edit of the host's record, published when it ends.
template <class Record, class Property, class Fn>
void writeRecord(Property& property, Fn fn) {
    fn(property.edit().record());
}

// Engine-owned fields set to values no processor result has, to show what a block leaves untouched.
void markResults(SourceProperty& source) {
    SourceProp marked;
    marked.occFxGain_[0] = marked.occFxGain_[1] = 7.0f;
    marked.occFxFreq_[0] = marked.occFxFreq_[1] = 7.0f;
    marked.occFxQ_[0] = marked.occFxQ_[1] = 7.0f;
    marked.occFxCR_ = 0.3f;
    marked.allOccEnable_ = 7;
    source.writeOcclusionResult(marked);
}

void expectUnoccludedDependent(const SourceProp& r, const char* what) {
    EXPECT_EQ(r.occFxGain_[0], 0.0f) << what;
    EXPECT_EQ(r.occFxGain_[1], 1.0f) << what;
    EXPECT_EQ(r.occFxFreq_[0], 1000.0f) << what;
    EXPECT_EQ(r.occFxFreq_[1], 15000.0f) << what;
    EXPECT_FLOAT_EQ(r.occFxQ_[0], 0.7f) << what;
    EXPECT_FLOAT_EQ(r.occFxQ_[1], 0.7f) << what;
    EXPECT_EQ(r.occFxCR_, 0.0f) << what;
    EXPECT_EQ(r.allOccEnable_, 0u) << what;
}

TEST(OccProcessor, WithoutOccludersTheDependentKindIsNeutralAndTheFreeKindLeavesItsRatio) {
    Scene scene;
    markResults(scene.addSource(0, 0));
    markResults(scene.addSource(1, 1));
    OccProcessor processor;
    scene.run(processor);
    expectUnoccludedDependent(scene.result(0), "dependent");

    const SourceProp free = scene.result(1);
    EXPECT_EQ(free.occFxGain_[0], 1.0f);
    EXPECT_EQ(free.occFxGain_[1], 0.0f);
    EXPECT_EQ(free.allOccEnable_, 0u);
    EXPECT_EQ(free.occFxCR_, 0.3f);       // no occluder measured: the last ratio stays
    EXPECT_EQ(free.occFxFreq_[0], 7.0f);  // the free kind has no filters to set
    EXPECT_EQ(free.occFxQ_[1], 7.0f);
}

TEST(OccProcessor, OneFullyCoveringConcreteOccluderGivesTheMaterialsFiltersWhateverItsShape) {
    // Real calculators on a plain line test: each shape lies across the line of sight.
    struct Case {
        const char* shape;
        uint32_t type;
        uint32_t strategy;
    };
    for (const Case c : {Case{"sphere", 0, 0}, Case{"box, one ray", 1, 0}, Case{"box, eleven rays", 1, 2},
                         Case{"box projection", 1, 3}, Case{"cylinder", 2, 0}}) {
        Scene scene;
        scene.addSource(0, 0);
        scene.addOccluder(0, c.type, CONCRETE).setParam(6, static_cast<float>(c.strategy));
        OccProcessor processor;
        scene.run(processor);
        const SourceProp r = scene.result(0);
        EXPECT_EQ(r.allOccEnable_, 1u) << c.shape;
        EXPECT_EQ(r.occFxCR_, 1.0f) << c.shape;
        EXPECT_NEAR(r.occFxGain_[0], kConcreteShelfDb, 1e-3f) << c.shape;
        EXPECT_NEAR(r.occFxGain_[1], kConcreteCoverGain, 1e-4f) << c.shape;
        EXPECT_EQ(r.occFxFreq_[0], 750.0f) << c.shape;
        EXPECT_EQ(r.occFxFreq_[1], 15000.0f) << c.shape;
        EXPECT_FLOAT_EQ(r.occFxQ_[0], 0.7f) << c.shape;
        EXPECT_FLOAT_EQ(r.occFxQ_[1], 0.7f) << c.shape;
    }
}

TEST(OccProcessor, TheCylindersHeightIsItsFullLength) {
    // A 2-unit cylinder standing on the line of sight's plane reaches 1 unit up and down from its centre.
    struct Case {
        float lineHeight;
        float ratio;
    };
    for (const Case c : {Case{0.8f, 1.0f}, Case{1.5f, 0.0f}, Case{-0.8f, 1.0f}, Case{-1.5f, 0.0f}}) {
        Scene scene;
        scene.addSource(0, 1).setPosition(0.0f, c.lineHeight, 10.0f);
        scene.listeners.at(0)->setPosition(0.0f, c.lineHeight, 0.0f);
        scene.addOccluder(0, 2, CONCRETE);
        OccProcessor processor;
        scene.run(processor);
        EXPECT_EQ(scene.result(0).occFxCR_, c.ratio) << c.lineHeight;
    }
}

TEST(OccProcessor, CoverRatiosCombineAsIndependentLayers) {
    Scene scene;
    scene.addSource(0, 0);
    scene.addOccluder(0, 0, CONCRETE);
    scene.addOccluder(1, 1, MARBLE);
    StubbedCoverage processor;
    processor.results = {{0, 0.5f}, {1, 0.5f}};
    scene.run(processor);
    const SourceProp r = scene.result(0);
    EXPECT_FLOAT_EQ(r.occFxCR_, 0.75f);
    EXPECT_EQ(r.allOccEnable_, 1u);
    EXPECT_EQ(r.occFxFreq_[0], 750.0f);  // the lowest shelf corner of the two
    // The low band keeps 1 - 0.5 (1 - g) per layer; the cover path carries what the open 25 % does not.
    const auto coverGain = [&](int id) {
        return OccProcessor()
            .updateOccParam(static_cast<OccluderProperty&>(*scene.occluders.at(id)).snapshot())
            .lpf_[2];
    };
    const float gC = coverGain(0);
    const float gM = coverGain(1);
    const float lowBand = (0.5f + 0.5f * gC) * (0.5f + 0.5f * gM);
    EXPECT_NEAR(0.25f + 0.75f * r.occFxGain_[1], lowBand, 1e-6f);
    EXPECT_LT(r.occFxGain_[0], 0.0f);
}

TEST(OccProcessor, OccludersThatDoNotTakePartChangeNothing) {
    struct Case {
        const char* what;
        uint32_t enable, type, material, strategy;
        uint32_t freeKindEnable;  // the free kind counts an occluder it measured, even at ratio 0
    };
    const Case cases[] = {
        {"enable 2", 2, 1, CONCRETE, 0, 0},
        {"no material", 1, 1, NONE_MATERIAL, 0, 0},
        {"material 53", 1, 1, 53, 0, 0},
        {"box strategy 5", 1, 1, CONCRETE, 5, 1},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.addSource(0, 0);
        scene.addSource(1, 1);
        auto& occ = scene.addOccluder(0, c.type, CONCRETE);
        writeRecord<OccluderProp>(occ, [&](OccluderProp& p) {
            p.enable = c.enable;
            p.material = c.material;
            p.strategy = c.strategy;
        });
        OccProcessor processor;
        scene.run(processor);
        expectUnoccludedDependent(scene.result(0), c.what);
        const SourceProp free = scene.result(1);
        EXPECT_EQ(free.occFxGain_[0], 1.0f) << c.what;
        EXPECT_EQ(free.occFxCR_, 0.0f) << c.what;
        EXPECT_EQ(free.allOccEnable_, c.freeKindEnable) << c.what;
    }
}

TEST(OccProcessor, AnUndecidedMeasurementKeepsThePreviousBlocksRatio) {
    // Per block: the calculator's raw result and the ratio the pair must use.
    const std::vector<std::pair<float, float>> blocks = {
        {-1.0f, 0.0f},  // undecided with nothing stored: uncovered
        {0.6f, 0.6f},   // measured
        {-1.0f, 0.6f},  // kept
        {kNaN, 0.0f},   // not a number: uncovered, and stored as such
        {-0.5f, 0.0f},  // kept: the previous block's 0, not the older 0.6
        {1.7f, 1.0f},   // never more than full cover
        {-1.0f, 1.0f},
    };
    for (const uint32_t type : {1u, 2u}) {  // box by projection and cylinder
        Scene scene;
        scene.addSource(0, 1);
        scene.addOccluder(3, type, CONCRETE).setParam(6, 3.0f);
        StubbedCoverage processor;
        for (size_t b = 0; b < blocks.size(); ++b) {
            // The source moves a little every block, so that the pair is measured anew each time.
            scene.sources.at(0)->setPosition(0.0f, 0.0f, 10.0f + 0.01f * static_cast<float>(b));
            processor.results[3] = blocks[b].first;
            scene.run(processor);
            EXPECT_EQ(scene.result(0).occFxCR_, blocks[b].second) << "type " << type << ", block " << b;
            EXPECT_EQ(processor.storedRatio(0, 3), blocks[b].second) << "type " << type << ", block " << b;
        }
    }
}

TEST(OccProcessor, APairIsMeasuredAgainOnlyWhenItsSourceOccluderOrTheListenerChanged) {
    // Two sources behind a box measured by rays, one behind a sphere: three pairs per block for both processors.
    // The counted processor keeps its pairs' results between blocks; a fresh processor measures everything anew,
    // and both must agree on every block.
    Scene scene;
    scene.addSource(0, 0);
    scene.addSource(1, 1).setPosition(0.3f, 0.2f, 8.0f);
    scene.addOccluder(0, 1, CONCRETE).setParam(6, 2.0f);
    scene.addOccluder(1, 0, WOOD);
    scene.occluders.at(1)->setPosition(0.4f, 0.0f, 4.0f);
    testing::CountedOcclusion cached;
    struct Step {
        const char* what;
        void (*change)(Scene&);
        int measured;  // pairs measured in this block
    };
    const Step steps[] = {
        {"first block", [](Scene&) {}, 4},
        {"nothing moved", [](Scene&) {}, 0},
        {"one source moved", [](Scene& s) { s.sources.at(1)->setPosition(0.35f, 0.2f, 8.0f); }, 2},
        {"one occluder turned", [](Scene& s) { s.occluders.at(0)->setRotation(0.0f, 0.1f, 0.0f, 0.995f); }, 2},
        {"one occluder's density changed", [](Scene& s) { s.occluders.at(1)->setParam(3, 1.5f); }, 2},
        {"the listener moved", [](Scene& s) { s.listeners.at(0)->setPosition(0.1f, 0.0f, 0.0f); }, 4},
        {"the listener turned only", [](Scene& s) { s.listeners.at(0)->setRotation(0.0f, 0.2f, 0.0f, 0.98f); }, 0},
        {"still again", [](Scene&) {}, 0},
    };
    for (const Step& step : steps) {
        step.change(scene);
        cached.measurements = 0;
        scene.run(cached);
        EXPECT_EQ(cached.measurements, step.measured) << step.what;
        const SourceProp a0 = scene.result(0), a1 = scene.result(1);
        OccProcessor fresh;
        scene.run(fresh);
        for (const auto& [a, b] : {std::pair{a0, scene.result(0)}, std::pair{a1, scene.result(1)}}) {
            EXPECT_EQ(a.occFxCR_, b.occFxCR_) << step.what;
            EXPECT_EQ(a.allOccEnable_, b.allOccEnable_) << step.what;
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(a.occFxGain_[k], b.occFxGain_[k]) << step.what;
                EXPECT_EQ(a.occFxFreq_[k], b.occFxFreq_[k]) << step.what;
                EXPECT_EQ(a.occFxQ_[k], b.occFxQ_[k]) << step.what;
            }
        }
        for (int src : {0, 1})
            for (int occ : {0, 1}) EXPECT_EQ(cached.storedRatio(src, occ), fresh.storedRatio(src, occ)) << step.what;
    }
    EXPECT_GT(scene.result(0).occFxCR_, 0.0f);  // the scene does occlude
}

// A processor measuring every pair from the occluder's bare record, with no box prepared for the block.
class UnpreparedBoxes : public OccProcessor {
protected:
    float measureCoverage(const tolv::util::geo::Vector3& srcPos, const tolv::util::geo::Vector3& lisPos,
                          const OccluderProp& occ, const tolv::util::geo::BoxShape*) const override {
        return OccProcessor::measureCoverage(srcPos, lisPos, occ, nullptr);
    }
};

TEST(OccProcessor, BoxesPreparedOncePerBlockGiveTheRatiosOfMeasuringFromTheRecord) {
    // Boxes of every ray strategy, one turned, one moving every block, and sources circling through and around
    // them: the ratios stored by both processors are the same, bit for bit, block after block.
    Scene scene;
    for (int id = 0; id < 24; ++id) scene.addSource(id, static_cast<uint32_t>(id % 2));
    for (int id = 0; id < 6; ++id) {
        auto& occ = scene.addOccluder(id, 1, id % 2 == 0 ? CONCRETE : WOOD);
        occ.setParam(6, static_cast<float>(id % 3));
        occ.setParam(7, 10.0f + 4.0f * static_cast<float>(id));  // cone angle
        occ.setSize(1.0f + 0.5f * static_cast<float>(id), 2.0f, 0.3f);
        occ.setPosition(-3.0f + 1.2f * static_cast<float>(id), 0.0f, 2.0f + static_cast<float>(id % 3));
    }
    scene.occluders.at(1)->setRotation(0.2f, 0.4f, -0.3f, 0.8426149f);
    OccProcessor prepared;
    UnpreparedBoxes unprepared;
    int covered = 0;
    for (int block = 0; block < 40; ++block) {
        const float t = 0.1f * static_cast<float>(block);
        for (int id = 0; id < 24; ++id) {
            const float a = 0.26f * static_cast<float>(id) + t;
            const float r = 2.0f + 0.4f * static_cast<float>(id % 9);
            scene.sources.at(id)->setPosition(r * std::sin(a), 0.3f * std::sin(t + static_cast<float>(id)),
                                              r * std::cos(a));
        }
        scene.occluders.at(4)->setPosition(std::sin(t), 0.2f, 3.0f);
        scene.run(prepared);
        scene.run(unprepared);
        for (int src = 0; src < 24; ++src) {
            for (int occ = 0; occ < 6; ++occ) {
                const float ratio = prepared.storedRatio(src, occ);
                EXPECT_EQ(std::bit_cast<uint32_t>(ratio), std::bit_cast<uint32_t>(unprepared.storedRatio(src, occ)))
                    << "block " << block << " source " << src << " occluder " << occ;
                if (ratio > 0.0f) ++covered;
            }
        }
    }
    EXPECT_GT(covered, 200);  // the scene does occlude
}

TEST(OccProcessor, TheFrequencyFreeKindMultipliesBroadbandGains) {
    struct Case {
        const char* what;
        uint32_t material;
        float density, ratio;
        float gain;
    };
    const float concrete = tolv::util::mt::GAINS[CONCRETE];
    const Case cases[] = {
        {"thin concrete, full cover", CONCRETE, 1.0f, 1.0f, concrete * std::pow(10.0f, 6.0f / 20.0f)},
        {"dense concrete, full cover", CONCRETE, 2.0f, 1.0f, concrete * std::pow(10.0f, -6.0f / 20.0f)},
        {"density past the range", CONCRETE, 9.0f, 1.0f, concrete * std::pow(10.0f, -6.0f / 20.0f)},
        {"half cover", CONCRETE, 1.5f, 0.5f, 0.5f + 0.5f * concrete},
        {"user-defined material", USER_DEFINE, 1.5f, 1.0f, 1.0f},
        {"uncovered", CURTAIN, 1.0f, 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.addSource(0, 7);
        scene.addOccluder(0, 0, c.material, c.density);
        StubbedCoverage processor;
        processor.results[0] = c.ratio;
        scene.run(processor);
        const SourceProp r = scene.result(0);
        EXPECT_NEAR(r.occFxGain_[0], c.gain, 1e-6f) << c.what;
        EXPECT_EQ(r.occFxGain_[1], 0.0f) << c.what;
        EXPECT_EQ(r.occFxCR_, c.ratio) << c.what;
        EXPECT_EQ(r.allOccEnable_, 1u) << c.what;
    }

    // Two layers multiply.
    Scene scene;
    scene.addSource(0, 1);
    scene.addOccluder(0, 0, CONCRETE, 1.5f);
    scene.addOccluder(1, 0, CONCRETE, 1.5f);
    StubbedCoverage processor;
    processor.results = {{0, 1.0f}, {1, 1.0f}};
    scene.run(processor);
    EXPECT_NEAR(scene.result(0).occFxGain_[0], concrete * concrete, 1e-9f);
}

TEST(OccProcessor, WithoutAListenerNothingIsMeasuredOrWritten) {
    Scene scene;
    markResults(scene.addSource(0, 0));
    scene.addOccluder(0, 0, CONCRETE);
    scene.listeners.clear();
    StubbedCoverage processor;
    processor.results[0] = 1.0f;
    scene.run(processor);
    EXPECT_EQ(processor.measurements, 0);
    EXPECT_EQ(scene.result(0).allOccEnable_, 7u);
    EXPECT_EQ(scene.result(0).occFxCR_, 0.3f);
    processor.process(nullptr);
}

TEST(OccProcessor, SourcesOrListenersWithoutAUsablePositionAreNotOccluded) {
    struct Case {
        const char* what;
        bool sourcePlaced;
        float sourceX;
        float listenerX;
    };
    const Case cases[] = {
        {"source never placed", false, 0.0f, 0.0f},
        {"source position not a number", true, kNaN, 0.0f},
        {"source position infinite", true, std::numeric_limits<float>::infinity(), 0.0f},
        {"listener position not a number", true, 0.0f, kNaN},
    };
    for (const auto& c : cases) {
        Scene scene;
        markResults(scene.addSource(0, 0, c.sourcePlaced));
        markResults(scene.addSource(1, 1, c.sourcePlaced));
        for (int id : {0, 1}) {
            if (c.sourcePlaced)
                writeRecord<SourceProp>(static_cast<SourceProperty&>(*scene.sources.at(id)),
                                        [&](SourceProp& p) { p.srcPos[0] = c.sourceX; });
        }
        writeRecord<ListenerProp>(static_cast<ListenerProperty&>(*scene.listeners.at(0)),
                                  [&](ListenerProp& p) { p.pos[0] = c.listenerX; });
        scene.addOccluder(0, 0, CONCRETE);
        StubbedCoverage processor;
        processor.results[0] = 1.0f;
        scene.run(processor);
        EXPECT_EQ(processor.measurements, 0) << c.what;
        expectUnoccludedDependent(scene.result(0), c.what);
        EXPECT_EQ(scene.result(1).occFxGain_[0], 1.0f) << c.what;
        EXPECT_EQ(scene.result(1).allOccEnable_, 0u) << c.what;
    }
}

TEST(OccProcessor, OccludersWithoutGeometryReadTheSourcesOwnTable) {
    int32_t ids[3] = {9, 4, 4};
    float ratios[3] = {0.2f, 0.4f, 0.9f};
    struct Case {
        const char* what;
        int32_t* ids;
        float* ratios;
        uint32_t size;
        float expected;
    };
    const Case cases[] = {
        {"first entry of the occluder", ids, ratios, 3, 0.4f},
        {"entry beyond the count", ids, ratios, 1, 0.0f},
        {"no id table", nullptr, ratios, 3, 0.0f},
        {"no ratio table", ids, nullptr, 3, 0.0f},
        {"no tables at all", nullptr, nullptr, 0, 0.0f},
    };
    for (const auto& c : cases) {
        Scene scene;
        auto& source = scene.addSource(0, 1);
        SourceProp block = source.snapshot();
        block.coverRatioId = c.ids;
        block.coverRatio = c.ratios;
        block.coverRatioSize = c.size;
        source.setParam(-1, &block);
        source.setParam(7, 1e6f);  // never past the tables that came with the pointers
        scene.addOccluder(4, 5, CONCRETE);
        OccProcessor processor;
        scene.run(processor);
        EXPECT_EQ(scene.result(0).occFxCR_, c.expected) << c.what;
        EXPECT_EQ(scene.result(0).allOccEnable_, 1u) << c.what;
    }
}

TEST(OccProcessor, ATableCountsAsItStandsInEachBlockAndTheFirstEntryOfAnIdWins) {
    // Two occluders without a shape, and the source's own four-entry tables rewritten before every block.
    Scene scene;
    auto& source = scene.addSource(0, 0);
    int32_t ids[4] = {};
    float ratios[4] = {};
    SourceProp tables = source.snapshot();
    tables.coverRatioId = ids;
    tables.coverRatio = ratios;
    tables.coverRatioSize = 4;
    source.setParam(-1, &tables);
    scene.addOccluder(4, 5, CONCRETE);
    scene.addOccluder(6, 9, CONCRETE);
    struct Step {
        const char* what;
        std::vector<int32_t> ids;
        std::vector<float> ratios;
        float ratio4, ratio6;
    };
    const Step steps[] = {
        {"both named", {4, 6}, {0.5f, 0.25f}, 0.5f, 0.25f},
        {"4 no longer named, 11 names no occluder", {11, 6}, {0.9f, 0.25f}, 0.0f, 0.25f},
        {"each named twice", {6, 4, 6, 4}, {0.75f, 0.5f, 0.1f, 0.2f}, 0.5f, 0.75f},
        // Negative entries are undecided: each pair keeps its last ratio, and 6's later entry does not count.
        {"negative first entries", {4, 6, 6}, {-1.0f, -0.5f, 0.9f}, 0.5f, 0.75f},
        {"only 4 named", {4}, {1.0f}, 1.0f, 0.0f},
        {"no entry in use", {}, {}, 0.0f, 0.0f},
    };
    OccProcessor processor;
    for (const Step& step : steps) {
        source.setParam(7, static_cast<float>(step.ids.size()));
        source.setParam(8, const_cast<int32_t*>(step.ids.data()));
        source.setParam(9, const_cast<float*>(step.ratios.data()));
        scene.run(processor);
        EXPECT_EQ(processor.storedRatio(0, 4), step.ratio4) << step.what;
        EXPECT_EQ(processor.storedRatio(0, 6), step.ratio6) << step.what;
        // The two covers combine as independent layers.
        const SourceProp r = scene.result(0);
        EXPECT_FLOAT_EQ(r.occFxCR_, 1.0f - (1.0f - step.ratio4) * (1.0f - step.ratio6)) << step.what;
        EXPECT_EQ(r.allOccEnable_, step.ratio4 > 0.0f || step.ratio6 > 0.0f ? 1u : 0u) << step.what;
    }
}

TEST(OccProcessor, TablesNamingNewIdsEveryBlockAllocateNothing) {
    // Each block the table names the occluder at another place, among 15 ids never named before.
    constexpr size_t kEntries = 16;
    Scene scene;
    auto& source = scene.addSource(0, 1);
    std::vector<int32_t> ids(kEntries);
    std::vector<float> ratios(kEntries);
    SourceProp tables = source.snapshot();
    tables.coverRatioId = ids.data();
    tables.coverRatio = ratios.data();
    tables.coverRatioSize = kEntries;
    source.setParam(-1, &tables);
    scene.addOccluder(3, 7, CONCRETE);
    OccProcessor processor;
    const auto ratioOf = [](size_t k) { return static_cast<float>(k % 10 + 1) / 10.0f; };
    int wrong = 0;
    const auto made = tolv::testing::heapCallsAfterWarmUp(
        1, 5000,
        [&](size_t k) {
            if (k > 0 && scene.result(0).occFxCR_ != ratioOf(k - 1)) ++wrong;
            std::vector<int32_t> next(kEntries);
            std::vector<float> nextRatios(kEntries, 0.9f);
            for (size_t i = 0; i < kEntries; ++i) next[i] = static_cast<int32_t>(1000 + k * kEntries + i);
            next[k % kEntries] = 3;
            nextRatios[k % kEntries] = ratioOf(k);
            source.setParam(8, next.data());
            source.setParam(9, nextRatios.data());
        },
        [&] { scene.run(processor); });
    EXPECT_EQ(made, tolv::testing::kNoHeapCalls);
    EXPECT_EQ(wrong, 0);
}

TEST(OccProcessor, ABandwidthBelowTheShelfCornerFallsBackToTheCoverWeightedSum) {
    // At 1500 Hz half the rate equals CONCRETE's 750 Hz corner: the bandwidth weights vanish.
    for (const uint32_t rate : {1500u, 1000u}) {
        Scene scene;
        scene.addSource(0, 0);
        scene.addOccluder(0, 0, CONCRETE);
        scene.addOccluder(1, 0, CONCRETE);
        StubbedCoverage processor;
        processor.setSampleRate(rate);
        processor.results = {{0, 1.0f}, {1, 0.5f}};
        scene.run(processor);
        EXPECT_NEAR(scene.result(0).occFxGain_[0], 1.5f * kConcreteShelfDb, 1e-3f) << rate;
    }
}

TEST(OccProcessor, UserDefinedMaterialsStayAttenuatingAndFinite) {
    struct Case {
        float rhf, lfratio;
    };
    for (const Case c :
         {Case{-20.0f, 0.5f}, Case{30.0f, 0.5f}, Case{-3e38f, 0.5f}, Case{-20.0f, 40.0f}, Case{-3e38f, -4.0f}}) {
        OccluderProp occ;
        occ.material = USER_DEFINE;
        occ.density = 1.0f;
        occ.rhf = c.rhf;
        occ.lfratio = c.lfratio;
        const OccProcessor::OccParam p = OccProcessor().updateOccParam(occ);
        EXPECT_TRUE(std::isfinite(p.hsf_[0]) && std::isfinite(p.lpf_[2])) << c.rhf << " " << c.lfratio;
        EXPECT_LE(p.hsf_[0], 0.0f) << c.rhf << " " << c.lfratio;
        EXPECT_LE(p.lpf_[2], 1.0f) << c.rhf << " " << c.lfratio;
        EXPECT_GE(p.lpf_[2], 0.0f) << c.rhf << " " << c.lfratio;
        EXPECT_EQ(p.hsf_[1], 1000.0f);
    }
}

TEST(OccProcessor, ForgettingASourceOrOccluderDropsItsStoredRatios) {
    Scene scene;
    scene.addSource(0, 1);
    scene.addSource(1, 1);
    scene.addOccluder(0, 0, CONCRETE);
    scene.addOccluder(1, 0, CONCRETE);
    StubbedCoverage processor;
    processor.results = {{0, 0.5f}, {1, 0.25f}};
    scene.run(processor);
    EXPECT_EQ(processor.storedRatio(1, 1), 0.25f);
    processor.forgetOccluder(1);
    processor.forgetSource(0);
    EXPECT_LT(processor.storedRatio(0, 0), 0.0f);
    EXPECT_LT(processor.storedRatio(1, 1), 0.0f);
    EXPECT_EQ(processor.storedRatio(1, 0), 0.5f);

    // A new occluder under a forgotten id starts without history: undecided means uncovered.
    processor.results = {{0, 0.5f}, {1, -1.0f}};
    scene.sources.erase(0);
    scene.occluders.erase(0);
    scene.run(processor);
    EXPECT_EQ(scene.result(1).occFxCR_, 0.0f);
}

// The positions each measurement of a block took, as the marks of the rounds that wrote them: the sources', the
// listener's and each occluder's (by id). A measurement is made only where its input changed since the pair's last
// one, so a block that measured nothing of an object took what the last measurement of it took.
class MeasuredPoses : public OccProcessor {
public:
    tolv::testing::RoundMark sourceX, listenerY, occluderX;
    mutable std::vector<int64_t> sources, listener;
    mutable std::vector<std::vector<int64_t>> occluders;

    MeasuredPoses(tolv::testing::RoundMark s, tolv::testing::RoundMark l, tolv::testing::RoundMark o, size_t count)
        : sourceX(s), listenerY(l), occluderX(o), occluders(count) {}
    void clear() {
        sources.clear();
        listener.clear();
        for (auto& o : occluders) o.clear();
    }

protected:
    float measureCoverage(const tolv::util::geo::Vector3& srcPos, const tolv::util::geo::Vector3& lisPos,
                          const OccluderProp& occ, const tolv::util::geo::BoxShape* box) const override {
        sources.push_back(sourceX.roundOf(srcPos.x));
        listener.push_back(listenerY.roundOf(lisPos.y));
        occluders.at(static_cast<size_t>(occ.id)).push_back(occluderX.roundOf(occ.pos[0]));
        return OccProcessor::measureCoverage(srcPos, lisPos, occ, box);
    }
};

TEST(OccProcessor, SetterThreadsWritingPosesWhileBlocksRunSeeOnlyWholeRecordsAndEveryReturnedPose) {
    Scene scene;
    std::vector<SourceProperty*> sources;
    for (int id = 0; id < 8; ++id) sources.push_back(&scene.addSource(id, static_cast<uint32_t>(id % 2)));
    std::vector<OccluderProperty*> occluders;
    const uint32_t shapes[4][2] = {{0, 0}, {1, 3}, {2, 0}, {6, 0}};  // {type, strategy}
    for (int id = 0; id < 4; ++id) {
        auto& occ = scene.addOccluder(id, shapes[id][0], id == 3 ? USER_DEFINE : BRICK, 1.5f);
        occ.setParam(6, static_cast<float>(shapes[id][1]));
        occ.setParam(7, 10.0f);  // a cone, so the calculators do their full work
        occluders.push_back(&occ);
    }
    constexpr int kMeasured = 3;  // the occluders of ids 0 to 2 have shapes; that of id 3 reads the tables
    TavonumaProperty* listener = scene.listeners.at(0).get();
    // Two table sets per source (each source has tables of its own, as the interface asks).
    int32_t tableIds[8][2][4];
    float tableRatios[8][2][4];
    for (auto& sets : tableIds) {
        for (auto& t : sets) std::copy_n(std::begin({3, 0, 1, 2}), 4, t);
    }
    for (auto& sets : tableRatios) {
        for (auto& t : sets) std::copy_n(std::begin({0.5f, 0.1f, 0.2f, 0.3f}), 4, t);
    }

    // Three host threads write without pause, each round's poses carrying its mark: the sources' x, the listener's
    // y, the occluders' x. The blocks go on until there were kBlocks of them and each thread's poses were measured
    // anew in kHeard of them.
    using tolv::testing::RoundMark;
    constexpr RoundMark kSourceX{0.0f, 1.0f / 256.0f};
    constexpr RoundMark kListenerY{0.0f, 1.0f / 1024.0f};
    constexpr RoundMark kOccluderX{0.0f, 1.0f / 1024.0f};
    constexpr int kBlocks = 2000;
    constexpr uint64_t kHeard = 200;
    const tolv::testing::RaceDeadline deadline;
    tolv::testing::RacingThreads hosts;
    hosts.start([&](uint64_t round) {
        const int i = static_cast<int>(round % 1000000);
        for (auto* s : sources) s->setPosition(kSourceX.of(round), 0.5f, 10.0f);
        SourceProp block = sources[i % 8]->snapshot();
        block.coverRatioSize = 4;
        block.coverRatioId = tableIds[i % 8][(i / 8) % 2];
        block.coverRatio = tableRatios[i % 8][(i / 8) % 2];
        sources[i % 8]->setParam(-1, &block);
        sources[(i + 3) % 8]->setParam(7, static_cast<float>(i % 6));
        const float ratios[4] = {0.1f * static_cast<float>(i % 10), 0.5f, 0.5f, 0.5f};
        sources[(i + 5) % 8]->setParam(9, const_cast<float*>(ratios));
    });
    hosts.start([&](uint64_t round) {
        const int i = static_cast<int>(round % 1000000);
        listener->setPosition(0.0f, kListenerY.of(round), 0.0f);
        listener->setRotation(0.0f, std::sin(0.01f * static_cast<float>(i)), 0.0f,
                              std::cos(0.01f * static_cast<float>(i)));
    });
    hosts.start([&](uint64_t round) {
        const int i = static_cast<int>(round % 1000000);
        for (auto* o : occluders) {
            o->setPosition(kOccluderX.of(round), 0.0f, 5.0f);
            o->setSize(1.0f + static_cast<float>(i % 3), 1.0f, 1.0f);
            o->setParam(3, 1.0f + 0.1f * static_cast<float>(i % 10));
        }
    });
    tolv::testing::RaceWatch watch(hosts);
    hosts.waitUntilAllRan(deadline);

    MeasuredPoses processor(kSourceX, kListenerY, kOccluderX, kMeasured + 1);
    tolv::testing::HeardRounds sourceRounds(true), listenerRounds(true);
    std::vector<tolv::testing::HeardRounds> occluderRounds(kMeasured, tolv::testing::HeardRounds(true));
    const auto occludersHeard = [&] {
        uint64_t fewest = UINT64_MAX;
        for (const auto& o : occluderRounds) fewest = std::min(fewest, o.newer());
        return fewest;
    };
    const auto missed = [&] {
        uint64_t n = sourceRounds.missed() + listenerRounds.missed();
        for (const auto& o : occluderRounds) n += o.missed();
        return n;
    };
    int b = 0, bad = 0, firstBad = -1;
    const bool enough = watch.race(
        deadline,
        [&] {
            return bad > 0 || missed() > 0 ||
                   (b >= kBlocks && sourceRounds.newer() >= kHeard && listenerRounds.newer() >= kHeard &&
                    occludersHeard() >= kHeard);
        },
        [&] {
            const std::vector<uint64_t> before = hosts.rounds();
            processor.clear();
            scene.run(processor);
            const std::vector<uint64_t> after = hosts.rounds();
            const auto due = [&](size_t t) { return static_cast<int64_t>(before[t]) - 1; };
            const auto underWay = [&](size_t t) { return static_cast<int64_t>(after[t]); };
            sourceRounds.block(due(0), underWay(0), processor.sources.begin(), processor.sources.end());
            listenerRounds.block(due(1), underWay(1), processor.listener.begin(), processor.listener.end());
            for (int id = 0; id < kMeasured; ++id) {
                const auto& marks = processor.occluders[static_cast<size_t>(id)];
                occluderRounds[static_cast<size_t>(id)].block(due(2), underWay(2), marks.begin(), marks.end());
            }
            for (auto* s : sources) {
                const SourceProp r = s->snapshot();
                const bool whole = allFinite(r.occFxGain_) && allFinite(r.occFxFreq_) && allFinite(r.occFxQ_) &&
                                   r.occFxCR_ >= 0.0f && r.occFxCR_ <= 1.0f && r.allOccEnable_ <= 1u;
                if (!whole && bad++ == 0) firstBad = b;
            }
            ++b;
        });
    hosts.stop();
    EXPECT_EQ(bad, 0) << "results out of range or not finite, the first in block " << firstBad;
    EXPECT_EQ(sourceRounds.missed(), 0u) << "sources: " << sourceRounds.firstMissed();
    EXPECT_EQ(listenerRounds.missed(), 0u) << "listener: " << listenerRounds.firstMissed();
    for (int id = 0; id < kMeasured; ++id) {
        const auto& o = occluderRounds[static_cast<size_t>(id)];
        EXPECT_EQ(o.missed(), 0u) << "occluder " << id << ": " << o.firstMissed();
    }
    if (!enough) {
        const tolv::testing::Shortfall verdict = watch.shortfall(
            {sourceRounds.newer() < kHeard, listenerRounds.newer() < kHeard, occludersHeard() < kHeard}, b < kBlocks,
            "after " + std::to_string(b) +
                " blocks the poses of the sources, the listener and the occluders were "
                "measured anew in " +
                std::to_string(sourceRounds.newer()) + ", " + std::to_string(listenerRounds.newer()) + " and " +
                std::to_string(occludersHeard()) + " of them, not " + std::to_string(kHeard));
        ASSERT_TRUE(verdict.excused) << verdict.why;
        GTEST_SKIP() << verdict.why;
    }
}

}  // namespace
}  // namespace tavonuma
