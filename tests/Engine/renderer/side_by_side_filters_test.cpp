// The stages whose biquads run several sources side by side (directivity, occlusion, near field): each source must
// get the bits it gets when it is the only source of its stage, block after block, while the filters move. Eleven
// sources make a full group with a lone filter left over (directivity: nine filtered) and one with a group of two
// left over (occlusion: ten).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Engine/renderer/mono_occlusion_effect.h"
#include "Engine/renderer/nearfield_effect.h"
#include "Engine/renderer/source_directivity_effect.h"
#include "filters/biquad_lanes.h"
#include "stage_rig.h"

namespace tavonuma {
namespace {

using namespace testing;

constexpr int kSources = 11;
constexpr int kBlocks = 5;
constexpr uint32_t kRate = 48000;

// Sets source `id` up for block `block`; returns whether its filters run this block.
using Place = std::function<bool(SourceMeta&, int id, int block)>;

// What a test reads of a source's path: whether its filters run this block, and whether each of them took its
// block from the run ahead.
template <class Stage>
struct Probe {
    std::function<bool(Open<Stage>&, int id)> runsFilters;
    std::function<std::vector<bool>(Open<Stage>&, int id)> ranAhead;
};

template <class Stage>
void expectSideBySideGivesTheBitsOfEachSourceAlone(const Place& place, const Probe<Stage>& probe) {
    Pools together;
    together.addListener();
    Open<Stage> stage;
    std::vector<Pools> alonePools(kSources);
    std::vector<Open<Stage>> aloneStages(kSources);
    for (auto& pools : alonePools) pools.addListener();

    for (int block = 0; block < kBlocks; ++block) {
        FrameMap frames;
        std::vector<bool> filtered(kSources);
        for (int id = 0; id < kSources; ++id) {
            filtered[id] = place(together.addSource(id, kRate), id, block);
            place(alonePools[id].addSource(id, kRate), id, block);
            frames.emplace(id, mono(noise(256, 100 + static_cast<uint32_t>(block * kSources + id), 0.5f), kRate));
        }
        stage.process(frames, together.get());
        const auto out = stage.getOutput();
        for (int id = 0; id < kSources; ++id)
            EXPECT_EQ(probe.runsFilters(stage, id), filtered[id]) << "block " << block << ", source " << id;
        int groupPosition = 0;  // among the sources filtered this block
        const int filteredCount = static_cast<int>(std::count(filtered.begin(), filtered.end(), true));
        for (int id = 0; id < kSources; ++id) {
            aloneStages[id].process({{id, frames.at(id)}}, alonePools[id].get());
            const auto alone = aloneStages[id].getOutput().at(id)->getRaw();
            const auto& shared = out.at(id)->getRaw();
            ASSERT_EQ(alone.size(), shared.size());
            EXPECT_EQ(std::memcmp(alone.data(), shared.data(), alone.size() * sizeof(float)), 0)
                << "block " << block << ", source " << id;
            if (!filtered[id]) continue;
            // Every filter of a group of two or more took its block from the run ahead; a lone last one ran alone.
            constexpr int kGroup = static_cast<int>(tolv::filters::kMaxBiquadLanes);
            const bool inGroup = groupPosition / kGroup < filteredCount / kGroup || filteredCount % kGroup > 1;
            for (bool ran : probe.ranAhead(stage, id))
                EXPECT_EQ(ran, inGroup) << "block " << block << ", source " << id;
            for (bool ran : probe.ranAhead(aloneStages[id], id)) EXPECT_FALSE(ran);
            ++groupPosition;
        }
    }
}

TEST(SideBySideFilters, DirectivityLowPassesGiveEachSourceItsOwnBits) {
    // Sources 2 and 5 are omnidirectional and pass unfiltered; the others turn at their own pace.
    const Place place = [](SourceMeta& s, int id, int block) {
        s.setSourcePos({0.5f, 0.0f, 2.0f});
        const float turn = 0.3f + 0.05f * static_cast<float>(id + block);
        s.setSourceRot({0.0f, std::sin(turn), 0.0f, std::cos(turn)});
        s.setShape(id == 2 || id == 5 ? 0.0f : 0.3f + 0.1f * static_cast<float>(id));
        s.setFocus(1.0f);
        s.setState(SOURCE_DIRECTIVITY_ENABLE, true);
        return id != 2 && id != 5;
    };
    expectSideBySideGivesTheBitsOfEachSourceAlone<SourceDirectivityEffect>(
        place, {[](auto& stage, int id) { return !stage.getPath(id).isBypassed(); },
                [](auto& stage, int id) {
                    return std::vector<bool>{stage.getPath(id).getElement()->lowPass().lastBlockRanAhead()};
                }});
}

TEST(SideBySideFilters, OcclusionShelvesAndLowPassesGiveEachSourceItsOwnBits) {
    // Every source but 3 is occluded by frequency, its cover changing every block; source 3 is occluded without
    // frequency (no filters).
    const Place place = [](SourceMeta& s, int id, int block) {
        s.setSourcePos({1.0f + static_cast<float>(id), 0.0f, 2.0f});
        occludeByConcreteWall(s);
        s.setOccType(id == 3 ? 1 : 0);
        s.setOccFxCR(0.3f + 0.1f * static_cast<float>((id + block) % 6));
        s.setOccFxGain({-20.0f - static_cast<float>(block + id), 0.2f});
        s.setOccFxFreq({700.0f + 50.0f * static_cast<float>(block), 9000.0f - 300.0f * static_cast<float>(id)});
        return id != 3;
    };
    expectSideBySideGivesTheBitsOfEachSourceAlone<MonoOcclusionEffect>(
        place, {[](auto& stage, int id) {
                    return !stage.getPath(id).isBypassed() && stage.getPath(id).getElement()->filtersByFrequency();
                },
                [](auto& stage, int id) {
                    const auto element = stage.getPath(id).getElement();
                    return std::vector<bool>{element->highShelf().lastBlockRanAhead(),
                                             element->lowPass().lastBlockRanAhead()};
                }});
}

TEST(SideBySideFilters, NearFieldShelvesGiveEachSourceItsOwnBits) {
    // Sources 0 to 4 move about within the near field, 5 and 6 stay beyond it.
    const Place place = [](SourceMeta& s, int id, int block) {
        const float r = id < 5 ? 0.3f + 0.1f * static_cast<float>(id) + 0.05f * static_cast<float>(block) : 3.0f;
        const float a = 0.4f * static_cast<float>(id) + 0.2f * static_cast<float>(block);
        s.setSourcePos({r * std::sin(a), 0.1f, r * std::cos(a)});
        s.setState(NEARFIELD_ENABLE, true);
        s.setNearIntensity(1.0f);
        return id < 5;
    };
    expectSideBySideGivesTheBitsOfEachSourceAlone<NearfieldEffect>(
        place, {[](auto& stage, int id) { return !stage.getPath(id).isBypassed(); },
                [](auto& stage, int id) {
                    return std::vector<bool>{stage.getPath(id).getElement()->lowShelf().lastBlockRanAhead()};
                }});
}

}  // namespace
}  // namespace tavonuma
