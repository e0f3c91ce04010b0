// A real-time host that locks its memory (mlockall(MCL_CURRENT | MCL_FUTURE)) before createEngine meets no page
// fault in the audio calls of its process's first block, on a new audio thread whose stack it never wrote: every
// page the engine's code, constant tables and memory use is mapped when the lock or the call that makes it maps
// it, and the thread's stack is mapped when the thread is made. Without the lock, a process's first block takes a
// few faults on code and constant pages that nothing ran before (which first_touch_blocks_test.cpp, counting after
// a warm-up engine, does not see). Counted as the pages of any mapping that the audio calls touch for the first
// time: under the lock, the pages of a mapping they make, or a page they are given a copy of; a fault on a page the
// kernel had only moved away (a busy machine's compaction moves locked pages too) does not count (see page_faults.h).
//
// Each count is made in a fresh process: this test program started again to run only this test, in child mode.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "crowd_scene.h"
#include "fresh_process.h"
#include "page_faults.h"

namespace tavonuma {
namespace {

using testing::CrowdScene;

// Set in a child: the frame length it plays.
constexpr const char* kChildMode = "ZENTARO_FIRST_BLOCK_OF_A_PROCESS";
constexpr const char* kThisTest = "FirstBlockOfAProcess.UnderMemoryLockedBeforeCreateEngineTouchesNoNewPage";

// The child's part: locks the memory, builds a 64-source crowd scene and plays its first block on a new thread.
// Writes back the pages that block's audio calls touched for the first time, or "refused <errno>" when mlockall is
// not allowed.
void countFirstBlockInThisProcess(int fd, uint32_t frameLen) {
    std::string answer;
    if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        answer = "refused " + std::to_string(errno);
    } else {
        CrowdScene scene(0, frameLen, 64);
        long faults = -1;
        if (scene.ok()) {
            std::thread audio([&] {
                // Every mapping counts: the locked memory keeps the pages of code and tables too.
                tolv::testing::FirstTouches touches(tolv::testing::PageTable::Mappings::all);
                faults = scene.block(true, [&](auto&& call) { return touches.during(call); });
            });
            audio.join();
        }
        answer = std::to_string(faults) + " " + std::to_string(scene.heard.energy > 0.0 ? 1 : 0);
    }
    const ssize_t written = write(fd, answer.data(), answer.size());
    (void)written;
    close(fd);
}

TEST(FirstBlockOfAProcess, UnderMemoryLockedBeforeCreateEngineTouchesNoNewPage) {
    if (const char* mode = std::getenv(kChildMode)) {
        unsigned frameLen = 0;
        ASSERT_EQ(std::sscanf(mode, "%u", &frameLen), 1);
        countFirstBlockInThisProcess(tolv::testing::answerDescriptor(), frameLen);
        return;
    }
    if (const char* why = tolv::testing::whyFirstTouchesAreNotCounted()) GTEST_SKIP() << why;
    for (const uint32_t frameLen : {256u, 4096u, 16384u}) {
        SCOPED_TRACE("frame length " + std::to_string(frameLen));
        const std::string answer = tolv::testing::answerOfThisProgramAgain(
            {std::string("--gtest_filter=") + kThisTest}, {{kChildMode, std::to_string(frameLen)}}, true);
        if (answer.rfind("refused", 0) == 0) {
            GTEST_SKIP() << "mlockall is not allowed here (errno " << answer.substr(8)
                         << "): it needs CAP_IPC_LOCK or a memlock limit above the process's size";
        }
        long faults = -1;
        int heard = 0;
        ASSERT_EQ(std::sscanf(answer.c_str(), "%ld %d", &faults, &heard), 2) << answer;
        EXPECT_EQ(faults, 0) << answer;
        EXPECT_EQ(heard, 1) << "the first block was silent: " << answer;
    }
}

}  // namespace
}  // namespace tavonuma
