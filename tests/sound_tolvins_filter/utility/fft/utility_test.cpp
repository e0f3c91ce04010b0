/*
 * Checks the free DSP helpers from utility.h one group at a time: index and integer arithmetic,
 * absolute values and maxima, decibel conversion, a latency line, file size, a biquad low shelf,
 * an energy level, direct convolution, downmix, crossfade, fade and 2-D float tables. Most cases
 * feed boundary values such as zero or negative lengths, NaN, and one-frame spans, and they spell
 * out the exact result each must give. The latency line keeps state between calls, so
 * addLatencyToBufferInit resets it before each stream it measures. The shelf filter keeps its
 * history inside biquad_cfg, and shelveParamCopy carries that history into a copy.
 */
#include "utility/fft/utility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(DspUtility, IndexAndIntegerHelpers) {
    struct Wrap {
        int index, length, expected;
    };
    // The expected results wrap the index into [0, length). For example, −9 with 8 gives −9+16 =
    // 7, and 17 gives 1. A zero or negative length gives 0.
    for (const Wrap c : {Wrap{-9, 8, 7}, Wrap{0, 8, 0}, Wrap{15, 8, 7}, Wrap{-1, 8, 7}, Wrap{17, 8, 1}, Wrap{8, 8, 0},
                         Wrap{3, 0, 0}, Wrap{-3, -4, 0}}) {
        EXPECT_EQ(circIndex(c.index, c.length), c.expected) << c.index << " " << c.length;
    }
    struct Mod {
        int divisor, dividend, expected;
    };
    // Where the second argument is positive, the expected value is the C-style remainder, which
    // keeps the first argument's sign: 7,5 gives 2 and −3,5 gives −3. Where the second argument is
    // zero or negative, it is the first argument unchanged: 7,0 gives 7 and −7,−5 gives −7.
    for (const Mod c : {Mod{3, 5, 3}, Mod{-3, 5, -3}, Mod{7, 5, 2}, Mod{7, 0, 7}, Mod{10, 5, 0}, Mod{-7, -5, -7},
                        Mod{-5, -7, -5}}) {
        EXPECT_EQ(mod(c.divisor, c.dividend), c.expected) << c.divisor << " " << c.dividend;
    }
    EXPECT_EQ(bitCount(0u), 0);
    // 0xF0F0 has two fully set nibbles, so the count is 8.
    EXPECT_EQ(bitCount(0xF0F0u), 8);
    EXPECT_EQ(bitCount(0xFFFFFFFFu), 32);
}

TEST(DspUtility, AbsoluteValuesAndMaximum) {
    EXPECT_EQ(floatAbs(-2.5f), 2.5f);
    EXPECT_EQ(floatAbs(1.5f), 1.5f);
    EXPECT_TRUE(std::signbit(floatAbs(-0.0f)));  // -0.0 comes back as it is
    // NaN must stay NaN.
    EXPECT_TRUE(std::isnan(floatAbs(std::numeric_limits<float>::quiet_NaN())));

    std::vector<float> values{-3, 2};
    // The maximum is taken over absolute values, so {−3, 2} gives 3.
    EXPECT_EQ(arrayMax(values.data(), 2), 3.0f);
    EXPECT_EQ(arrayMax(values.data(), 0), 0.0f);
    // A zero or negative count returns 0 without reading the array.
    EXPECT_EQ(arrayMax(values.data(), -1), 0.0f);
    std::vector<float> withNan{1, std::numeric_limits<float>::quiet_NaN(), -4, 2};
    // The NaN is skipped, and −4 has the largest magnitude, so the result is 4.
    EXPECT_EQ(arrayMax(withNan.data(), 4), 4.0f);
}

TEST(DspUtility, DecibelConversions) {
    // 10^(−6/20) ≈ 0.501187.
    EXPECT_NEAR(db2mag(-6.0f), 0.501187f, 1e-6f);
    EXPECT_EQ(db2mag(0.0f), 1.0f);
    EXPECT_NEAR(db2mag(20.0f), 10.0f, 1e-5f);
    EXPECT_EQ(mag2db(1.0f), 0.0f);
    EXPECT_NEAR(mag2db(10.0f), 20.0f, 1e-5f);
    // Zero magnitude maps to exactly −infinity, with no floor.
    EXPECT_EQ(mag2db(0.0f), -std::numeric_limits<float>::infinity());
}

TEST(DspUtility, LatencyLineDelaysTheStreamByWholeValues) {
    // The latency line is shared state, so it is reset before the measured stream.
    addLatencyToBufferInit();
    std::vector<float> stream(4096);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<float>(i + 1);
    std::vector<float> out;
    for (size_t start = 0; start < stream.size(); start += 1024) {
        std::vector<float> block(stream.begin() + start, stream.begin() + start + 1024);
        // Two channels at 48000 Hz with 10 ms give 480 frames, or 960 interleaved values of delay.
        // That delay carries across the four 1024-value blocks.
        addLatencyToBuffer(block.data(), 2, 48000, 10.0f, 1024);
        out.insert(out.end(), block.begin(), block.end());
    }
    for (size_t i = 0; i < out.size(); ++i) {
        // The first 960 outputs are the line's initial zeros. After that, each output is the input
        // from 960 values earlier.
        ASSERT_EQ(out[i], i < 960 ? 0.0f : stream[i - 960]) << i;
    }

    // No latency gives the block back unchanged; an impossible latency is clamped instead of misbehaving.
    for (float latency : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        std::vector<float> block{1, 2, 3, 4};
        addLatencyToBuffer(block.data(), 1, 48000, latency, 4);
        EXPECT_EQ(block, (std::vector<float>{1, 2, 3, 4})) << latency;
    }
    // The line is reset again so that leftover samples from the loop above cannot appear in the
    // clamped case.
    addLatencyToBufferInit();
    std::vector<float> block{1, 2, 3, 4};
    // A latency of 1e9 ms is clamped, not rejected, so the 4-value block still comes back as four
    // zeros from the line.
    addLatencyToBuffer(block.data(), 2, 192000, 1e9f, 4);
    EXPECT_EQ(block, (std::vector<float>{0, 0, 0, 0}));
}

TEST(DspUtility, FileSizeOrMinusOne) {
    char path[] = "/tmp/zentaro_file_size_XXXXXX";
    // mkstemp replaces the XXXXXX with a unique name and opens the file. fdopen wraps that
    // descriptor for stdio writes.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    ASSERT_TRUE(f);
    // The string "twelve bytes" has 12 characters, which gives the expected size.
    std::fputs("twelve bytes", f);
    std::fclose(f);
    EXPECT_EQ(getFileSize(path), 12);
    std::remove(path);
    // Once the file is removed, and also for a null path, the size is −1.
    EXPECT_EQ(getFileSize(path), -1);
    EXPECT_EQ(getFileSize(nullptr), -1);
}

// Gain of the filter for a steady sinusoid (or DC), measured after the transient.
float measuredGain(biquad_cfg cfg, double cyclesPerSample) {
    std::vector<float> x(4000);
    // A cyclesPerSample of 0 gives a constant 1 (DC). A value of 0.5 gives the Nyquist sequence
    // +1, −1, +1 and so on.
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::cos(2 * M_PI * cyclesPerSample * i));
    shelveProcess(&cfg, x.data(), static_cast<int>(x.size()));
    float peak = 0.0f;
    // Only the last 1000 of 4000 samples are examined, so the start-up transient does not count
    // toward the peak.
    for (size_t i = 3000; i < x.size(); ++i) peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

TEST(DspUtility, LowShelfBoostsOrCutsDcAndLeavesNyquist) {
    struct Case {
        float gainDb;
        float dcGain;
    };
    for (const Case c :
         {Case{6.0f, std::pow(10.0f, 6.0f / 20)}, Case{-6.0f, std::pow(10.0f, -6.0f / 20)}, Case{0.0f, 1.0f}}) {
        biquad_cfg cfg;
        initShelveParam(&cfg, c.gainDb, 100, 48000, 0.707f);
        // The coefficients are normalized so that a[0] is exactly 1.
        EXPECT_EQ(cfg.a[0], 1.0f);
        EXPECT_NEAR(measuredGain(cfg, 0.0), c.dcGain, 2e-3f) << c.gainDb;
        EXPECT_NEAR(measuredGain(cfg, 0.5), 1.0f, 2e-3f) << c.gainDb;
    }
    biquad_cfg pass;
    initShelveParam(&pass, 0.0f, 100, 48000, 0.707f);
    std::vector<float> x{0.5f, -1.0f, 0.25f};
    shelveProcess(&pass, x.data(), 3);
    // At 0 dB, the shelf must return the samples bit for bit, not just closely.
    EXPECT_EQ(x, (std::vector<float>{0.5f, -1.0f, 0.25f}));

    // Parameters the filter cannot use give the pass-through instead of NaN coefficients.
    for (float q : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        biquad_cfg cfg;
        initShelveParam(&cfg, 6.0f, 100, 48000, q);
        std::vector<float> y{1.0f, 2.0f};
        shelveProcess(&cfg, y.data(), 2);
        EXPECT_EQ(y, (std::vector<float>{1.0f, 2.0f})) << q;
    }
}

TEST(DspUtility, ShelfStateCarriesAcrossCallsAndCopies) {
    biquad_cfg whole, split, copy;
    initShelveParam(&whole, 6.0f, 200, 48000, 1.0f);
    initShelveParam(&split, 6.0f, 200, 48000, 1.0f);
    std::vector<float> a(64), b(64);
    for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<float>(std::sin(0.1 * i));
    shelveProcess(&whole, a.data(), 64);
    shelveProcess(&split, b.data(), 32);
    shelveParamCopy(&copy, &split);
    shelveProcess(&copy, b.data() + 32, 32);
    // For exact equality, all filter history has to live in the biquad_cfg and be carried over by
    // shelveParamCopy.
    EXPECT_EQ(a, b);
}

TEST(DspUtility, EnergyLevelIsFlooredAtMinusSeventy) {
    std::vector<float> silence(100, 0.0f), ones(100, 1.0f);
    EXPECT_NEAR(rmsDB(silence.data(), 100), -70.0f, 1e-4f);
    // 100 samples of 1 give 20, which matches 10·log10 of their summed energy, 100.
    EXPECT_NEAR(rmsDB(ones.data(), 100), 20.0f, 1e-5f);
    // A zero length falls back to the −70 floor.
    EXPECT_NEAR(rmsDB(ones.data(), 0), -70.0f, 1e-4f);
}

TEST(DspUtility, ConvolutionWritesTheTruncatedLinearConvolution) {
    std::vector<float> x{1, 2, 3}, h{1, -1};
    struct Case {
        int outLen;
        std::vector<float> expected;
    };
    // The full linear convolution of {1,2,3} with {1,−1} is {1,1,1,−3}. outLen 2 keeps the first
    // two values. outLen 6 writes only those four and leaves the sentinel 9s after them.
    for (const Case& c : {Case{4, {1, 1, 1, -3}}, Case{2, {1, 1}}, Case{6, {1, 1, 1, -3, 9, 9}}}) {
        std::vector<float> out(6, 9.0f);
        EXPECT_EQ(convolution(x.data(), h.data(), out.data(), 3, 2, c.outLen), 0);
        out.resize(c.expected.size());
        EXPECT_EQ(out, c.expected) << c.outLen;
    }
}

TEST(DspUtility, DownmixCrossfadeAndFade) {
    std::vector<float> stereo{1, 3, -2, 4}, mono(2);
    downmixToMono(stereo.data(), mono.data(), 2, 2);
    // The interleaved frames (1,3) and (−2,4) average to 2 and 1.
    EXPECT_EQ(mono, (std::vector<float>{2, 1}));
    std::vector<float> single{5, 6};
    downmixToMono(single.data(), mono.data(), 1, 2);
    // With one channel, the samples are copied through unchanged.
    EXPECT_EQ(mono, (std::vector<float>{5, 6}));

    std::vector<float> one(6, 1.0f), zero(6, 0.0f), mixed(6, -1.0f);
    crossfade(one.data(), zero.data(), mixed.data(), 2, 3);
    // Over 3 frames, the weight moves linearly from the second buffer to the first, 0 → 0.5 → 1,
    // and the same weight is applied to both channels of each frame.
    EXPECT_EQ(mixed, (std::vector<float>{0, 0, 0.5f, 0.5f, 1, 1}));
    std::vector<float> two{2, 2};
    crossfade(one.data(), two.data(), mixed.data(), 2, 1);
    // A one-frame crossfade takes the second buffer's value.
    EXPECT_EQ(mixed[0], 2.0f);

    std::vector<float> data(6, 2.0f);
    fade(data.data(), 2, 1.0f, 0.0f, 3);
    // A fade from gain 1 to 0 over 3 frames steps through 1, 0.5 and 0, which turns 2s into 2, 1
    // and 0 per frame.
    EXPECT_EQ(data, (std::vector<float>{2, 2, 1, 1, 0, 0}));
    std::vector<float> single2{2.0f, 4.0f};
    fade(single2.data(), 2, 0.5f, 0.5f, 1);  // a one-frame fade: the start gain, never NaN
    EXPECT_EQ(single2, (std::vector<float>{1.0f, 2.0f}));
    fade(single2.data(), 2, 0.25f, 1.0f, 1);
    EXPECT_EQ(single2, (std::vector<float>{0.25f, 0.5f}));
}

TEST(DspUtility, TwoDimensionalTableIsOneZeroedBlock) {
    // All rows share one zeroed block, so row r starts at table[0] + r·3.
    float** table = callocDoubleArr(2, 3);
    ASSERT_TRUE(table);
    EXPECT_EQ(table[1], table[0] + 3);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(table[r][c], 0.0f);
    }
    table[1][2] = 7.0f;
    // freeDoubleArr also sets the caller's pointer to nullptr, which is why a second call on the
    // same pointer is harmless.
    freeDoubleArr(&table);
    EXPECT_EQ(table, nullptr);
    freeDoubleArr(&table);  // a cleared pointer is left alone

    // A negative row or column count gives nullptr. Zero rows still gives a non-null table that
    // must be freed.
    EXPECT_EQ(callocDoubleArr(-1, 3), nullptr);
    EXPECT_EQ(callocDoubleArr(3, -1), nullptr);
    float** empty = callocDoubleArr(0, 5);
    EXPECT_TRUE(empty);
    freeDoubleArr(&empty);

    float* plain = static_cast<float*>(std::malloc(4 * sizeof(float)));
    // freeArr releases malloc'd memory and sets the pointer to nullptr.
    freeArr(&plain);
    EXPECT_EQ(plain, nullptr);
}

}  // namespace
