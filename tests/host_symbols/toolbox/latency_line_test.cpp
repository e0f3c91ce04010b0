// The toolbox's latency line kDelayBuffer is one object in the process, whoever defines it: a host that reads it
// directly holds a copy of it (a copy relocation on x86-64), and the library's own functions must work on that
// copy. The library binds its other references to its own definitions (tests/host_symbols), but not this one.
#include <gtest/gtest.h>

#include <vector>

#include "utility/fft/utility.h"

namespace {

TEST(HostOfTheToolbox, ReadsAndWritesTheSameLatencyLineAsTheLibrary) {
    addLatencyToBufferInit();
    EXPECT_EQ(kDelayBuffer.inPtr, 0);

    // A block goes in at the start of the line, which the host sees.
    std::vector<float> block = {0.5f, -0.25f, 0.125f, 1.0f};
    addLatencyToBuffer(block.data(), 1, 48000, 0.0f, 4);
    EXPECT_EQ(kDelayBuffer.inPtr, 4);
    EXPECT_EQ(kDelayBuffer.buffer[1], -0.25f);

    // What the host writes into the line, the library reads: a delay of two samples hands back the host's values.
    kDelayBuffer.buffer[4] = 0.75f;
    kDelayBuffer.buffer[5] = -0.75f;
    kDelayBuffer.inPtr = 6;
    std::vector<float> next = {0.0f, 0.0f};
    addLatencyToBuffer(next.data(), 1, 1000, 2.0f, 2);
    EXPECT_EQ(next, (std::vector<float>{0.75f, -0.75f}));
    EXPECT_EQ(kDelayBuffer.inPtr, 8);
}

TEST(HostOfTheToolbox, CallsTheLibrarysDecibelConversions) {
    EXPECT_NEAR(db2mag(-6.0f), 0.501187f, 1e-6f);
    EXPECT_NEAR(mag2db(0.5f), -6.0206f, 1e-4f);
    EXPECT_EQ(circIndex(-1, 8), 7);
}

}  // namespace
