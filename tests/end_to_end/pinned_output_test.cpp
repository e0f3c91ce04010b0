// The engine's whole output pinned: the busy scene, every stage on, rendered at two frame lengths and compared with
// the reference in pinned_output_reference.h. In the reference configuration (a native x86-64 GCC build, Release
// or RelWithDebInfo, no sanitizer) every output bit must match: a change of one float step anywhere in the chain
// fails here. That holds with the vector layer's SSE backend and the 256-bit kernels a processor with AVX runs, and
// with the scalar backend forced: which kernels a processor picks must never change the output's bits. ctest runs
// the test with glibc's baseline maths functions on every processor (GLIBC_TUNABLES, see
// tests/end_to_end/CMakeLists.txt), whose FMA variants may round differently. Elsewhere (sanitizer and Debug
// builds, aarch64) the arithmetic may round differently, so the level of each channel in every tenth of a second
// must stay within kPinnedLevelToleranceDb of the reference instead.
//
// A change that alters the output on purpose records the reference anew, from a reference-configuration build,
// and says why in its commit message:
//
//   cmake --build build --target record_pinned_output
//   export GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4   # as ctest runs the test
//   build/tests/end_to_end/record_pinned_output > tests/end_to_end/pinned_output_reference.h
#include "pinned_output_check.h"

namespace tavonuma::testing {
namespace {

TEST(PinnedOutput, TheBusySceneRendersAsRecordedAtEveryPinnedFrameLength) {
    for (const PinnedReference& reference : kPinnedReferences) {
        SCOPED_TRACE("frame length " + std::to_string(reference.frameLen));
        expectAsRecorded(renderPinnedScene(reference.frameLen), reference);
    }
}

}  // namespace
}  // namespace tavonuma::testing
