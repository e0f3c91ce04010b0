// The example host's scene timing and its table of the engine's rates.
#include <engine_api/tavo_numa_engine.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "engine_rates.h"
#include "scene.h"

namespace scene {
namespace {

// The master gain ramps to the lead-out's across the block it is set in, so the block after it must start no later
// than the frame before the last `leadFrames`: the lead-out starts in the last block for which that holds.
TEST(ExampleSceneLeadOut, StartsInTheLastBlockWhoseSuccessorBeginsByTheFrameBeforeTheLeadOut) {
    struct Case {
        const char* name;
        size_t blocks;
        uint32_t frames;
        uint64_t leadFrames;
        size_t expected;
    };
    const Case cases[] = {
        // 100 frames in blocks of 10.
        {"the lead-out starts on a block boundary (frame 80): the frame before it ends block 7", 10, 10, 20, 6},
        {"the lead-out starts one frame after a boundary (frame 81): frame 80 starts block 8", 10, 10, 19, 7},
        {"the lead-out starts inside a block (frame 75)", 10, 10, 25, 6},
        {"the frame before the lead-out is the first of block 7", 10, 10, 29, 6},
        {"the frame before the lead-out is the last of block 6", 10, 10, 30, 5},
        {"a lead-out of one frame: the frame before it starts the last block", 10, 10, 1, 8},
        {"block 1 starts at the frame before the lead-out", 3, 10, 19, 0},
        {"fewer blocks than the lead-out and the frame before it: the first", 3, 10, 20, 0},
        {"a scene no longer than its lead-out: the first", 2, 10, 20, 0},
        {"a scene shorter than its lead-out: the first", 1, 10, 40, 0},
        // The default run: 20 s at 48 kHz in 1024-frame blocks, 938 of them, the last 240000 frames the lead-out.
        // Block 703 starts at frame 719872, the frame before the lead-out is 720511; block 704 starts at 720896.
        {"the default run", 938, 1024, 240000, 702},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scene::leadOutBlock(c.blocks, c.frames, c.leadFrames), c.expected) << c.name;
    }
}

// The example names these rates and block units when it refuses --rate or --frame: each rate creates an engine at
// its block unit and not at half of it (so the unit is no larger and no smaller than the engine's), and the engine
// takes no rate outside the table.
TEST(ExampleEngineRates, AreTheRatesTheEngineTakesWithTheirBlockUnits) {
    const auto creates = [](uint32_t rate, uint32_t frame) {
        tavonuma::TavonumaEngine* engine = tavonuma::createEngine(0, rate, frame);
        const bool created = engine != nullptr;
        tavonuma::destroyEngine(&engine);
        return created;
    };
    for (const EngineRate& r : kEngineRates) {
        EXPECT_TRUE(creates(r.rate, r.blockUnit)) << r.rate << " Hz";
        EXPECT_FALSE(creates(r.rate, r.blockUnit / 2)) << r.rate << " Hz";
        EXPECT_FALSE(creates(r.rate, r.blockUnit * 3 / 2)) << r.rate << " Hz";
        EXPECT_EQ(blockUnitAt(r.rate), r.blockUnit);
    }
    // A frame of 1024 samples, a multiple of every unit, at every other rate up to twice the highest (12345 Hz
    // among them): the engine refuses the rate at once, before building anything.
    EXPECT_EQ(blockUnitAt(12345), 0u);
    for (uint32_t rate = 0; rate <= 2 * kEngineRates.back().rate; ++rate) {
        if (blockUnitAt(rate) == 0) {
            ASSERT_FALSE(creates(rate, 1024)) << rate << " Hz";
        }
    }
    EXPECT_EQ(engineRateList(), "8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 192000");
}

}  // namespace
}  // namespace scene
