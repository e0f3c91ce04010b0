/*
 * Checks the engine factory through its public functions: createEngine gives an engine for types 0
 * and 1 that reports the rate and frame length it was given, gives null for each combination the
 * table lists as refused, and destroyEngine sets the caller's pointer to null and accepts null. A
 * new engine with no sources writes zeros.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine_api/tavo_numa_engine.h"

namespace tavonuma {
namespace {

TEST(EngineFactory, MakesBothEngineTypesWithTheirRateAndFrameLength) {
    for (int type : {0, 1}) {
        TavonumaEngine* engine = createEngine(type, 44100, 512);
        ASSERT_NE(engine, nullptr) << type;
        EXPECT_EQ(engine->getSamplingRate(), 44100u);
        EXPECT_EQ(engine->getFrameLen(), 512u);
        destroyEngine(&engine);
        // destroyEngine takes the pointer's address so that it can clear the caller's variable.
        EXPECT_EQ(engine, nullptr);
    }
}

TEST(EngineFactory, RefusesUnknownTypesRatesAndFrameLengthsItCannotRender) {
    struct Case {
        int type;
        uint32_t rate;
        uint32_t frameLen;
        bool made;
    };
    // For example, 48000 Hz is made with 256 but refused with 128 or 1000.
    for (const Case c : {Case{2, 48000, 1024, false}, Case{-1, 48000, 1024, false}, Case{0, 12000, 1024, false},
                         Case{0, 0, 1024, false}, Case{0, 48000, 0, false}, Case{0, 48000, 1000, false},
                         Case{0, 48000, 128, false}, Case{0, 48000, 256, true}, Case{0, 8000, 64, true},
                         Case{0, 8000, 32, false}, Case{0, 192000, 2048, true}, Case{0, 96000, 768, false},
                         Case{1, 11025, 192, true}, Case{0, 48000, 16384, true}, Case{0, 8000, 16384, true},
                         Case{0, 48000, 16640, false}, Case{0, 192000, 17408, false},
                         Case{1, 44100, 1u << 31, false}}) {
        TavonumaEngine* engine = createEngine(c.type, c.rate, c.frameLen);
        EXPECT_EQ(engine != nullptr, c.made) << c.type << " " << c.rate << " " << c.frameLen;
        // A refused case leaves engine null, so this also checks destroying a null engine.
        destroyEngine(&engine);
    }
    // Both a null pointer-to-pointer and a pointer to a null engine must pass without a crash.
    destroyEngine(nullptr);
    TavonumaEngine* none = nullptr;
    destroyEngine(&none);
}

TEST(EngineFactory, AnEngineWithoutSourcesRendersSilence) {
    TavonumaEngine* engine = createEngine(0, 48000, 256);
    ASSERT_NE(engine, nullptr);
    // Filled with ones so that an unwritten sample shows; 512 floats hold 256 stereo frames.
    std::vector<float> out(512, 1.0f);
    engine->getEngineOut(out.data(), 256);
    EXPECT_EQ(out, std::vector<float>(512, 0.0f));
    destroyEngine(&engine);
}

}  // namespace
}  // namespace tavonuma
