// Writes the stored reference of the pinned-output test to standard output: the digest and the window levels of
// the busy scene at each pinned frame length, as rendered by this build. Run it from a native x86-64 Release or
// RelWithDebInfo build (the configuration whose digest the test compares exactly):
//
//   export GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4   # as ctest runs the test
//   build/tests/end_to_end/record_pinned_output > tests/end_to_end/pinned_output_reference.h
#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "pinned_output.h"

int main() {
    using namespace tavonuma::testing;
    constexpr uint32_t kFrameLengths[] = {256, 1024};
    std::printf(
        "#pragma once\n"
        "// The busy scene's output as recorded by record_pinned_output (see pinned_output_test.cpp). Generated: do "
        "not edit.\n"
        "#include <cstddef>\n#include <cstdint>\n#include <iterator>\n\n"
        "namespace tavonuma::testing {\n\n"
        "struct PinnedReference {\n    uint32_t frameLen;\n    uint64_t digest;\n    const double* levelsDb;\n"
        "    size_t levelCount;\n};\n\n");
    PinnedRender renders[std::size(kFrameLengths)];
    for (size_t k = 0; k < std::size(kFrameLengths); ++k) {
        const uint32_t frameLen = kFrameLengths[k];
        const PinnedRender& r = renders[k] = renderPinnedScene(frameLen);
        if (!r.rendered) {
            std::fprintf(stderr, "the busy scene could not be made at %u frames\n", frameLen);
            return 1;
        }
        std::printf("inline constexpr double kPinnedLevels%u[] = {", frameLen);
        for (size_t i = 0; i < r.levelsDb.size(); ++i) {
            std::printf("%s%.4f,", i % 8 == 0 ? "\n    " : " ", r.levelsDb[i]);
        }
        std::printf("\n};\n\n");
    }
    std::printf("inline constexpr PinnedReference kPinnedReferences[] = {\n");
    for (size_t k = 0; k < std::size(kFrameLengths); ++k) {
        const uint32_t frameLen = kFrameLengths[k];
        const PinnedRender& r = renders[k];
        std::printf("    {%u, 0x%016" PRIx64 "ull, kPinnedLevels%u, std::size(kPinnedLevels%u)},\n", frameLen,
                    r.digest, frameLen, frameLen);
    }
    std::printf("};\n\n}  // namespace tavonuma::testing\n");
    return 0;
}
