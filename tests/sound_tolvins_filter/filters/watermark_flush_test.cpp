// The engine runs its block with subnormal numbers flushed to zero, while a reader decodes with plain IEEE
// arithmetic. Flushing does change what the writer computes for some marked frames: a frame whose one channel is
// loud and whose other carries subnormal samples (where the loud one is exactly zero, the sum is subnormal) comes
// out different in a few samples. So the writer computes in the host's mode, and its output must not depend on
// whether the engine's flush guard is around it: tails decaying through the subnormal range, subnormal samples
// beside a loud channel, and levels swept from loud to subnormal and back are all written bit for bit alike.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basic/frame.h"
#include "filters/watermark.h"
#include "frame_source.h"
#include "utility/simd/denormals.h"

namespace tolv::filters {
namespace {

constexpr size_t kBlock = 1024;

struct Marked {
    std::vector<float> out;
    size_t markedFrames = 0;
};

// The stream through a fresh watermark filter, block by block, with or without the engine's flush guard around
// each block.
Marked mark(const std::vector<float>& stereo, uint32_t rate, bool flush) {
    auto source = std::make_shared<test::FrameSource>();
    auto filter = std::make_shared<Watermark>("watermark");
    source->connect(filter);
    const std::string text = "ZENTARO7";
    filter->setParam("code", &text, sizeof text);
    const size_t n = getFrameSize(rate);
    Marked result;
    for (size_t start = 0; start + 2 * kBlock <= stereo.size(); start += 2 * kBlock) {
        auto frame = basic::Frame::create(2, rate, kBlock);
        std::copy_n(stereo.begin() + static_cast<std::ptrdiff_t>(start), 2 * kBlock, frame->getRaw().begin());
        source->set(frame);
        std::shared_ptr<const basic::Frame> out;
        if (flush) {
            simd::ScopedFlushDenormals guard;
            out = filter->process();
        } else {
            out = filter->process();
        }
        const float* in = stereo.data() + start;
        const float* y = out->getRaw().data();
        for (size_t p = 0; p < 2 * kBlock; p += 2 * n) {
            if (std::memcmp(in + p, y + p, 2 * n * sizeof(float)) != 0) ++result.markedFrames;
        }
        result.out.insert(result.out.end(), y, y + 2 * kBlock);
    }
    return result;
}

size_t countSubnormal(const std::vector<float>& v) {
    size_t count = 0;
    for (float x : v) count += std::fpclassify(x) == FP_SUBNORMAL;
    return count;
}

// Bursts of notes (a few harmonics, or noise) that stop and decay by 140 dB per 512 samples, down through the
// subnormal range to zero, and start again while the decayed frames are still in the writer's 40-frame history.
std::vector<float> decayingBursts(size_t blocks, uint32_t rate, bool tonal, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::vector<float> s(2 * kBlock * blocks);
    const size_t burst = 3 * kBlock, period = 8 * kBlock;
    const double perSample = std::pow(10.0, -7.0 / 512.0);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        const size_t t = i % period;
        const double gain = t < burst ? 1.0 : std::pow(perSample, static_cast<double>(t - burst));
        const double phase = 2.0 * M_PI * 330.0 * static_cast<double>(i) / rate;
        const double l = tonal ? 0.3 * std::sin(phase) + 0.1 * std::sin(3.1 * phase) : noise(rng);
        const double r = tonal ? 0.25 * std::sin(phase + 0.4) + 0.1 * std::sin(2.2 * phase) : noise(rng);
        s[2 * i] = static_cast<float>(l * gain);
        s[2 * i + 1] = static_cast<float>(r * gain);
    }
    return s;
}

// Broadband noise in the left channel and subnormal noise alone in the right, with the left channel dropping to
// exact zeros now and then, so that marked frames add subnormal samples into their sum.
std::vector<float> loudBesideSubnormal(size_t blocks, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> loud(0.0f, 0.1f);
    std::uniform_real_distribution<float> tiny(-FLT_MIN / 4.0f, FLT_MIN / 4.0f);
    std::vector<float> s(2 * kBlock * blocks);
    for (size_t i = 0; i < s.size() / 2; ++i) {
        s[2 * i] = (i % 97) < 5 ? 0.0f : loud(rng);
        s[2 * i + 1] = tiny(rng);
    }
    return s;
}

// Noise whose level falls from 0.01 through the embedding threshold (0.0002) and on down to 1e-41, then climbs
// back: frames of every level between loud and subnormal, quiet ones in the same blocks as marked ones.
std::vector<float> levelSweep(size_t blocks, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> s(2 * kBlock * blocks);
    const size_t frames = s.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(frames);  // 0 .. 1
        const double db = -40.0 - 780.0 * (x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x);
        const double level = std::pow(10.0, db / 20.0);
        s[2 * i] = static_cast<float>(level * noise(rng));
        s[2 * i + 1] = static_cast<float>(level * noise(rng));
    }
    return s;
}

TEST(WatermarkFlush, MarkedStreamIsBitIdenticalWhetherOrNotTheEnginesFlushIsOn) {
    if (!simd::kCanFlushDenormals) GTEST_SKIP() << "this processor has no flush mode";
    const struct {
        const char* name;
        std::vector<float> stereo;
    } streams[] = {
        {"tonal bursts", decayingBursts(64, 48000, true, 1)},
        {"noise bursts", decayingBursts(64, 48000, false, 2)},
        {"loud beside subnormal", loudBesideSubnormal(48, 3)},
        {"level sweep", levelSweep(96, 4)},
    };
    for (uint32_t rate : {8000u, 48000u, 192000u}) {
        for (const auto& stream : streams) {
            ASSERT_GT(countSubnormal(stream.stereo), 1000u) << stream.name;
            const Marked plain = mark(stream.stereo, rate, false);
            const Marked flushed = mark(stream.stereo, rate, true);
            EXPECT_GE(plain.markedFrames, 3u) << stream.name << " at " << rate;
            EXPECT_EQ(flushed.markedFrames, plain.markedFrames) << stream.name << " at " << rate;
            ASSERT_EQ(flushed.out.size(), plain.out.size());
            size_t differing = 0;
            for (size_t i = 0; i < plain.out.size(); ++i) {
                differing += std::memcmp(&plain.out[i], &flushed.out[i], sizeof(float)) != 0;
            }
            EXPECT_EQ(differing, 0u) << stream.name << " at " << rate;
        }
    }
}

}  // namespace
}  // namespace tolv::filters
