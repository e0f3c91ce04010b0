// Steady blocks of the ambisonic encoder and of the binaural decoder inside its re-blocking path allocate
// nothing: once they have met a block shape, moving sources, silence and bypassed stretches cost no heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "basic/bufferx_signal_path.h"
#include "codec/ambisonic_encoder.h"
#include "codec/ambisonic_she_hrft.h"
#include "codec_rig.h"
#include "filters/constant_output.h"

namespace tolv::codec {
namespace {

using testing::noise;
using testing::planarFrame;
using tolv::testing::heapCallsAfterWarmUp;

TEST(SteadyBlocks, AmbisonicEncoderAllocatesNothingWhileTheSourceMoves) {
    const struct {
        uint32_t rate;
        size_t n;
    } shapes[] = {{48000, 1024}, {44100, 512}, {16000, 160}};
    for (const auto& shape : shapes) {
        auto input = std::make_shared<filters::ConstantOutput>("input", nullptr);
        auto encoder = std::make_shared<AmbisonicEncoder>("encoder");
        input->connect(encoder);
        encoder->setSampleRate(shape.rate);
        std::shared_ptr<const basic::Frame> held;
        // Every block's direction is asked for once before the count, as the cache is filled for each new cell.
        const auto direction = [](size_t k) { return 7.0f * static_cast<float>(k % 12); };
        AmbiEncodeParams::CellGains own;
        for (size_t k = 0; k < 12; ++k) AmbiEncodeParams::getAmbiEncodeParams(direction(k), 10.0f, own);
        const auto made = heapCallsAfterWarmUp(
            2, 40,
            [&](size_t k) {
                input->setOutputBuffer(planarFrame(1, shape.rate, shape.n, noise(shape.n, unsigned(k))));
                // Both angles -1 is a silent block.
                const bool silent = k % 9 == 4;
                const float theta = silent ? -1.0f : direction(k), phi = silent ? -1.0f : 10.0f;
                encoder->setParam("theta", &theta, 4);
                encoder->setParam("phi", &phi, 4);
                encoder->setBypassed(k % 10 == 7);
            },
            [&] { held = encoder->process(); });
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << shape.rate;
    }
}

TEST(SteadyBlocks, BinauralDecoderAllocatesNothingInsideItsReblockingPath) {
    using Path = basic::BufferXSignalPath<AmbisonicShe, 256, 2>;
    const struct {
        uint32_t rate;
        uint64_t n;
        uint32_t headset;
    } cases[] = {{48000, 1024, 0}, {48000, 480, 2}, {192000, 1024, 1}, {8000, 256, 3}};
    for (const auto& c : cases) {
        auto input = std::make_shared<filters::ConstantOutput>("input", nullptr);
        auto path = std::make_shared<Path>("decoder");
        input->connect(path);
        path->setSampleRate(c.rate);
        path->setParam("headset_model", &c.headset, 4);
        std::shared_ptr<const basic::Frame> held;
        const auto made = heapCallsAfterWarmUp(
            3, 40,
            [&](size_t k) {
                // The engine's stage sets rate and processing length before every block.
                path->setSampleRate(c.rate);
                path->setParam("change_process_length", &c.n, 8);
                // Loud blocks, a silent stretch (the decoder skips its convolutions) and a bypassed block.
                const float level = k % 8 == 5 || k % 8 == 6 ? 0.0f : 0.5f;
                input->setOutputBuffer(planarFrame(16, c.rate, c.n, noise(16 * c.n, unsigned(k), level)));
                path->setBypassed(k % 13 == 9);
            },
            [&] { held = path->process(); });
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << c.rate << " " << c.n;
    }
}

TEST(SteadyBlocks, BinauralDecoderSwitchesSetsAndHeadsetsWithoutAllocating) {
    using Path = basic::BufferXSignalPath<AmbisonicShe, 256, 2>;
    for (uint32_t rate : {48000u, 192000u}) {
        auto input = std::make_shared<filters::ConstantOutput>("input", nullptr);
        auto path = std::make_shared<Path>("decoder");
        input->connect(path);
        path->setSampleRate(rate);
        const uint64_t n = 1024;
        std::shared_ptr<const basic::Frame> held;
        // The warm-up meets the block shape with the construction's models; every counted block switches.
        const auto made = heapCallsAfterWarmUp(
            2, 40,
            [&](size_t k) {
                path->setSampleRate(rate);
                path->setParam("change_process_length", &n, 8);
                const uint32_t hrtf = k < 2 ? 0 : static_cast<uint32_t>(k % 2);
                const uint32_t headset = k < 2 ? 0 : static_cast<uint32_t>(k % 5);
                path->setParam("hrtf_model", &hrtf, 4);
                path->setParam("headset_model", &headset, 4);
                input->setOutputBuffer(planarFrame(16, rate, n, noise(16 * n, unsigned(k))));
            },
            [&] { held = path->process(); });
        EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << rate;
    }
}

}  // namespace
}  // namespace tolv::codec
