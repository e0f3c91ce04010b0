// A host that defines, with wrong bodies, every C function libZentaro and libKestrumDll export (host_definitions.h),
// and exports them itself, so that they come first in the process's symbol lookup. The libraries bind their own
// calls at link time, so the engine renders the pinned scene bit for bit as an ordinary host gets it, the decoder
// gives an ordinary host's verdicts, and neither ever calls one of the host's functions.
//
// Each test runs in a process of its own (ctest runs each alone): the pinned scene is compared with a recording
// made in a fresh process, and the direction cells that every engine in a process shares keep the gains that the
// first request for each cell fixed, whichever engine made it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_library/test_files.h"
#include "end_to_end/moving_scene.h"
#include "end_to_end/pinned_output_check.h"
#include "host_definitions.h"
#include "kestrum_dll.h"

namespace zentaro::host_symbols {
namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// The host's definitions are what the dynamic linker finds first for each name: without the libraries' own
// binding, their calls would land here.
void expectHostDefinitionsComeFirst() {
    for (const HostDefinition& d : hostDefinitions()) {
        EXPECT_EQ(dlsym(RTLD_DEFAULT, d.name), d.address) << d.name << " is not the host's in the global lookup";
    }
}

TEST(HostDefiningTheLibrariesNames, GetsThePinnedSceneBitForBitAndNoneOfItsFunctionsIsCalled) {
    expectHostDefinitionsComeFirst();
    for (const tavonuma::testing::PinnedReference& reference : tavonuma::testing::kPinnedReferences) {
        SCOPED_TRACE("frame length " + std::to_string(reference.frameLen));
        tavonuma::testing::expectAsRecorded(tavonuma::testing::renderPinnedScene(reference.frameLen), reference);
    }
    EXPECT_EQ(joined(calledHostDefinitions()), "") << "the engine called the host's functions";
    EXPECT_TRUE(hostLatencyLineUntouched()) << "the engine wrote the host's kDelayBuffer";
}

TEST(HostDefiningTheLibrariesNames, DecodesAnOrdinaryHostsVerdictsThroughTheLibrarysStartDecode) {
    expectHostDefinitionsComeFirst();
    // The host's own startDecode shadows the library's for the host's calls; the library's is found on its handle.
    void* library = dlopen(KESTRUM_DLL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto libraryDecode = reinterpret_cast<decltype(&startDecode)>(dlsym(library, "startDecode"));
    ASSERT_NE(libraryDecode, nullptr);
    ASSERT_NE(reinterpret_cast<const void*>(libraryDecode), reinterpret_cast<const void*>(&startDecode));

    // A short recording of the moving scene, which an ordinary host decodes as carrying its text and not the one
    // that differs in the last character (end_to_end/watermark_round_trip_test.cpp, the same rate and length).
    const std::string text = "ZENTARO1";
    const auto out = e2e::renderMovingScene(16000, 256, 3.8, text);
    ASSERT_FALSE(out.empty());
    kestrum::test::TempDir dir;
    const std::string path = dir.file("take16.wav");
    kestrum::test::writeBytes(path, kestrum::test::pcm16WavFromFloat(out, 2, 16000));
    const auto decode = [&](const std::string& wanted) {
        float seconds = -1.0f;
        testing::internal::CaptureStdout();  // the decoder's trace
        const int code = libraryDecode(wanted.c_str(), path.c_str(), &seconds);
        testing::internal::GetCapturedStdout();
        return code;
    };
    EXPECT_EQ(decode(text), KESTRUM_DETECTED);
    EXPECT_EQ(decode("ZENTARO2"), KESTRUM_NOT_DETECTED);
    EXPECT_EQ(joined(calledHostDefinitions()), "") << "the libraries called the host's functions";
    EXPECT_TRUE(hostLatencyLineUntouched()) << "the engine wrote the host's kDelayBuffer";
    dlclose(library);
}

}  // namespace
}  // namespace zentaro::host_symbols
