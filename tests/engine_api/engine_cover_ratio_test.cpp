// The host's cover-ratio tables through the public interface: a count set after the tables were handed over never
// makes the engine read or write past them, and every input kept for the engine fuzz targets runs clean on both
// engine types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api_harness.h"

namespace tavonuma {
namespace {

TEST(EngineCoverRatioTables, ACountPastTheHostsTablesNeitherReadsNorWritesBeyondThem) {
    TavonumaEngine* engine = createEngine(0, 48000, 256);
    ASSERT_NE(engine, nullptr);
    engine->createListener();
    const int source = engine->createSource(1);
    const int occluder = engine->createOccluder();
    engine->getOccluder(occluder)->setParam(0, static_cast<float>(CONCRETE));
    engine->getOccluder(occluder)->setParam(8, 9.0f);  // coverage from the source's table

    // Four-entry tables on the heap, so that the address sanitizer sees any access past them.
    std::vector<int32_t> ids = {occluder, 7, 8, 9};
    std::vector<float> ratios = {0.5f, 0.1f, 0.2f, 0.3f};
    SourceProp block;
    block.occlusionEnable = 1;
    block.gain = 0.0f;
    block.srcPos[0] = block.srcPos[1] = block.srcPos[2] = 1.0f;
    block.coverRatioSize = 4;
    block.coverRatioId = ids.data();
    block.coverRatio = ratios.data();
    TavonumaProperty* handle = engine->getSource(source);
    handle->setParam(-1, &block);
    handle->setParam(7, 1e6f);

    std::vector<int32_t> manyIds(64, 3);
    std::vector<float> manyRatios(64, 0.75f);
    handle->setParam(8, manyIds.data());
    handle->setParam(9, manyRatios.data());
    EXPECT_EQ(ids, (std::vector<int32_t>{3, 3, 3, 3}));
    EXPECT_EQ(ratios, (std::vector<float>(4, 0.75f)));

    std::vector<float> in(256, 0.5f), out(512);
    for (int b = 0; b < 3; ++b) {
        engine->fillInputData(source, in.data(), 256, 1);
        engine->updateSourceCount(source);
        engine->getEngineOut(out.data(), 256);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
    destroyEngine(&engine);
}

TEST(EngineFuzzCorpus, EverySeedRunsClean) {
    const std::filesystem::path corpus = ZENTARO_ENGINE_FUZZ_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        for (int type : {0, 1}) EXPECT_EQ(runEngineApiInput(type, bytes.data(), bytes.size()), 0) << type;  // a finding aborts
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}

}  // namespace
}  // namespace tavonuma
