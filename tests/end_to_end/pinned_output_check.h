#pragma once
// The comparison of a render of the busy scene with its stored reference (pinned_output_reference.h), shared by
// the tests that render it. A build whose arithmetic is not the reference's defines ZENTARO_PINNED_OUTPUT_INEXACT
// to the reason (cmake/ZentaroTesting.cmake, zentaro_pinned_output_build); there only the levels are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

#include "pinned_output.h"
#include "pinned_output_reference.h"

namespace tavonuma::testing {

inline constexpr double kPinnedLevelToleranceDb = 0.05;

#ifndef ZENTARO_PINNED_OUTPUT_INEXACT
inline constexpr const char* kPinnedInexactReason = nullptr;
#else
inline constexpr const char* kPinnedInexactReason = ZENTARO_PINNED_OUTPUT_INEXACT;
#endif

inline std::string pinnedHex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

// Every output bit as recorded where the arithmetic is the reference's; elsewhere the level of each channel in
// every tenth of a second within kPinnedLevelToleranceDb.
inline void expectAsRecorded(const PinnedRender& render, const PinnedReference& reference) {
    ASSERT_TRUE(render.rendered);
    ASSERT_EQ(render.levelsDb.size(), reference.levelCount);
    double worst = 0.0;
    for (size_t i = 0; i < reference.levelCount; ++i) {
        const double difference = std::fabs(render.levelsDb[i] - reference.levelsDb[i]);
        worst = std::max(worst, difference);
        EXPECT_LE(difference, kPinnedLevelToleranceDb)
            << (i % 2 == 0 ? "left" : "right") << " channel, window " << i / 2 << ": " << render.levelsDb[i]
            << " dBFS, recorded " << reference.levelsDb[i];
    }
    std::cout << "frame length " << reference.frameLen << ": levels within " << worst << " dB of the reference\n";
    if (kPinnedInexactReason != nullptr) {
        std::cout << "frame length " << reference.frameLen << ": digest " << pinnedHex(render.digest)
                  << " not compared (" << kPinnedInexactReason << ")\n";
        return;
    }
    EXPECT_EQ(pinnedHex(render.digest), pinnedHex(reference.digest))
        << "the output changed; if on purpose, record the reference anew (see pinned_output_test.cpp)";
}

}  // namespace tavonuma::testing
