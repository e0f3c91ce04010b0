// The engine's whole output pinned: the busy scene, every stage on, rendered at two frame lengths and compared with
// the reference in pinned_output_reference.h. In the reference configuration (a native x86-64 GCC build, Release
// or RelWithDebInfo, no sanitizer) every output bit must match: a change of one float step anywhere in the chain
// fails here. That holds with the vector layer's SSE backend and the 256-bit kernels a processor with AVX runs, and
// with the scalar backend forced: which kernels a processor picks must never change the output's bits. ctest runs
// the test with glibc's baseline maths functions on every processor (GLIBC_TUNABLES, see
// tests/end_to_end/CMakeLists.txt), whose FMA variants may round differently. Elsewhere (sanitizer and Debug
// builds, aarch64) the arithmetic may round differently, so the level of each channel in every tenth of a second
// must stay within kLevelToleranceDb of the reference instead.
//
// A change that alters the output on purpose records the reference anew, from a reference-configuration build,
// and says why in its commit message:
//
//   cmake --build build --target record_pinned_output
//   export GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4   # as ctest runs the test
//   build/tests/end_to_end/record_pinned_output > tests/end_to_end/pinned_output_reference.h
#include "pinned_output.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "pinned_output_reference.h"

namespace tavonuma::testing {
namespace {

constexpr double kLevelToleranceDb = 0.05;

#ifndef ZENTARO_PINNED_OUTPUT_INEXACT
constexpr const char* kInexactReason = nullptr;
#else
constexpr const char* kInexactReason = ZENTARO_PINNED_OUTPUT_INEXACT;
#endif

std::string hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

TEST(PinnedOutput, TheBusySceneRendersAsRecordedAtEveryPinnedFrameLength) {
    for (const PinnedReference& reference : kPinnedReferences) {
        SCOPED_TRACE("frame length " + std::to_string(reference.frameLen));
        const PinnedRender render = renderPinnedScene(reference.frameLen);
        ASSERT_TRUE(render.rendered);
        ASSERT_EQ(render.levelsDb.size(), reference.levelCount);
        double worst = 0.0;
        for (size_t i = 0; i < reference.levelCount; ++i) {
            const double difference = std::fabs(render.levelsDb[i] - reference.levelsDb[i]);
            worst = std::max(worst, difference);
            EXPECT_LE(difference, kLevelToleranceDb)
                << (i % 2 == 0 ? "left" : "right") << " channel, window " << i / 2 << ": " << render.levelsDb[i]
                << " dBFS, recorded " << reference.levelsDb[i];
        }
        std::cout << "frame length " << reference.frameLen << ": levels within " << worst << " dB of the reference\n";
        if (kInexactReason != nullptr) {
            std::cout << "frame length " << reference.frameLen << ": digest " << hex(render.digest)
                      << " not compared (" << kInexactReason << ")\n";
            continue;
        }
        EXPECT_EQ(hex(render.digest), hex(reference.digest))
            << "the output changed; if on purpose, record the reference anew (see this file's header)";
    }
}

}  // namespace
}  // namespace tavonuma::testing
