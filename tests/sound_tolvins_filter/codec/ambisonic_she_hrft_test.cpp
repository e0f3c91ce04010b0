/*
 * Tests the binaural decoder element by comparing what it streams against a direct time-domain
 * convolution of the same input. DecoderRig feeds it planar 16-channel blocks and keeps every
 * input sample in `stream` and every ear sample in `left` and `right`, so the recorded input and
 * output stay the same length. relativeError then checks the whole stream at once through
 * referenceDecode. Other tests cover the tap layout, left-right symmetry, silence, block length,
 * model reloads, bypass, reset edges, refused settings and the reblocking path. A DecoderRig sets
 * the rate and both models when it is built, before its first block.
 */
#include "codec/ambisonic_she_hrft.h"

#include <gtest/gtest.h>

#include <cmath>

#include "basic/bufferx_signal_path.h"
#include "codec/ambisonic_encoder.h"
#include "codec_rig.h"

namespace tolv::codec {
namespace {

using testing::noise;
using testing::planarFrame;
using testing::referenceDecode;
using testing::Rig;

// Drives the decoder with a stream of 16-channel blocks and keeps the ear signals and the input stream.
struct DecoderRig : Rig<AmbisonicShe> {
    // Sample rate of every frame this rig builds, also passed to referenceDecode.
    uint32_t rate;
    // One history per input channel, indexed [channel][sample], the layout referenceDecode reads.
    std::vector<std::vector<double>> stream = std::vector<std::vector<double>>(16);
    std::vector<double> left, right;

    // The rate is set before the models; each setParam must accept all 4 bytes of its uint32.
    explicit DecoderRig(uint32_t r = 48000, uint32_t hrtf = 0, uint32_t headset = 0) : rate(r) {
        element->setSampleRate(r);
        EXPECT_EQ(element->setParam("hrtf_model", &hrtf, 4), 4u);
        EXPECT_EQ(element->setParam("headset_model", &headset, 4), 4u);
    }
    // One block of n samples per channel from `planar` (16 x n).
    std::vector<float> block(size_t n, const std::vector<float>& planar) {
        // `planar` holds channel c's sample i at c * n + i; appending here keeps `stream` in step
        // with the ears.
        for (size_t c = 0; c < 16; ++c)
            for (size_t i = 0; i < n; ++i) stream[c].push_back(planar[c * n + i]);
        // The decoder returns the left ear's n samples followed by the right ear's n.
        const auto out = run(planarFrame(16, rate, n, planar));
        EXPECT_EQ(out.size(), 2 * n);
        left.insert(left.end(), out.begin(), out.begin() + n);
        right.insert(right.end(), out.begin() + n, out.end());
        return out;
    }
};

// Largest deviation of the decoder's ears from the reference, relative to the reference's largest value.
double relativeError(const DecoderRig& rig, uint32_t model, uint32_t headset = 0) {
    // The reference spans the whole recorded stream, so it is as long as rig.left and rig.right
    // only if every block went through block().
    const auto [l, r] = referenceDecode(rig.stream, model, rig.rate, headset);
    // A tiny starting peak keeps the division finite when the reference is all zero.
    double err = 0.0, peak = 1e-30;
    for (size_t i = 0; i < l.size(); ++i) {
        err = std::max({err, std::fabs(l[i] - rig.left[i]), std::fabs(r[i] - rig.right[i])});
        peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
    }
    return err / peak;
}

enum class Kind { Noise, Silence, Negative };

// Sixteen channels of n samples each, in planar order.
std::vector<float> content(Kind kind, size_t n, uint32_t seed) {
    if (kind == Kind::Silence) return std::vector<float>(16 * n, 0.0f);
    if (kind == Kind::Negative)
        return std::vector<float>(16 * n, -0.5f);  // e.g. a source overhead, negative half-wave
    // Seeded by block index, so the blocks of one case differ but every run repeats them.
    return noise(16 * n, seed);
}

TEST(AmbisonicShe, StreamEqualsDirectConvolutionWithTheTableTapsForAnyBlockLength) {
    struct Case {
        uint32_t rate, hrtf, headset;
        size_t n;
        std::vector<Kind> blocks;
    };
    using K = Kind;
    // Block lengths are chosen against the table's B: at 48 kHz B is 256, so 480 is one whole B
    // plus 224; 8000 Hz has B 64 and 192 kHz has B 1024, which 512 only half fills.
    const Case cases[] = {
        {48000, 0, 0, 256, {K::Noise, K::Noise, K::Noise, K::Silence, K::Silence, K::Noise}},
        {48000, 1, 0, 512, {K::Noise, K::Negative, K::Silence, K::Noise}},
        {48000, 0, 0, 480, {K::Noise, K::Noise, K::Silence, K::Negative}},  // not a multiple of B
        {48000, 0, 2, 100, {K::Noise, K::Noise, K::Noise, K::Silence, K::Silence, K::Silence}},  // shorter than B
        {8000, 1, 1, 64, {K::Noise, K::Silence, K::Noise}},
        {192000, 0, 3, 512, {K::Noise, K::Noise, K::Noise}},
        {44100, 0, 4, 300, {K::Noise, K::Silence, K::Silence}},
    };
    for (const Case& c : cases) {
        DecoderRig rig(c.rate, c.hrtf, c.headset);
        for (size_t b = 0; b < c.blocks.size(); ++b)
            rig.block(c.n, content(c.blocks[b], c.n, static_cast<uint32_t>(b)));
        // Relative error below 1e-5 over every block, silent and negative ones included.
        EXPECT_LT(relativeError(rig, c.hrtf, c.headset), 1e-5)
            << c.rate << " Hz, N " << c.n << ", set " << c.hrtf << ", headset " << c.headset;
    }
}

TEST(AmbisonicShe, ImpulseOnTheOmnidirectionalChannelGivesItsTapsInBothEars) {
    for (uint32_t model : {0u, 1u}) {
        DecoderRig rig(48000, model);
        std::vector<float> in(16 * 256, 0.0f);
        // Sample 0 of channel 0; every other channel stays silent.
        in[0] = 1.0f;
        const auto out = rig.block(256, in);
        // Both ears are compared with the left taps of channel 0, which the table does not negate
        // for the right ear.
        const float* taps = AmbisonicSheParams::getDecodeTaps(model, 48000, false);
        size_t peak = 0;
        for (size_t i = 0; i < 256; ++i) {
            EXPECT_NEAR(out[i], taps[i], 1e-6) << model << " " << i;
            EXPECT_NEAR(out[256 + i], taps[i], 1e-6) << model << " " << i;
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        }
        if (model == 0) {
            // At 48 kHz the Real set's omnidirectional peak sits near half of the 256-tap block.
            EXPECT_NEAR(static_cast<double>(peak), 128.0, 2.0);
        } else {
            EXPECT_LE(peak, 12u);
        }
    }
}

// Ear signals of a noise burst encoded at one direction and decoded.
std::vector<float> encodedAndDecoded(float azimuth, uint32_t model) {
    // The encoder's planar output is the decoder's input, so the decoder sees a source at one
    // direction.
    Rig<AmbisonicEncoder> enc;
    enc.element->setParam("theta", &azimuth, 4);
    // Elevation stays fixed at 15 degrees; only the azimuth varies between calls.
    const float elevation = 15.0f;
    enc.element->setParam("phi", &elevation, 4);
    DecoderRig dec(48000, model);
    enc.run(planarFrame(1, 48000, 256, std::vector<float>(256, 0.0f)));  // settles the ramp
    std::vector<float> out;
    for (uint32_t b = 0; b < 3; ++b) {
        const auto planar = enc.run(planarFrame(1, 48000, 256, noise(256, 7 + b)));
        const auto ears = dec.block(256, planar);
        out.insert(out.end(), ears.begin(), ears.end());
    }
    return out;
}

// Azimuths 90 and 270 mirror each other, so each ear of one must match the opposite ear of the
// other.
TEST(AmbisonicShe, OppositeLateralDirectionsGiveMirroredEars) {
    for (uint32_t model : {0u, 1u}) {
        const auto a = encodedAndDecoded(90.0f, model), b = encodedAndDecoded(270.0f, model);
        double peak = 0.0, err = 0.0, left = 0.0, right = 0.0;
        for (size_t blk = 0; blk < 3; ++blk) {
            for (size_t i = 0; i < 256; ++i) {
                // Each 512-sample block holds the left ear in its first 256 samples and the right
                // ear in the next 256.
                const float al = a[blk * 512 + i], ar = a[blk * 512 + 256 + i];
                const float bl = b[blk * 512 + i], br = b[blk * 512 + 256 + i];
                err =
                    std::max({err, std::fabs(static_cast<double>(al - br)), std::fabs(static_cast<double>(ar - bl))});
                peak = std::max(peak, std::fabs(static_cast<double>(al)));
                left += al * al, right += ar * ar;
            }
        }
        EXPECT_LT(err, 1e-5 * peak) << model;
        // Energies summed over all three blocks for the 90-degree source.
        EXPECT_GT(left, 2.0 * right) << "a source on the left is louder in the left ear";
    }
}

TEST(AmbisonicShe, SilenceAfterSoundKeepsTheTailAndTrueSilenceStaysZero) {
    DecoderRig rig(48000, 0);
    std::vector<float> click(16 * 256, 0.0f);
    // The click lands at time 255, so tap 0 is heard in the first block and taps 1 to 255 fall in
    // the next.
    click[255] = 1.0f;  // last sample of the omnidirectional channel
    rig.block(256, click);
    const auto tail = rig.block(256, std::vector<float>(16 * 256, 0.0f));
    const float* taps = AmbisonicSheParams::getDecodeTaps(0, 48000, false);
    // Output time 256 + i is 1 + i samples after the click, hence tap i + 1.
    for (size_t i = 0; i < 255; ++i) EXPECT_NEAR(tail[i], taps[i + 1], 1e-6) << i;
    for (int b = 0; b < 2; ++b) {
        // With 256 taps nothing of the click reaches the third block, and exact zeros are
        // required, not near-zeros.
        for (float v : rig.block(256, std::vector<float>(16 * 256, 0.0f))) ASSERT_EQ(v, 0.0f);
    }
    // Values below the silence threshold after true silence are dropped.
    for (float v : rig.block(256, std::vector<float>(16 * 256, 5e-7f))) ASSERT_EQ(v, 0.0f);
}

// At 192 kHz B is 1024, so the half blocks are 512 samples each.
TEST(AmbisonicShe, At192kHzHalfBlocksRenderTheSameStreamAsWholeBlocks) {
    const auto input = noise(16 * 2048, 3);
    DecoderRig whole(192000), half(192000);
    auto slice = [&](size_t start, size_t n) {
        std::vector<float> p(16 * n);
        for (size_t c = 0; c < 16; ++c)
            for (size_t i = 0; i < n; ++i) p[c * n + i] = input[c * 2048 + start + i];
        return p;
    };
    for (size_t s = 0; s < 2048; s += 1024) whole.block(1024, slice(s, 1024));
    for (size_t s = 0; s < 2048; s += 512) half.block(512, slice(s, 512));
    ASSERT_EQ(whole.left.size(), half.left.size());
    double peak = 0.0, err = 0.0;
    for (size_t i = 0; i < whole.left.size(); ++i) {
        peak = std::max(peak, std::fabs(whole.left[i]));
        err = std::max({err, std::fabs(whole.left[i] - half.left[i]), std::fabs(whole.right[i] - half.right[i])});
    }
    EXPECT_GT(peak, 0.0);
    EXPECT_LT(err, 1e-5 * peak);
    // Both rigs must also match the direct convolution, not only each other.
    EXPECT_LT(relativeError(whole, 0), 1e-4);
}

// Passing the model it already uses must leave the decoder's state as it was.
TEST(AmbisonicShe, ModelKeysReloadOnlyOnAChangeAndSelectTheirFilters) {
    DecoderRig rig(48000);
    rig.block(256, noise(16 * 256, 1));
    uint32_t same = 0;
    EXPECT_EQ(rig.element->setParam("hrtf_model", &same, 4), 4u);
    EXPECT_EQ(rig.element->setParam("headset_model", &same, 4), 4u);
    rig.block(256, noise(16 * 256, 2));
    // The reference covers both blocks, so a cleared history after the first block would show up
    // here.
    EXPECT_LT(relativeError(rig, 0), 1e-4) << "setting the same model keeps the overlap history";

    // A new model reloads and starts from an empty history.
    uint32_t lossless = 1;
    EXPECT_EQ(rig.element->setParam("hrtf_model", &lossless, 4), 4u);
    DecoderRig fresh(48000, 1);
    const auto next = noise(16 * 256, 3);
    // Exact equality: after the reload the old rig must produce exactly what a new rig gives.
    EXPECT_EQ(rig.block(256, next), fresh.block(256, next));

    // Headset model 3 and any larger value select the RUND filter.
    const auto x = noise(16 * 256, 4);
    DecoderRig rund(48000, 0, 3), other(48000, 0, 7);
    // Headset 7 must produce exactly the output of headset 3.
    EXPECT_EQ(rund.block(256, x), other.block(256, x));
    EXPECT_LT(relativeError(rund, 0, 3), 1e-4);
    uint32_t read = 0;
    EXPECT_EQ(other.element->getParam("headset_model", &read), 4u);
    // The value read back is the 7 that was set, not the 3 whose filter it selects.
    EXPECT_EQ(read, 7u);
}

// Headset 1, then off, then 3: only the last switch is checked against a fresh decoder.
TEST(AmbisonicShe, HeadsetStageSwitchedOnAgainStartsFromSilence) {
    DecoderRig rig(48000, 0, 1);
    rig.block(256, noise(16 * 256, 5));
    uint32_t headset = 0;
    rig.element->setParam("headset_model", &headset, 4);
    rig.block(256, noise(16 * 256, 6));
    headset = 3;
    rig.element->setParam("headset_model", &headset, 4);
    const auto x = noise(16 * 256, 7);
    // Every change of model reloads the filters with empty histories: the block equals a fresh start.
    DecoderRig fresh(48000, 0, 3);
    const auto expected = fresh.block(256, x);
    const auto got = rig.block(256, x);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-5) << i;
}

// In bypass the left and right ears both carry channel 0 unchanged.
TEST(AmbisonicShe, BypassGivesTheOmnidirectionalChannelOnBothEarsAndFeedsTheHistory) {
    DecoderRig rig(48000);
    rig.element->setBypassed(true);
    const auto in = noise(16 * 256, 9);
    const auto out = rig.block(256, in);
    for (size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(out[i], in[i]);
        EXPECT_EQ(out[256 + i], in[i]);
    }
    rig.element->setBypassed(false);
    rig.left.assign(256, 0.0), rig.right.assign(256, 0.0);  // the reference covers both blocks; compare the second
    const auto second = rig.block(256, noise(16 * 256, 10));
    // The reference decodes the bypassed block too; matching it on the second block shows that the
    // bypassed input reached the history.
    const auto [l, r] = referenceDecode(rig.stream, 0, 48000);
    for (size_t i = 0; i < 256; ++i) EXPECT_NEAR(second[i], l[256 + i], 1e-4) << i;
    // A short bypassed frame is copied as far as it reaches.
    auto shortFrame = basic::Frame::create(16, 48000, 8);
    // The raw buffer now holds only 4 values, fewer than the 16 × 8 the frame declares; the output
    // is still 2 × 8, padded with zeros.
    shortFrame->getRaw().assign(4, 1.0f);
    rig.element->setBypassed(true);
    const auto clamped = rig.run(shortFrame);
    EXPECT_EQ(clamped, (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST(AmbisonicShe, ResetKeyClearsHistoryAndUnsupportedSettingsAreRefusedOrSilent) {
    DecoderRig rig(48000);
    rig.block(256, noise(16 * 256, 11));
    bool flag = true;
    // The flag is refused as a stored value (0 bytes) but still clears the history: the click
    // below must give the bare taps.
    EXPECT_EQ(rig.element->setParam("is_reset", &flag, 1), 0u);
    std::vector<float> click(16 * 256, 0.0f);
    click[0] = 1.0f;
    const auto out = rig.block(256, click);
    const float* taps = AmbisonicSheParams::getDecodeTaps(0, 48000, false);
    for (size_t i = 0; i < 256; ++i) ASSERT_NEAR(out[i], taps[i], 1e-6);

    uint32_t order = 4;
    // Order 4 and order 0 are both refused, as is an unknown key.
    EXPECT_EQ(rig.element->setParam("ambi_order", &order, 4), 0u);
    order = 0;
    EXPECT_EQ(rig.element->setParam("ambi_order", &order, 4), 0u);
    EXPECT_EQ(rig.element->setParam("unknown", &order, 4), 0u);
    // Order 1: channels 4 and up are ignored.
    order = 1;
    EXPECT_EQ(rig.element->setParam("ambi_order", &order, 4), 4u);
    auto onlyHigh = noise(16 * 256, 12);
    // Channels 0 to 3 are zeroed, so only channels 4 and up carry noise.
    std::fill(onlyHigh.begin(), onlyHigh.begin() + 4 * 256, 0.0f);
    for (float v : rig.run(planarFrame(16, 48000, 256, onlyHigh))) ASSERT_EQ(v, 0.0f);

    // An unsupported rate renders silence; bypass still passes the omnidirectional channel.
    rig.element->setSampleRate(12345);
    // A rate without a table leaves the decoder with block length 0.
    EXPECT_EQ(rig.element->getBlockLen(), 0u);
    for (float v : rig.run(planarFrame(16, 12345, 64, noise(16 * 64, 13)))) ASSERT_EQ(v, 0.0f);
    rig.element->setBypassed(true);
    const auto in = noise(16 * 64, 14);
    const auto passed = rig.run(planarFrame(16, 12345, 64, in));
    // Only the left ear is compared; it must be channel 0.
    EXPECT_EQ(std::vector<float>(passed.begin(), passed.begin() + 64),
              std::vector<float>(in.begin(), in.begin() + 64));

    EXPECT_FALSE(rig.element->reset());
    EXPECT_EQ(rig.element->getParam("ambi_order", &order), 4u);
    // The stored order reads 3 at this point.
    EXPECT_EQ(order, 3u);
}

TEST(AmbisonicShe, AResetRequestClearsOnceWhenItRisesNotWhileItIsHeld) {
    // Each decoder hears the same noise; `requests` gives the flag passed before each block (-1: none passed).
    const auto decode = [](const std::vector<int>& requests) {
        // Headset 2, so the headset stage is also part of each clear.
        DecoderRig rig(48000, 0, 2);
        for (size_t k = 0; k < requests.size(); ++k) {
            if (requests[k] >= 0) {
                const bool flag = requests[k] != 0;
                rig.element->setParam("is_reset", &flag, 1);
            }
            // Seeds depend only on the block index, so every decode hears identical input.
            rig.block(256, noise(16 * 256, 40 + static_cast<uint32_t>(k)));
        }
        return rig.left;
    };
    // Raised for one block at 2 and again at 7.
    const auto once = decode({0, 0, 1, 0, 0, 0, 0, 1, 0, 0});
    // Held on from block 2 to 5, dropped at 6, raised again at 7 and held: the same two clears.
    EXPECT_EQ(decode({0, 0, 1, 1, 1, 1, 0, 1, 1, 1}), once);
    // The clears are real: without them the stream runs on differently.
    EXPECT_NE(decode(std::vector<int>(10, 0)), once);
    // A flag already on when it first arrives is a rise as well; a flag left on without being passed again is a
    // request still held.
    EXPECT_EQ(decode({1, 1, 1}), decode({1, -1, -1}));
    // With -1 the flag stays at its last value: it is on from 2 to 6, so the 1 at 7 is still held
    // and gives no second clear.
    EXPECT_EQ(decode({0, 0, 1, -1, -1, -1, -1, 1, 1, -1}), decode({0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(AmbisonicShe, RunsWholeEngineFramesInsideTheReblockingPath) {
    using Path = basic::BufferXSignalPath<AmbisonicShe, 256, 2>;
    auto input = std::make_shared<filters::ConstantOutput>("input", nullptr);
    auto path = std::make_shared<Path>("decoder");
    input->connect(path);
    path->setSampleRate(48000);
    uint32_t lossless = 1;
    EXPECT_EQ(path->setParam("hrtf_model", &lossless, 4), 4u);
    DecoderRig reference(48000, 1);  // collects the stream and the expected ears
    std::vector<double> left;
    for (uint32_t b = 0; b < 3; ++b) {
        uint64_t length = 480;
        // The process length is passed again before each frame as an 8-byte value, which must be
        // accepted in full.
        EXPECT_EQ(path->setParam("change_process_length", &length, 8), 8u);
        const auto planar = noise(16 * 480, 20 + b);
        input->setOutputBuffer(planarFrame(16, 48000, 480, planar));
        const auto out = path->process();
        ASSERT_TRUE(out);
        // Two ears of 480 samples each come back for every 480-sample frame.
        ASSERT_EQ(out->getRaw().size(), 960u);
        left.insert(left.end(), out->getRaw().begin(), out->getRaw().begin() + 480);
        reference.block(480, planar);
    }
    const auto [l, r] = referenceDecode(reference.stream, 1, 48000);
    // Only the left ear is checked, against the Lossless reference over all three frames.
    for (size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(left[i], l[i], 1e-4) << i;
}

}  // namespace
}  // namespace tolv::codec
