#include "filters/delay_mono.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "block_source.h"
#include "filters/constant_output.h"
#include "utility/fft/ring_buffer.h"

namespace tolv::filters {
namespace {

using Rig = testing::Rig<DelayMono>;

std::vector<float> ramp(size_t n, float from = 1.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

size_t setDelay(DelayMono& d, int32_t samples) { return d.setParam("delay_samples", &samples, 4); }

// Streams a ramp through the delay in blocks of the given lengths (cycled) and checks that every output sample
// is the input sample `delay` places earlier, or silence before the signal began.
void expectExactDelay(Rig& rig, uint32_t delay, const std::vector<size_t>& blocks, size_t total) {
    const auto x = ramp(total);
    size_t pos = 0;
    for (size_t b = 0; pos < total; ++b) {
        const size_t n = std::min(blocks[b % blocks.size()], total - pos);
        const auto y = rig.run(std::vector<float>(x.begin() + pos, x.begin() + pos + n));
        ASSERT_EQ(y.size(), n);
        for (size_t i = 0; i < n; ++i) {
            const size_t t = pos + i;
            const float want = t >= delay ? x[t - delay] : 0.0f;
            ASSERT_EQ(y[i], want) << "sample " << t << " (block of " << n << ", delay " << delay << ")";
        }
        pos += n;
    }
}

TEST(DelayMono, TheFirstBlockStartsWithTheInitialDelayOfSilence) {
    Rig rig(std::make_shared<DelayMono>("delay"));
    const auto x = ramp(1024, 0.0f);
    const auto y = rig.run(x);
    EXPECT_EQ(std::vector<float>(y.begin(), y.begin() + 128), std::vector<float>(128, 0.0f));
    EXPECT_EQ(std::vector<float>(y.begin() + 128, y.end()), std::vector<float>(x.begin(), x.begin() + 896));
}

TEST(DelayMono, DelaysExactlyForEveryBlockLength) {
    struct Case {
        size_t block;
        int32_t delay;
    };
    const Case cases[] = {{1024, 128}, {1024, 0},    {480, 128},  {480, 480}, {2048, 128}, {2048, 2048},
                          {4096, 128}, {4096, 4096}, {4096, 512}, {64, 64},   {3, 1},      {1, 1}};
    for (const auto& c : cases) {
        auto d = std::make_shared<DelayMono>("delay");
        Rig rig(d);
        rig.run(std::vector<float>(c.block, 0.0f));  // lets the delay accept up to one block
        EXPECT_EQ(setDelay(*d, c.delay), 4u);
        EXPECT_EQ(d->delay(), uint32_t(c.delay));
        expectExactDelay(rig, uint32_t(c.delay), {c.block}, 5 * c.block + 7);
    }
}

TEST(DelayMono, StaysExactWhileTheBlockLengthChanges) {
    auto d = std::make_shared<DelayMono>("delay");
    Rig rig(d);
    setDelay(*d, 300);
    expectExactDelay(rig, 300, {1024, 4096, 480, 2048, 8192, 333, 1024}, 40000);
}

TEST(DelayMono, TakesOnlyChangedDelaysUpToTheBlockLength) {
    auto d = std::make_shared<DelayMono>("delay");
    EXPECT_EQ(setDelay(*d, 256), 4u);
    EXPECT_EQ(d->delay(), 256u);
    EXPECT_EQ(setDelay(*d, 2000), 4u);
    EXPECT_EQ(d->delay(), 256u);
    EXPECT_EQ(setDelay(*d, -1), 4u);  // read as unsigned: far beyond the block
    EXPECT_EQ(d->delay(), 256u);
    EXPECT_EQ(setDelay(*d, 1024), 4u);
    EXPECT_EQ(d->delay(), 1024u);
    int32_t v = 10;
    EXPECT_EQ(d->setParam("delay", &v, 4), 0u);
    EXPECT_EQ(d->setParam("delay_samples", nullptr, 4), 0u);
    EXPECT_EQ(d->getParam("delay_samples", &v), 0u);
    EXPECT_EQ(d->delay(), 1024u);
    EXPECT_FALSE(d->reset());
    d->setSampleRate(48000);
    EXPECT_EQ(d->getSampleRate(), 0u);
}

TEST(DelayMono, AfterABypassTheLineStillHoldsWhatCameBeforeIt) {
    auto d = std::make_shared<DelayMono>("delay");
    Rig rig(d);
    setDelay(*d, 4);
    rig.run({1, 2, 3, 4, 5, 6, 7, 8});
    d->setBypassed(true);
    const std::vector<float> passed{9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(rig.run(passed), passed);
    EXPECT_NE(d->outputBuffer(), rig.source->outputBuffer());  // a copy of the input, not the input itself
    d->setBypassed(false);
    EXPECT_EQ(rig.run({17, 18, 19, 20, 21, 22, 23, 24}), (std::vector<float>{5, 6, 7, 8, 17, 18, 19, 20}));
}

TEST(DelayMono, HoldsTheFrameOfTheBlockBeforeOnlyWhileProcessing) {
    // The line may read the last processed input again in the next block; a bypass lets it go, so that its
    // owner can fill it again.
    auto d = std::make_shared<DelayMono>("delay");
    Rig rig(d);
    setDelay(*d, 4);
    rig.run(ramp(8));
    std::weak_ptr<const basic::Frame> first = rig.source->outputBuffer();
    rig.run(ramp(8, 9.0f));
    EXPECT_TRUE(first.expired()) << "the block before the last one is not needed";
    std::weak_ptr<const basic::Frame> second = rig.source->outputBuffer();
    d->setBypassed(true);
    rig.run(ramp(8, 17.0f));
    EXPECT_TRUE(second.expired()) << "a bypass holds no processed block";
    d->setBypassed(false);
    EXPECT_EQ(rig.run(ramp(8, 25.0f)), (std::vector<float>{13, 14, 15, 16, 25, 26, 27, 28}));
}

// The line as a ring that every processed block is pushed into and every output is read back from: the delay
// line's output, block for block, whichever way it reads its samples.
class RingLine {
public:
    void setDelay(uint32_t delay) {
        if (delay != delay_ && delay <= frameLen_) delay_ = delay;
    }
    std::vector<float> process(const std::vector<float>& x, size_t claimed) {
        std::vector<float> y(x.size(), 0.0f);
        const auto length = static_cast<uint32_t>(std::min(claimed, x.size()));
        frameLen_ = length;
        if (length == 0) return y;
        const int64_t needed = int64_t{length} + std::max(length, delay_);
        if (needed > ring_.getBufferSize()) ring_.resize(1, static_cast<int32_t>(needed));
        ring_.push(x.data(), static_cast<int32_t>(length));
        int64_t start = int64_t{ring_.getHeadIndex()} - length - delay_;
        while (start < 0) start += ring_.getBufferSize();
        if (ring_.popFrom(y.data(), static_cast<int32_t>(start), static_cast<int32_t>(length)) == 0)
            std::fill(y.begin(), y.end(), 0.0f);
        return y;
    }

private:
    util::fft::RingBuf ring_{1, 2 * static_cast<int32_t>(DelayMono::kInitialFrameLen)};
    uint32_t delay_ = DelayMono::kInitialDelay;
    uint32_t frameLen_ = DelayMono::kInitialFrameLen;
};

TEST(DelayMono, EqualsTheRingLineThroughChangingBlocksDelaysAndBypasses) {
    // Block lengths (some frames holding fewer or more samples than they claim), delays within and beyond the
    // block, bypassed stretches: every output sample as the ring line gives it.
    const size_t lengths[] = {256, 256, 256, 128, 64, 1, 0, 3, 480, 1024, 2048, 100};
    const uint32_t delays[] = {0, 1, 2, 3, 64, 100, 128, 200, 256, 300, 480, 1024, 2048, 5000};
    std::mt19937 rng(77);
    for (int script = 0; script < 200; ++script) {
        auto source = std::make_shared<ConstantOutput>("source", nullptr);
        auto line = std::make_shared<DelayMono>("delay");
        source->connect(line);
        RingLine reference;
        float next = 1.0f;
        for (int block = 0; block < 60; ++block) {
            const size_t pick = rng() % 16;
            const size_t n = pick < 12 ? lengths[pick] : lengths[0];
            if (rng() % 4 == 0) {
                const uint32_t delay = delays[rng() % std::size(delays)];
                setDelay(*line, static_cast<int32_t>(delay));
                reference.setDelay(delay);
            }
            const bool bypass = rng() % 10 == 0;
            // Now and then a frame whose buffer is shorter or longer than the length it claims.
            const size_t rawSize = rng() % 12 == 0 ? n + 5 : (rng() % 12 == 0 && n > 2 ? n - 2 : n);
            auto frame = basic::Frame::create(1, 48000, n);
            frame->getRaw().resize(rawSize);
            for (float& v : frame->getRaw()) v = next++;
            std::vector<float> x = frame->getRaw();
            source->setOutputBuffer(frame);
            line->setBypassed(bypass);
            const auto out = line->process();
            ASSERT_TRUE(out) << script << "/" << block;
            const std::vector<float> want = bypass ? x : reference.process(x, n);
            ASSERT_EQ(out->getRaw(), want) << "script " << script << " block " << block << " length " << n
                                           << " raw " << rawSize << " delay " << line->delay()
                                           << (bypass ? " bypassed" : "");
        }
    }
}

}  // namespace
}  // namespace tolv::filters
