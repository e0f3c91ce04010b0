// The file the example host writes its recording to takes the place of what its path names only once it is whole:
// until then, and when writing fails, is given up or a signal ends the process, the path keeps what it held and no
// file is left beside it.
#include "replacement_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder_library/test_files.h"

// The system's fsync, failing with this errno while it is set: a disk that reports a write it could not make only
// when the file is flushed (a network file system, a volume that ran out of room late). Defined in the test
// program, it takes the place of the C library's for the code linked in.
int gFsyncError = 0;
extern "C" int fsync(int fd) {
    if (gFsyncError != 0) {
        errno = gFsyncError;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace scene {
namespace {

using kestrum::test::readBytes;
using kestrum::test::TempDir;
using kestrum::test::writeBytes;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

class ExampleReplacementFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        writeBytes(existing_, kOld);
    }

    // The names in the folder, sorted: what a test expects there, and nothing beside it.
    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
            list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

    const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
    const std::vector<uint8_t> kNew = {'n', 'e', 'w', ' ', 'a', 'n', 'd', ' ', 'w', 'h', 'o', 'l', 'e'};
    TempDir dir_;
    const std::string existing_ = dir_.file("take.wav");
    const std::string missing_ = dir_.file("new.wav");
};

// Read before the commit, the path still gives the old bytes, the new ones lie beside it in the same folder; after
// it, the path gives the new bytes, header written last included, and nothing else is left.
TEST_F(ExampleReplacementFile, LeavesThePathAsItWasUntilCommittedThenPutsTheWholeFileInItsPlace) {
    for (const std::string& path : {existing_, missing_}) {
        SCOPED_TRACE(path);
        ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.create(path, error)) << error;
        ASSERT_TRUE(file.append("???", 3, error)) << error;
        ASSERT_TRUE(file.append(kNew.data() + 3, kNew.size() - 3, error)) << error;
        ASSERT_TRUE(file.writeAt(0, kNew.data(), 3, error)) << error;
        EXPECT_EQ(std::filesystem::path(file.besidePath()).parent_path(), std::filesystem::path(path).parent_path());
        EXPECT_EQ(readBytes(file.besidePath()), kNew);
        if (path == existing_) {
            EXPECT_EQ(readBytes(path), kOld);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        const std::string beside = file.besidePath();
        ASSERT_TRUE(file.commit(error)) << error;
        EXPECT_EQ(readBytes(path), kNew);
        EXPECT_FALSE(std::filesystem::exists(beside));
        EXPECT_TRUE(file.besidePath().empty());
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"new.wav", "take.wav"}));
}

TEST_F(ExampleReplacementFile, GivenUpOrGoneUncommittedLeavesThePathAsItWasAndNothingBesideIt) {
    for (const std::string& path : {existing_, missing_}) {
        SCOPED_TRACE(path);
        std::string error;
        {
            ReplacementFile file;
            ASSERT_TRUE(file.create(path, error)) << error;
            ASSERT_TRUE(file.append(kNew.data(), kNew.size(), error)) << error;
            file.discard();
            EXPECT_FALSE(file.isOpen());
            EXPECT_FALSE(file.commit(error)) << "a discarded file was committed";
        }
        {
            ReplacementFile file;
            ASSERT_TRUE(file.create(path, error)) << error;
            ASSERT_TRUE(file.append(kNew.data(), kNew.size(), error)) << error;
        }
        if (path == existing_) {
            EXPECT_EQ(readBytes(path), kOld);
        }
    }
    EXPECT_EQ(names(), std::vector<std::string>{"take.wav"});
}

// A write that the system refuses (here beyond the file-size limit, with SIGXFSZ ignored as the example host does)
// names the system's reason and what the path holds now, and removes the file beside it.
TEST_F(ExampleReplacementFile, AFailedWriteNamesTheSystemsReasonAndLeavesThePathAsItWas) {
    const std::vector<uint8_t> tooMuch(64 * 1024, 7);
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {existing_, "could not be written whole: File too large (the file that was there is left as it was)"},
        {missing_, "could not be written whole: File too large (no file is left there)"},
    };
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    for (const Case& c : cases) {
        ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.create(c.path, error)) << error;
        rlimit limited = before;
        limited.rlim_cur = 16 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool appended = file.append(tooMuch.data(), tooMuch.size(), error);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_FALSE(appended) << c.path;
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(file.commit(error)) << "a file that failed was committed";
    }
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(readBytes(existing_), kOld);
    EXPECT_EQ(names(), std::vector<std::string>{"take.wav"});
}

// A flush that fails is a write that failed: the file is put in place only after it reached the disk whole.
TEST_F(ExampleReplacementFile, AFlushThatFailsLeavesThePathAsItWas) {
    for (const std::string& path : {existing_, missing_}) {
        ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.create(path, error)) << error;
        ASSERT_TRUE(file.append(kNew.data(), kNew.size(), error)) << error;
        gFsyncError = EIO;
        const bool committed = file.commit(error);
        gFsyncError = 0;
        EXPECT_FALSE(committed) << path;
        EXPECT_EQ(error, "could not be written whole: Input/output error " +
                             std::string(path == existing_ ? "(the file that was there is left as it was)"
                                                           : "(no file is left there)"));
    }
    EXPECT_EQ(readBytes(existing_), kOld);
    EXPECT_EQ(names(), std::vector<std::string>{"take.wav"});
}

// The link stays and names the new file: the recording goes where the link leads, as writing into the path would.
TEST_F(ExampleReplacementFile, WritesThroughASymbolicLinkToTheFileItNames) {
    const std::filesystem::path sub = std::filesystem::path(dir_.path()) / "sub";
    std::filesystem::create_directory(sub);
    const std::string link = dir_.file("link.wav");
    const std::string chained = (sub / "chained.wav").string();
    ASSERT_EQ(::symlink("take.wav", link.c_str()), 0);  // relative to the link's folder
    ASSERT_EQ(::symlink("../link.wav", chained.c_str()), 0);
    ReplacementFile file;
    std::string error;
    ASSERT_TRUE(file.create(chained, error)) << error;
    // Beside the file the links lead to, not beside the link.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(file.besidePath()).parent_path(), dir_.path()));
    ASSERT_TRUE(file.append(kNew.data(), kNew.size(), error)) << error;
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_symlink(chained));
    EXPECT_EQ(readBytes(existing_), kNew);
    EXPECT_EQ(names(), (std::vector<std::string>{"link.wav", "sub", "take.wav"}));

    // A link to no file makes the file it names.
    const std::string dangling = dir_.file("dangling.wav");
    ASSERT_EQ(::symlink("sub/made.wav", dangling.c_str()), 0);
    ASSERT_TRUE(file.create(dangling, error)) << error;
    ASSERT_TRUE(file.append(kNew.data(), kNew.size(), error)) << error;
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(readBytes((sub / "made.wav").string()), kNew);

    int loopError = 0;
    const std::string loop = dir_.file("loop.wav");
    ASSERT_EQ(::symlink("loop.wav", loop.c_str()), 0);
    EXPECT_EQ(landingPath(loop, loopError), "");
    EXPECT_EQ(loopError, ELOOP);
    EXPECT_FALSE(file.create(loop, error));
    EXPECT_EQ(error, "cannot be written: Too many levels of symbolic links");
}

// A replaced file keeps its permission bits, and its owner and group where the system lets it (run as root, the
// test hands the file to nobody first); a new one gets those the umask leaves of 0666, as any new file.
TEST_F(ExampleReplacementFile, KeepsTheReplacedFilesPermissionsAndOwnerAndGivesANewFileThoseOfTheUmask) {
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(existing_.c_str(), 0604), 0);
    if (root) {
        ASSERT_EQ(::chown(existing_.c_str(), kNobody, kNobody), 0);
    }
    const mode_t umaskBefore = ::umask(027);
    for (const std::string& path : {existing_, missing_}) {
        ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.create(path, error)) << error;
        ASSERT_TRUE(file.append(kNew.data(), kNew.size(), error)) << error;
        ASSERT_TRUE(file.commit(error)) << error;
    }
    ::umask(umaskBefore);
    EXPECT_EQ(modeOf(existing_), 0604u);
    EXPECT_EQ(modeOf(missing_), 0640u);
    struct stat st {};
    ASSERT_EQ(::stat(existing_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, root ? kNobody : ::geteuid());
    EXPECT_EQ(st.st_gid, root ? kNobody : ::getegid());
}

TEST_F(ExampleReplacementFile, NeverReplacesAFolderOrANamedPipe) {
    const std::string pipe = dir_.file("pipe.wav");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {dir_.path(), "cannot be written: Is a directory"},
        {pipe, "cannot be written: it is a named pipe"},
    };
    for (const Case& c : cases) {
        ReplacementFile file;
        std::string error;
        EXPECT_FALSE(file.create(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"pipe.wav", "take.wav"}));
}

// A run stopped by SIGTERM, SIGINT or SIGHUP (ctrl-C, a service manager, a closed terminal) ends as the signal
// would end it, without the file beside.
TEST_F(ExampleReplacementFile, ASignalThatEndsTheProcessRemovesTheFileBesideAndStillEndsIt) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                std::signal(signal, SIG_DFL);
                ReplacementFile file;
                std::string error;
                if (!file.create(existing_, error) || !file.append(kNew.data(), kNew.size(), error)) std::_Exit(3);
                std::raise(signal);
                std::_Exit(4);
            },
            ::testing::KilledBySignal(signal), "")
            << strsignal(signal);
        EXPECT_EQ(readBytes(existing_), kOld);
        EXPECT_EQ(names(), std::vector<std::string>{"take.wav"}) << strsignal(signal);
    }
}

}  // namespace
}  // namespace scene
