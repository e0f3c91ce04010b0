// Cost of the occlusion processor's work for one block: every source with occlusion on measured against every
// occluder, with the occluders' shapes mixed (sphere, boxes by rays and by projection, cylinder, table) and the
// sources spread around them so that the calculators do their full work. Either the listener moves a little every
// block, so that every pair is measured anew, or the scene stands still, so that the pairs keep their ratios and
// no geometry is computed after the first block (counter measured_per_block: the calculators' runs per block).
// A second scene has one wall measured with rays and every source moving every block, measured with the wall's
// box prepared once per block (as the engine runs) and with every measurement starting from the bare record.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Engine/counted_occlusion.h"
#include "Engine/occ_processor.h"
#include "Engine/property/listener_property.h"
#include "Engine/property/occluder_property.h"
#include "Engine/property/source_property.h"

namespace {

using namespace tavonuma;

struct Registries {
    Properties sources, rooms, occluders, listeners;
    void* array[4] = {&sources, &rooms, &occluders, &listeners};
};

// The processor measuring every pair from the occluder's bare record, with no box prepared for the block.
class UnpreparedOcclusion : public OccProcessor {
protected:
    float measureCoverage(const tolv::util::geo::Vector3& srcPos, const tolv::util::geo::Vector3& lisPos,
                          const OccluderProp& occ, const tolv::util::geo::BoxShape*) const override {
        return OccProcessor::measureCoverage(srcPos, lisPos, occ, nullptr);
    }
};

// range(0) sources circling a listener at 0.4 to 6 m, each moved every block, behind and beside a 3 x 2.5 m wall
// 2 m ahead measured with 11 rays; range(1) 1 prepares the wall's box once per block, 0 measures from the record.
void BM_MovingSourcesOneWall(benchmark::State& state) {
    const int sourceCount = static_cast<int>(state.range(0));
    Registries r;
    auto listener = std::make_unique<ListenerProperty>(0);
    listener->setPosition(0.0f, 1.6f, 0.0f);
    r.listeners.emplace(0, std::move(listener));
    auto wall = std::make_unique<OccluderProperty>(0);
    wall->setPosition(0.0f, 1.5f, 2.0f);
    wall->setSize(3.0f, 2.5f, 0.3f);
    wall->setParam(0, static_cast<float>(CONCRETE));
    wall->setParam(3, 1.5f);
    wall->setParam(6, 2.0f);
    wall->setParam(8, 1.0f);
    r.occluders.emplace(0, std::move(wall));
    std::vector<SourceProperty*> sources;
    for (int id = 0; id < sourceCount; ++id) {
        auto src = std::make_unique<SourceProperty>(id);
        src->enableFeature(2);
        sources.push_back(src.get());
        r.sources.emplace(id, std::move(src));
    }
    std::unique_ptr<OccProcessor> processor =
        state.range(1) != 0 ? std::make_unique<OccProcessor>() : std::make_unique<UnpreparedOcclusion>();
    int64_t blocks = 0;
    for (auto _ : state) {
        const float t = static_cast<float>(blocks++) * 256.0f / 48000.0f;
        for (int i = 0; i < sourceCount; ++i) {
            const float phase = 6.2831853f * static_cast<float>(i) / static_cast<float>(sourceCount);
            const float angle = phase + (0.3f + 0.05f * static_cast<float>(i % 7)) * t;
            const float radius = i % 4 == 0 ? 0.8f + 0.6f * std::sin(1.3f * t + phase)
                                            : 1.5f + 4.5f * static_cast<float>(i % 11) / 10.0f;
            sources[i]->setPosition(radius * std::sin(angle), 1.6f + 0.5f * std::sin(0.7f * t + phase),
                                    radius * std::cos(angle));
        }
        processor->process(r.array);
        benchmark::ClobberMemory();
    }
}

// range(0) sources, range(1) occluders; range(2) 1 makes every occluder a table occluder, which needs no geometry:
// what remains is the processor's own work (locked copies, pair table, filter settings); range(3) 1 keeps the
// scene still, 0 moves the listener by a millimetre every block.
void BM_OcclusionProcessor(benchmark::State& state) {
    const int sourceCount = static_cast<int>(state.range(0));
    const int occluderCount = static_cast<int>(state.range(1));
    const bool tablesOnly = state.range(2) != 0;
    const bool still = state.range(3) != 0;
    Registries r;
    r.listeners.emplace(0, std::make_unique<ListenerProperty>(0));

    // {type, strategy}: sphere, box with 1, 6 and 11 rays, box projection, cylinder, table, sphere.
    const uint32_t shapes[8][2] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {7, 0}, {0, 0}};
    for (int id = 0; id < occluderCount; ++id) {
        auto occ = std::make_unique<OccluderProperty>(id);
        const float a = 6.2831853f * static_cast<float>(id) / static_cast<float>(occluderCount);
        occ->setPosition(3.0f * std::cos(a), 0.2f, 3.0f * std::sin(a));
        occ->setRotation(0.0f, 0.0871557f, 0.0f, 0.9961947f);
        occ->setSize(1.5f, 2.0f, 0.5f);
        occ->setParam(0, static_cast<float>(id % 2 == 0 ? CONCRETE : WOOD));
        occ->setParam(3, 1.5f);
        occ->setParam(4, 0.8f);
        occ->setParam(5, 2.0f);
        occ->setParam(6, static_cast<float>(shapes[id % 8][1]));
        occ->setParam(7, 15.0f);
        occ->setParam(8, static_cast<float>(tablesOnly ? 7 : shapes[id % 8][0]));
        r.occluders.emplace(id, std::move(occ));
    }
    static int32_t tableIds[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    static float tableRatios[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    for (int id = 0; id < sourceCount; ++id) {
        auto src = std::make_unique<SourceProperty>(id);
        SourceProp block = src->snapshot();
        block.occlusionEnable = 1;
        block.occType = static_cast<uint32_t>(id % 2);
        const float a = 6.2831853f * static_cast<float>(id) / static_cast<float>(sourceCount);
        const float d = 4.0f + static_cast<float>(id % 5);
        block.srcPos[0] = d * std::cos(a);
        block.srcPos[1] = 0.1f * static_cast<float>(id % 3);
        block.srcPos[2] = d * std::sin(a);
        block.coverRatioSize = 8;
        block.coverRatioId = tableIds;
        block.coverRatio = tableRatios;
        src->setParam(-1, &block);
        r.sources.emplace(id, std::move(src));
    }

    testing::CountedOcclusion processor;
    processor.setSampleRate(48000);
    processor.process(r.array);  // first block stores the pairs
    processor.measurements = 0;
    TavonumaProperty& listener = *r.listeners.at(0);
    int64_t blocks = 0;
    for (auto _ : state) {
        if (!still) listener.setPosition(blocks % 2 == 0 ? 0.001f : 0.0f, 0.0f, 0.0f);
        processor.process(r.array);
        ++blocks;
        benchmark::ClobberMemory();
    }
    state.counters["measured_per_block"] =
        blocks > 0 ? static_cast<double>(processor.measurements) / static_cast<double>(blocks) : 0.0;
    state.counters["pairs"] = static_cast<double>(sourceCount * occluderCount);
    state.counters["per_pair_ns"] =
        benchmark::Counter(static_cast<double>(sourceCount * occluderCount),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_OcclusionProcessor)
    ->ArgNames({"sources", "occluders", "tables_only", "still"})
    ->Args({1, 8, 0, 0})
    ->Args({64, 8, 0, 0})
    ->Args({256, 8, 0, 0})
    ->Args({256, 8, 1, 0})
    ->Args({64, 1000, 0, 0})
    ->Args({64, 1000, 0, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_MovingSourcesOneWall)
    ->ArgNames({"sources", "prepared"})
    ->Args({256, 0})
    ->Args({256, 1})
    ->Unit(benchmark::kMicrosecond);
