// createSource sets a new source's paths up in the stages of the engine's chain (a per-source stage's path runs at
// the engine's rate, its element settled as its first bypassed block would leave it), so that the block in which
// many sources first sound does little more than their later blocks. The stages are the engine's own, taken from
// the chain buildPath makes, so a stage added to it is covered without being named here. Whatever the sources' first
// blocks then do, every stage sounds bit for bit as in a chain that set nothing up ahead: bypassed or processed
// from the first block, the near field bypassed or processing while the others process, switched later, without a
// listener or a meta at first, left alone by the occlusion processor; several sources at once, so that the filters
// of several sources run side by side, and one of them first sounding beside sources in their later blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Engine/renderer/source_stage.h"
#include "Engine/tavonuma_engine_impl.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

// A rate other than the one a new element is made for, so that a rate set ahead shows if it is ever heard early.
constexpr uint32_t kRate = 16000;
constexpr size_t kLength = 256;

// The engine's chain as buildPath makes it, a block of which the test runs stage by stage on frames and metas of
// its own.
class Chain : public TavonumaEngineImpl {
public:
    Chain(uint32_t rate, uint32_t frameLen) : TavonumaEngineImpl(rate, frameLen) { buildPath(); }

    // One block of every stage after the source buffer, in chain order, the stages that read the source buffer
    // reading `frames`.
    void run(const FrameMap& frames, const void* pools) {
        for (size_t i = 1; i < rendererList_.size(); ++i) {
            const size_t input = rendererList_[i].inputFromRenderer;
            rendererList_[i].renderer->process(
                input == SOURCE_BUFFER ? frames : rendererList_[input].renderer->getOutput(), pools);
        }
    }
    size_t size() const { return rendererList_.size(); }
    const FrameMap& output(size_t stage) const { return rendererList_[stage].renderer->getOutput(); }
    // The chain's stages that keep a path per source, by their place in the chain.
    std::vector<std::pair<size_t, SourcePaths*>> sourceStages() const {
        std::vector<std::pair<size_t, SourcePaths*>> found;
        for (size_t i = 0; i < rendererList_.size(); ++i) {
            if (auto* stage = dynamic_cast<SourcePaths*>(rendererList_[i].renderer.get()))
                found.emplace_back(i, stage);
        }
        return found;
    }
};

// One block of a script: whether the listener and the sources have metas, and what the sources ask for.
struct Step {
    bool listener = true;
    bool meta = true;
    bool on = false;         // every feature of the per-source stages on (else every one off, at 0 dB)
    bool near = true;        // within the near field's reach (else five times as far)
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
    {"processed out of the near field's reach (near field bypassed), then within it",
     then(blocks(3, Step{.on = true, .near = false}), blocks(3, kOn))},
    {"no listener for the first blocks", then(blocks(2, Step{.listener = false, .on = true}), blocks(3, kOn))},
    {"no listener for the first blocks, bypassed", then(blocks(2, Step{.listener = false}), blocks(3, kOn))},
    {"no meta in the first block", then(blocks(1, Step{.meta = false}), then(blocks(2, kOff), blocks(2, kOn)))},
    {"occlusion left alone by the processor in the first block",
     then(blocks(1, Step{.on = true, .occlusion = 2}), blocks(3, kOn))},
};

// Where each source sits within the near field's reach, each in a direction of its own.
const std::array<float, 3> kPlaces[] = {{0.3f, 0.0f, 0.4f}, {-0.4f, 0.1f, 0.2f}, {0.1f, -0.2f, -0.5f}};
// The block from which the last source sounds: its first block comes beside the others' later ones.
constexpr size_t kLateStart = 2;

// Sets source `id`'s meta for `step`.
void apply(Pools& pools, int id, std::array<float, 3> place, const Step& step) {
    if (!step.meta) {
        pools.sources->removeMeta(id);
        return;
    }
    SourceMeta& s = pools.addSource(id, kRate);
    const float reach = step.near ? 1.0f : 5.0f;
    s.setSourcePos({reach * place[0], reach * place[1], reach * place[2]});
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

TEST(StageSetUpAhead, ANewSourcesBlocksSoundBitForBitAsInAChainThatSetNothingUpAhead) {
    const uint32_t multiple = util::requiredFrameMultiple(kRate);
    ASSERT_TRUE(multiple != 0 && kLength % multiple == 0);
    for (const Script& script : kScripts) {
        SCOPED_TRACE(script.what);
        // The sources are made by the one engine's createSource, which sets their paths up; the other chain's
        // stages meet them first in a block, as stages that set nothing up ahead.
        Chain ahead(kRate, kLength);
        Chain plain(kRate, kLength);
        std::vector<int> ids;
        for (size_t k = 0; k < std::size(kPlaces); ++k) ids.push_back(ahead.createSource(1));
        Pools pools;
        const size_t count = script.steps.size() + kLateStart;
        for (size_t b = 0; b < count; ++b) {
            const Step& step = script.steps[std::min(b, script.steps.size() - 1)];
            if (step.listener) {
                pools.addListener();
            } else {
                pools.listeners->removeMeta(0);
            }
            FrameMap in;
            for (size_t k = 0; k < ids.size(); ++k) {
                apply(pools, ids[k], kPlaces[k], step);
                if (k + 1 < ids.size() || b >= kLateStart)
                    in.emplace(ids[k], mono(noise(kLength, static_cast<int>(100 * k + b) + 1), kRate));
            }
            ahead.run(in, pools.get());
            plain.run(in, pools.get());
            size_t publishing = 0;
            for (size_t i = 1; i < ahead.size(); ++i) {
                EXPECT_TRUE(sameOutput(ahead.output(i), plain.output(i))) << "block " << b << ", stage " << i;
                if (ahead.output(i).count(ids[0]) != 0) ++publishing;
            }
            // The comparison is of stages that rendered the sources.
            ASSERT_GT(publishing, 0u) << "block " << b;
        }
    }
}

TEST(StageSetUpAhead, AReservedPathAlreadyRunsAtTheEnginesRateInEveryPerSourceStage) {
    // Two rates, so that a path set up at any one fixed rate is told from one set up at the engine's.
    for (const uint32_t rate : {kRate, 48000u}) {
        SCOPED_TRACE(rate);
        Chain chain(rate, kLength);
        const auto stages = chain.sourceStages();
        ASSERT_FALSE(stages.empty());
        // A source made before any block, and one made after blocks ran with the first.
        const int first = chain.createSource(1);
        for (const auto& [at, stage] : stages) EXPECT_EQ(stage->pathRate(first), rate) << "stage " << at;
        Pools pools;
        pools.addListener();
        pools.addSource(first, rate);
        for (int b = 0; b < 2; ++b) chain.run({{first, mono(noise(kLength, b + 1), rate)}}, pools.get());
        const int second = chain.createSource(1);
        for (const auto& [at, stage] : stages) EXPECT_EQ(stage->pathRate(second), rate) << "stage " << at;
    }
}

}  // namespace
}  // namespace tavonuma
