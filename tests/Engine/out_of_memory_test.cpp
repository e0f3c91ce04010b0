// Creating and destroying objects when memory runs out part of the way: the call throws std::bad_alloc and the
// engine is as it was before the call. Two engines play the same scene; one of them is given the call with its
// n-th allocation failing, for every n until the call completes. After each failure both render a block and must
// give the same output to the bit, and the failed engine's objects must be the other's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Engine/tavonuma_engine_impl.h"
#include "allocation_counter.h"
#include "engine_api/tavo_numa_engine.h"
#include "engine_api/tavonuma_keys.h"

namespace tavonuma {
namespace {

constexpr uint32_t kRate = 48000, kFrame = 256;

// A listener in a room with a wall, and three sources with every feature on, all driven through the public
// interface.
class Scene {
public:
    Scene() : engine_(createEngine(0, kRate, kFrame)), in_(kFrame), out_(2 * kFrame) {
        engine_->createListener();
        room = engine_->createRoom();
        TavonumaProperty& r = *engine_->getRoom(room);
        r.setSize(20.0f, 6.0f, 20.0f);
        r.setParam(room_key::PRESET, 5.0f);
        wall = engine_->createOccluder();
        TavonumaProperty& w = *engine_->getOccluder(wall);
        w.setPosition(0.0f, 0.0f, 1.5f);
        w.setSize(2.0f, 2.0f, 0.2f);
        w.setParam(occluder_key::TYPE, 1.0f);
        w.setParam(occluder_key::MATERIAL, 10.0f);
        for (int i = 0; i < 3; ++i) sources.push_back(addSource(i));
    }
    ~Scene() { destroyEngine(&engine_); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    TavonumaEngine& engine() { return *engine_; }
    const TavonumaEngineImpl& impl() const { return dynamic_cast<const TavonumaEngineImpl&>(*engine_); }

    int addSource(int i) {
        const int id = engine_->createSource(1);
        TavonumaProperty& s = *engine_->getSource(id);
        s.setParam(source_key::GAIN, -6.0f);
        s.setParam(source_key::MIN_DISTANCE, 1.0f);
        s.setPosition(1.5f * static_cast<float>(i) - 1.5f, 0.0f, 2.0f + static_cast<float>(i));
        for (int f : {source_feature::REVERB, source_feature::OCCLUSION, source_feature::SOUND_DECAY,
                      source_feature::DIRECTIVITY, source_feature::NEARFIELD}) {
            s.enableFeature(f);
        }
        return id;
    }

    // Block k: every live source's samples and tick, then the output.
    const std::vector<float>& block(size_t k) {
        for (int id : sources) {
            if (engine_->getSource(id) == nullptr) continue;
            for (uint32_t i = 0; i < kFrame; ++i)
                in_[i] = 0.3f * static_cast<float>(((k * kFrame + i) * (7u + static_cast<unsigned>(id))) % 97) / 97.0f;
            engine_->fillInputData(id, in_.data(), kFrame, 1);
            engine_->updateSourceCount(id);
        }
        engine_->getEngineOut(out_.data(), static_cast<int>(kFrame));
        return out_;
    }

    // The objects the host can reach, as text: the same text means the same objects.
    std::string objects() const {
        auto& e = *engine_;
        std::string s;
        for (int id = 0; id < 8; ++id) {
            if (e.getSource(id)) s += "s" + std::to_string(id) + " ";
            if (e.getRoom(id)) s += "r" + std::to_string(id) + " ";
            if (e.getOccluder(id)) s += "o" + std::to_string(id) + " ";
        }
        if (e.getListener(0)) s += "l";
        return s;
    }

    int room = -1;
    int wall = -1;
    std::vector<int> sources;

private:
    TavonumaEngine* engine_;
    std::vector<float> in_, out_;
};

TEST(OutOfMemory, ACreateOrDestroyCallThatRunsOutOfMemoryThrowsAndLeavesTheEngineAsItWas) {
    struct Case {
        const char* what;
        // The call, on either engine; returns what the host would keep of it (a new id, or 0).
        std::function<int(Scene&)> call;
        // Whether it needs memory at all (a call that needs none cannot run out of it).
        bool allocates = true;
    };
    const Case cases[] = {
        {"a source created",
         [](Scene& s) {
             const int id = s.addSource(3);
             s.sources.push_back(id);
             return id;
         }},
        {"a sounding source destroyed",
         [](Scene& s) {
             s.engine().destroySource(s.sources[1]);
             return 0;
         }},
        {"a room created", [](Scene& s) { return s.engine().createRoom(); }},
        {"a room destroyed",
         [](Scene& s) {
             s.engine().destroyRoom(s.room);
             return 0;
         },
         false},
        {"an occluder created", [](Scene& s) { return s.engine().createOccluder(); }},
        {"an occluder destroyed",
         [](Scene& s) {
             s.engine().destroyOccluder(s.wall);
             return 0;
         },
         false},
        {"the listener destroyed",
         [](Scene& s) {
             s.engine().destroyListener(0);
             return 0;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene plain, failing;
        size_t k = 0;
        for (; k < 4; ++k) ASSERT_EQ(plain.block(k), failing.block(k));
        long failures = 0;
        for (long n = 0;; ++n) {
            bool threw = false, failed = false;
            int kept = 0;
            {
                tolv::testing::FailOneAllocation fail(n);
                try {
                    kept = c.call(failing);
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
                failed = fail.failed();
            }
            if (!threw) {
                // The call completed (no allocation failed, or one it could do without): so does the other's.
                EXPECT_EQ(c.call(plain), kept) << "after " << n << " allocations";
                break;
            }
            ASSERT_TRUE(failed) << "a bad_alloc without a failed allocation";
            ++failures;
            ASSERT_EQ(failing.objects(), plain.objects()) << "allocation " << n << " failed";
            ASSERT_EQ(failing.block(k), plain.block(k)) << "allocation " << n << " failed";
            ++k;
        }
        if (c.allocates)
            EXPECT_GT(failures, 0) << "the call made no allocation to fail";
        else
            EXPECT_EQ(failures, 0) << "the call needs no memory of its own";
        EXPECT_EQ(failing.objects(), plain.objects());
        for (size_t end = k + 4; k < end; ++k) ASSERT_EQ(failing.block(k), plain.block(k)) << "block " << k;
        EXPECT_EQ(failing.impl().scrubbedSampleCount(), 0u);
    }
}

}  // namespace
}  // namespace tavonuma
