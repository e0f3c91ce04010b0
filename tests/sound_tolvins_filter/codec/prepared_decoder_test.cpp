// The binaural decoder's re-blocking path made ready for its input's shape ahead of the first block
// (BufferXSignalPath::prepareInput) allocates nothing from its very first block on, and renders exactly what a path
// that met the shape in its first block renders: the preparation takes on the same shapes in the same order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "basic/bufferx_signal_path.h"
#include "codec/ambisonic_she_hrft.h"
#include "codec_rig.h"
#include "filters/constant_output.h"

namespace tolv::codec {
namespace {

using testing::noise;
using testing::planarFrame;
using Path = basic::BufferXSignalPath<AmbisonicShe, 256, 2>;
// Longer than a short string's inline room: made once, as the engine's stage makes it, so that passing it
// allocates nothing.
const std::string kProcessLengthKey = "change_process_length";

// A decoder path fed by an input node, set up as the engine's stage sets it before every block.
struct Decoder {
    Decoder(uint32_t rate, uint64_t n, uint32_t headset) : rate(rate), n(n), headset(headset) {
        input->connect(path);
        setUp();
    }
    void setUp() {
        path->setSampleRate(rate);
        path->setParam("headset_model", &headset, 4);
        path->setParam(kProcessLengthKey, &n, 8);
    }
    // One block of `in`; the path's output frame stays in `held`.
    void run(const std::shared_ptr<basic::Frame>& in) {
        setUp();
        input->setOutputBuffer(in);
        held = path->process();
    }

    uint32_t rate;
    uint64_t n;
    uint32_t headset;
    std::shared_ptr<filters::ConstantOutput> input = std::make_shared<filters::ConstantOutput>("input", nullptr);
    std::shared_ptr<Path> path = std::make_shared<Path>("decoder");
    std::shared_ptr<const basic::Frame> held;
};

TEST(PreparedDecoder, AllocatesNothingFromItsFirstBlockAndRendersAsAPathThatMetTheShapeInItsFirstBlock) {
    const struct {
        uint32_t rate;
        uint64_t n;  // samples per channel of the blocks coming in, each the processing length too
        uint32_t headset;
    } cases[] = {{48000, 256, 0}, {48000, 4096, 2}, {44100, 480, 1}, {192000, 1024, 3}, {16000, 160, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.n << " samples, headset " << c.headset);
        Decoder prepared(c.rate, c.n, c.headset);
        prepared.path->prepareInput(16, c.rate, c.n);
        Decoder plain(c.rate, c.n, c.headset);
        for (size_t k = 0; k < 6; ++k) {
            // Loud blocks, then a silent one (the decoder skips its convolutions while its histories are zero).
            const float level = k == 4 ? 0.0f : 0.5f;
            const auto in = planarFrame(16, c.rate, c.n, noise(16 * c.n, unsigned(k + 1), level));
            const auto made = tolv::testing::heapCallsDuring([&] { prepared.run(in); });
            EXPECT_EQ(made, tolv::testing::kNoHeapCalls) << "block " << k;
            plain.run(in);
            ASSERT_TRUE(prepared.held && plain.held) << "block " << k;
            ASSERT_EQ(prepared.held->getRaw().size(), 2 * c.n) << "block " << k;
            EXPECT_EQ(prepared.held->getRaw(), plain.held->getRaw()) << "block " << k;
        }
    }
}

}  // namespace
}  // namespace tolv::codec
