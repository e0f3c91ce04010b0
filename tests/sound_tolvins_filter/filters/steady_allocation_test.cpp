// Steady blocks of the elementary filters allocate nothing: once an element has met a block shape, further blocks
// of that shape (with parameters moving between them) make no heap allocation inside the element.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "block_source.h"
#include "filters/biquad_filter.h"
#include "filters/delay_mono.h"
#include "filters/drc.h"
#include "filters/mixer.h"
#include "filters/watermark.h"

namespace tolv::filters {
namespace {

using tolv::testing::heapCallsAfterWarmUp;
using tolv::testing::BlockSource;

std::vector<float> noise(size_t n, unsigned seed, float amplitude) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> v(n);
    for (float& x : v) x = d(gen);
    return v;
}

// An element fed from one source; the element's last output is held until the next block has run, as the next
// stage's published map holds it in the engine.
struct Fed {
    std::shared_ptr<BlockSource> source = std::make_shared<BlockSource>();
    std::shared_ptr<basic::FilterNode> element;
    std::shared_ptr<const basic::Frame> held;

    explicit Fed(std::shared_ptr<basic::FilterNode> e) : element(std::move(e)) {
        source->holdRecentFrames();
        source->connect(element);
    }
    void run() { held = element->process(); }
};

TEST(SteadyBlocks, WatermarkAllocatesNothingThroughBothMethodsAtEveryFrameLength) {
    // 8 kHz has the shortest frames (32 per block) and 192 kHz the longest (one per block); each count runs
    // through the QIM pass into the SVD pass of a two-character text (280 frames a pass).
    const struct {
        uint32_t rate;
        size_t blocks;
    } cases[] = {{8000, 40}, {22050, 60}, {48000, 200}, {192000, 300}};
    for (const auto& c : cases) {
        Fed fed(std::make_shared<Watermark>("watermark"));
        const std::string text = "A1";
        fed.element->setParam("code", &text, sizeof(text));
        bool sawSvd = false;
        const auto made = heapCallsAfterWarmUp(
            2, c.blocks,
            [&](size_t k) {
                fed.source->push(noise(2 * 1024, static_cast<unsigned>(k), 0.3f), 2, c.rate);
                int32_t method = -1;
                fed.element->getParam("method", &method);
                sawSvd = sawSvd || method == Watermark::SVD;
            },
            [&] { fed.run(); });
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << c.rate;
        EXPECT_TRUE(sawSvd) << c.rate;
    }
}

TEST(SteadyBlocks, BiquadLimiterDelayAndMixerAllocateNothing) {
    const size_t n = 1024;
    {
        auto biquad = std::make_shared<BiQuadFilter>("biquad");
        biquad->setSampleRate(48000);
        Fed fed(biquad);
        // Designs move between blocks (ramping blocks) and stay (steady blocks).
        EXPECT_EQ(heapCallsAfterWarmUp(
                      2, 50,
                      [&](size_t k) {
                          fed.source->push(noise(n, static_cast<unsigned>(k), 0.5f));
                          const BiQuadFilter::Param p{6.0f, 500.0f + 100.0f * static_cast<float>(k / 3), 0.7f};
                          biquad->setParam("peak", &p, sizeof p);
                      },
                      [&] { fed.run(); }),
                  tolv::testing::kNoHeapCalls);
    }
    {
        Fed fed(std::make_shared<Drc>("drc"));
        // Loud and quiet blocks by turns: the gain falls, holds and rises again.
        EXPECT_EQ(heapCallsAfterWarmUp(
                      2, 50,
                      [&](size_t k) {
                          fed.source->push(noise(2 * n, static_cast<unsigned>(k), k % 3 == 0 ? 1.8f : 0.4f), 2);
                      },
                      [&] { fed.run(); }),
                  tolv::testing::kNoHeapCalls);
    }
    {
        auto delay = std::make_shared<DelayMono>("delay");
        Fed fed(delay);
        EXPECT_EQ(heapCallsAfterWarmUp(
                      2, 50,
                      [&](size_t k) {
                          fed.source->push(noise(n, static_cast<unsigned>(k), 0.5f));
                          const uint32_t samples = 100 + static_cast<uint32_t>(k % 5) * 10;
                          delay->setParam("delay_samples", &samples, sizeof samples);
                      },
                      [&] { fed.run(); }),
                  tolv::testing::kNoHeapCalls);
    }
    {
        auto mixer = std::make_shared<Mixer>("mixer");
        std::shared_ptr<BlockSource> inputs[3];
        for (size_t i = 0; i < 3; ++i) {
            inputs[i] = std::make_shared<BlockSource>("in" + std::to_string(i));
            inputs[i]->holdRecentFrames();
            inputs[i]->connect(mixer);
        }
        std::shared_ptr<const basic::Frame> held;
        EXPECT_EQ(heapCallsAfterWarmUp(
                      2, 50,
                      [&](size_t k) {
                          for (size_t i = 0; i < 3; ++i) inputs[i]->push(noise(2 * n, unsigned(3 * k + i), 0.3f), 2);
                          const float w = 0.1f * static_cast<float>(k % 7);
                          mixer->setParam("in1", &w, sizeof w);
                      },
                      [&] { held = mixer->process(); }),
                  tolv::testing::kNoHeapCalls);
    }
}

}  // namespace
}  // namespace tolv::filters
