#include "filters/delay_mono.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "block_source.h"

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

}  // namespace
}  // namespace tolv::filters
