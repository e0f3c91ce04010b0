// Property setters from host threads while the audio thread renders: every hand-over must see whole values, and
// the thread sanitizer build must report nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_api/general/tavonuma_props.h"
#include "engine_api/tavo_numa_engine.h"

namespace tavonuma {
namespace {

TEST(EngineConcurrency, SettersOnFourThreadsDuringTwentyThousandBlocks) {
    constexpr uint32_t kFrame = 256;
    TavonumaEngine* engine = createEngine(0, 48000, kFrame);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->createListener(), 0);
    std::vector<int> sources;
    for (int i = 0; i < 4; ++i) sources.push_back(engine->createSource(2));
    const int occluder = engine->createOccluder();
    const int room = engine->createRoom();
    // Handles are taken before the threads start: getting objects must not overlap a block.
    std::vector<TavonumaProperty*> sourceHandles;
    for (int id : sources) sourceHandles.push_back(engine->getSource(id));
    TavonumaProperty* listener = engine->getListener(0);
    TavonumaProperty* occ = engine->getOccluder(occluder);
    TavonumaProperty* roomHandle = engine->getRoom(room);

    std::atomic<bool> stop{false};
    int32_t ids[2] = {occluder, 99};
    float ratios[2] = {0.5f, 0.25f};
    std::vector<std::thread> hosts;
    hosts.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            for (auto* s : sourceHandles) {
                s->setPosition(static_cast<float>(i % 100), 1.0f, -2.0f);
                s->setParam(3, -static_cast<float>(i % 40));
                s->enableFeature(i % 6);
            }
        }
    });
    hosts.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            listener->setRotation(0.0f, std::sin(i * 0.01f), 0.0f, std::cos(i * 0.01f));
            listener->setParam(0, -static_cast<float>(i % 12));
        }
    });
    hosts.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            occ->setPosition(0.0f, 0.0f, static_cast<float>(i % 10));
            occ->setParam(4, 0.5f + static_cast<float>(i % 3));
            roomHandle->setParam(17, -static_cast<float>(i % 20));
        }
    });
    hosts.emplace_back([&] {
        for (int i = 0; !stop; ++i) {
            SourceProp block;
            block.coverRatioSize = 2;
            block.coverRatioId = ids;
            block.coverRatio = ratios;
            block.srcPos[0] = block.srcPos[1] = block.srcPos[2] = static_cast<float>(i % 7);
            sourceHandles[i % 4]->setParam(-1, &block);
        }
    });

    std::vector<float> in(2 * kFrame, 0.1f), out(2 * kFrame);
    for (int b = 0; b < 20000; ++b) {
        for (int id : sources) {
            engine->fillInputData(id, in.data(), kFrame, 2);
            engine->updateSourceCount(id);
        }
        engine->getEngineOut(out.data(), kFrame);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
    }
    stop = true;
    for (auto& t : hosts) t.join();
    destroyEngine(&engine);
}

}  // namespace
}  // namespace tavonuma
