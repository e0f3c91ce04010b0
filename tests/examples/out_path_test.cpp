// The example host's checks of its --out path: what they accept, the reason they give otherwise, and that they
// change nothing: an existing file keeps its bytes, a missing one is not made, a named pipe is not opened. A
// symbolic link is judged by the file it names, which the recording would replace.
#include "out_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        ASSERT_EQ(::symlink("existing.wav", linkToExisting_.c_str()), 0);
        ASSERT_EQ(::symlink("missing.wav", linkToMissing_.c_str()), 0);
        ASSERT_EQ(::symlink(pipe_.c_str(), linkToPipe_.c_str()), 0);
        ASSERT_EQ(::symlink("no_folder/scene.wav", linkIntoMissingFolder_.c_str()), 0);
        ASSERT_EQ(::symlink("loop_b.wav", loop_.c_str()), 0);
        ASSERT_EQ(::symlink("loop_a.wav", dir_.file("loop_b.wav").c_str()), 0);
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
        for (const std::string& link : {linkToExisting_, linkToMissing_, linkToPipe_})
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << link << " is no longer a link";
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            EXPECT_NE(entry.path().filename().string()[0], '.') << "a file was made: " << entry.path();
    }

    const std::vector<uint8_t> kBytes = {'R', 'I', 'F', 'F', 1, 2, 3};
    TempDir dir_;
    const std::string existing_ = dir_.file("existing.wav");
    const std::string missing_ = dir_.file("missing.wav");
    const std::string pipe_ = dir_.file("pipe.wav");
    const std::string linkToExisting_ = dir_.file("link_to_existing.wav");
    const std::string linkToMissing_ = dir_.file("link_to_missing.wav");
    const std::string linkToPipe_ = dir_.file("link_to_pipe.wav");
    const std::string linkIntoMissingFolder_ = dir_.file("link_into_missing_folder.wav");
    const std::string loop_ = dir_.file("loop_a.wav");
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
        {"a symbolic link to an existing regular file", linkToExisting_, true, ""},
        {"a symbolic link to a missing file in a folder", linkToMissing_, true, ""},
        {"a symbolic link to a named pipe", linkToPipe_, false,
         "cannot be read back: it is a named pipe" + notRegular_},
        {"a symbolic link into a missing folder", linkIntoMissingFolder_, false,
         "cannot be written: No such file or directory"},
        {"symbolic links in a loop", loop_, false, "cannot be written: Too many levels of symbolic links"},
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

// The same file is told by its device and inode, whatever path leads there; two files are two, even with the same
// bytes, and a path that names no file is the same as none.
TEST_F(ExampleOutPath, IsTheSameFileAsAnotherPathOnlyThroughALinkOrTheSameName) {
    const std::string copy = dir_.file("copy.wav");
    const std::string hardLink = dir_.file("hard_link.wav");
    kestrum::test::writeBytes(copy, kBytes);
    ASSERT_EQ(::link(existing_.c_str(), hardLink.c_str()), 0);
    struct Case {
        const char* name;
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {"the same path", existing_, true},
        {"another spelling of the path",
         dir_.path() + "/./../" + std::filesystem::path(dir_.path()).filename().string() + "/existing.wav", true},
        {"a symbolic link to it", linkToExisting_, true},
        {"a hard link to it", hardLink, true},
        {"a copy of its bytes", copy, false},
        {"a missing file", missing_, false},
        {"a symbolic link to a missing file", linkToMissing_, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isSameFile(existing_, c.other), c.same) << c.name;
        EXPECT_EQ(isSameFile(c.other, existing_), c.same) << c.name << ", asked the other way round";
    }
    EXPECT_FALSE(isSameFile(missing_, missing_)) << "a missing file is no file";
}

}  // namespace
}  // namespace scene
