// A per-source stage sets a new source's path up when the source is made (its rate, and for some stages its first
// bypassed blocks), so that the block in which many sources first sound does little more than their later blocks.
// Whatever the source's first blocks then do, they sound bit for bit as they do in a stage that set nothing up
// ahead: bypassed or processed from the first block, switched later, without a listener or a meta at first, left
// alone by the occlusion processor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/renderer/delay_effect.h"
#include "Engine/renderer/mono_occlusion_effect.h"
#include "Engine/renderer/nearfield_effect.h"
#include "Engine/renderer/sound_decay_effect.h"
#include "Engine/renderer/source_directivity_effect.h"
#include "Engine/renderer/source_gain_effect.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

// A rate other than the one a new element is made for, so that a rate set ahead shows if it is ever heard early.
constexpr uint32_t kRate = 16000;
constexpr size_t kLength = 256;
constexpr int kId = 1;

// One block of a script: whether the listener and the source have metas, and what the source asks for.
struct Step {
    bool listener = true;
    bool meta = true;
    bool on = false;         // every feature of the stages on (else every one off, at 0 dB)
    uint32_t occlusion = 1;  // the occlusion processor's verdict while on: 1 occluded, 2 left alone
};

struct Script {
    const char* what;
    std::vector<Step> steps;
};

std::vector<Step> blocks(size_t count, Step step) { return std::vector<Step>(count, step); }

std::vector<Step> then(std::vector<Step> first, const std::vector<Step>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

const Step kOff{};
const Step kOn{.on = true};

const Script kScripts[] = {
    {"bypassed from the first block, then processed, then bypassed again",
     then(then(blocks(3, kOff), blocks(3, kOn)), blocks(2, kOff))},
    {"processed from the first block, then bypassed", then(blocks(3, kOn), blocks(2, kOff))},
    {"no listener for the first blocks", then(blocks(2, Step{.listener = false, .on = true}), blocks(3, kOn))},
    {"no listener for the first blocks, bypassed", then(blocks(2, Step{.listener = false}), blocks(3, kOn))},
    {"no meta in the first block", then(blocks(1, Step{.meta = false}), then(blocks(2, kOff), blocks(2, kOn)))},
    {"occlusion left alone by the processor in the first block",
     then(blocks(1, Step{.on = true, .occlusion = 2}), blocks(3, kOn))},
};

// Sets the source's meta for `step`: near the listener, so that the near field takes part.
void apply(Pools& pools, const Step& step) {
    if (step.listener) {
        pools.addListener();
    } else {
        pools.listeners->removeMeta(0);
    }
    if (!step.meta) {
        pools.sources->removeMeta(kId);
        return;
    }
    SourceMeta& s = pools.addSource(kId, kRate);
    s.setSourcePos({0.3f, 0.0f, 0.4f});
    s.setSourceRot({0.0f, 1.0f, 0.0f, 0.0f});
    if (step.on) {
        switchOnEverything(s);
        s.setAllOccEnable(step.occlusion);
    } else {
        for (auto bit : {OCCLUSION_ENABLE, SOUND_DECAY_ENABLE, SOURCE_DIRECTIVITY_ENABLE, NEARFIELD_ENABLE})
            s.setState(bit, false);
        s.setSourceGain(0.0f);
    }
}

bool sameOutput(const FrameMap& a, const FrameMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [id, frame] : a) {
        const auto it = b.find(id);
        if (it == b.end() || !frame || !it->second) return false;
        const auto& x = frame->getRaw();
        const auto& y = it->second->getRaw();
        if (frame->getChannelCount() != it->second->getChannelCount() || x.size() != y.size() ||
            std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) != 0)
            return false;
    }
    return true;
}

template <class Stage>
class StageSetUpAhead : public ::testing::Test {};
using Stages = ::testing::Types<MonoOcclusionEffect, SDEffect, SourceGainEffect, SourceDirectivityEffect, DelayEffect,
                                NearfieldEffect>;
TYPED_TEST_SUITE(StageSetUpAhead, Stages);

TYPED_TEST(StageSetUpAhead, ANewSourcesBlocksSoundBitForBitAsInAStageThatSetNothingUpAhead) {
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.what);
        // Told the block shape, a stage sets a reserved path up; one never told sets up nothing.
        TypeParam ahead;
        TypeParam plain;
        ahead.setBlockShape(kRate, kLength);
        ahead.reserve(kId);
        plain.reserve(kId);
        Pools pools;
        for (size_t b = 0; b < script.steps.size(); ++b) {
            apply(pools, script.steps[b]);
            const FrameMap in{{kId, mono(noise(kLength, static_cast<int>(b) + 1), kRate)}};
            ahead.process(in, pools.get());
            plain.process(in, pools.get());
            ASSERT_EQ(ahead.getOutput().size(), 1u) << "block " << b;
            EXPECT_TRUE(sameOutput(ahead.getOutput(), plain.getOutput())) << "block " << b;
        }
    }
}

}  // namespace
}  // namespace tavonuma
