// The example host's checks of its --out path: what they accept, the reason they give otherwise, and that they
// change nothing: an existing file keeps its bytes, a missing one is not made, a named pipe is not opened.
#include "out_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "decoder_library/test_files.h"

namespace scene {
namespace {

using kestrum::test::TempDir;

struct PathCase {
    const char* name;
    std::string path;
    bool usable;
    std::string reason;  // empty when usable
};

class ExampleOutPath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        kestrum::test::writeBytes(existing_, kBytes);
        ASSERT_EQ(::mkfifo(pipe_.c_str(), 0600), 0);
    }

    // Each case through `check`, then the files as they were.
    template <size_t N>
    void expectChecks(bool (*check)(const std::string&, std::string&), const PathCase (&cases)[N]) const {
        for (const PathCase& c : cases) {
            std::string reason;
            EXPECT_EQ(check(c.path, reason), c.usable) << c.name;
            if (!c.usable) {
                EXPECT_EQ(reason, c.reason) << c.name;
            }
        }
        expectUnchanged();
    }

    void expectUnchanged() const {
        EXPECT_EQ(kestrum::test::readBytes(existing_), kBytes);
        EXPECT_FALSE(std::filesystem::exists(missing_)) << "the missing file was made";
        struct stat st {};
        ASSERT_EQ(::stat(pipe_.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }

    const std::vector<uint8_t> kBytes = {'R', 'I', 'F', 'F', 1, 2, 3};
    TempDir dir_;
    const std::string existing_ = dir_.file("existing.wav");
    const std::string missing_ = dir_.file("missing.wav");
    const std::string pipe_ = dir_.file("pipe.wav");
    const std::string notRegular_ = ", and the decoder reads the recording back from a regular file only";
};

// Without a reader on the pipe an open for writing would block, so a check that opened it would hang here.
TEST_F(ExampleOutPath, IsUsableAsAnExistingRegularFileOrANewFileInAFolderAndChangesNothing) {
    const PathCase cases[] = {
        {"an existing regular file", existing_, true, ""},
        {"a new file in a folder", missing_, true, ""},
        {"an empty path", "", false, "cannot be written: the path is empty"},
        {"a folder", dir_.path(), false, "cannot be written: Is a directory"},
        {"a file in a missing folder", dir_.file("no_folder/scene.wav"), false,
         "cannot be written: No such file or directory"},
        {"a file under a regular file", existing_ + "/scene.wav", false, "cannot be written: Not a directory"},
        {"a named pipe", pipe_, false, "cannot be read back: it is a named pipe" + notRegular_},
        {"a device", "/dev/null", false, "cannot be read back: it is a character device" + notRegular_},
    };
    expectChecks(outPathUsable, cases);
}

TEST_F(ExampleOutPath, CanBeReadBackOnlyAsARegularFile) {
    const PathCase cases[] = {
        {"a regular file", existing_, true, ""},
        {"a missing file", missing_, false, "cannot be read back: No such file or directory"},
        {"a folder", dir_.path(), false, "cannot be read back: it is a folder" + notRegular_},
        {"a named pipe", pipe_, false, "cannot be read back: it is a named pipe" + notRegular_},
        {"a device", "/dev/null", false, "cannot be read back: it is a character device" + notRegular_},
    };
    expectChecks(canReadBack, cases);
}

}  // namespace
}  // namespace scene
