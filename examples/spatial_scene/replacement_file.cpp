#include "replacement_file.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "file_kind.h"

namespace scene {
namespace {

constexpr const char* kCannotWrite = "cannot be written";
// Linux follows at most 40 links in one path (SYMLOOP_MAX): a chain longer than that is taken as a loop as well.
constexpr int kMostLinks = 40;
// Of the replaced file's name, at most this much goes into the name of the file beside it, which must stay within
// the 255 bytes a name may have.
constexpr size_t kNameKept = 100;

// The signals that end a process by default and that a user or a service manager sends to stop a run.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[std::size(kEndingSignals)];
// The file beside that a signal must remove: one at a time, written only while the ending signals are held.
char gBeside[PATH_MAX];
std::atomic<bool> gBesideSet{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

extern "C" void removeBesideAndEnd(int signal) {
    if (gBesideSet.load(std::memory_order_acquire)) ::unlink(gBeside);
    // The disposition the process had (by default, ending it) takes the signal again once this handler returns.
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        if (kEndingSignals[i] == signal) ::sigaction(signal, &gPrevious[i], nullptr);
    ::raise(signal);
}

// Called with the ending signals held: each one the process does not ignore (a run in the background, under
// nohup) and that has not got this handler yet (a host may have set its own since) gets it, the disposition it
// had kept for the handler to restore.
void installSignalHandlers() {
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        struct sigaction current {};
        if (::sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
        const bool plain = !(current.sa_flags & SA_SIGINFO);
        if (plain && (current.sa_handler == SIG_IGN || current.sa_handler == removeBesideAndEnd)) continue;
        gPrevious[i] = current;
        struct sigaction action {};
        action.sa_handler = removeBesideAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
        ::sigaction(kEndingSignals[i], &action, nullptr);
    }
}

// While one lives, the ending signals wait on this thread: the file beside and the record of it change together.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : kEndingSignals) sigaddset(&held, signal);
        ::pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t before_;
};

void recordBeside(const std::string& path) {
    if (gBesideSet.load(std::memory_order_relaxed) || path.size() >= sizeof gBeside) return;
    std::memcpy(gBeside, path.c_str(), path.size() + 1);
    gBesideSet.store(true, std::memory_order_release);
}

void forgetBeside(const std::string& path) {
    if (gBesideSet.load(std::memory_order_relaxed) && path == gBeside)
        gBesideSet.store(false, std::memory_order_release);
}

// Six letters or digits that differ from call to call and process to process. They only make a clash with another
// name unlikely: O_EXCL keeps a clash from opening what is there.
std::string randomTag() {
    static uint64_t calls = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(now.tv_sec) << 20) ^ (++calls * 0x9E3779B97F4A7C15ull);
    // splitmix64's finaliser spreads every input bit over the tag.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string tag;
    for (int i = 0; i < 6; ++i, x /= sizeof kLetters - 1) tag += kLetters[x % (sizeof kLetters - 1)];
    return tag;
}

}  // namespace

std::string landingPath(const std::string& path, int& error) {
    std::string at = path;
    std::vector<char> link(PATH_MAX);
    for (int hops = 0; hops <= kMostLinks; ++hops) {
        struct stat st {};
        // Missing, or no link: the file lands here (a folder the path cannot reach is reported by what follows).
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        const ssize_t length = ::readlink(at.c_str(), link.data(), link.size());
        if (length < 0) return at;
        const std::filesystem::path next(std::string(link.data(), static_cast<size_t>(length)));
        at = next.is_absolute() ? next.string() : (std::filesystem::path(at).parent_path() / next).string();
    }
    error = ELOOP;
    return {};
}

std::string noFileBeside(int error) {
    return std::string(kCannotWrite) + ": no file can be made beside it in its folder (" + std::strerror(error) +
           "), where the recording is written first so that a failed write leaves the file as it was";
}

bool ReplacementFile::create(const std::string& path, std::string& error) {
    discard();
    int linkError = 0;
    target_ = landingPath(path, linkError);
    if (target_.empty()) {
        error = because(kCannotWrite, linkError != 0 ? linkError : ENOENT);
        return false;
    }
    struct stat existing {};
    replaces_ = ::stat(target_.c_str(), &existing) == 0;
    if (replaces_ && !S_ISREG(existing.st_mode)) {
        // A folder, a pipe or a device is never replaced by a file.
        error = S_ISDIR(existing.st_mode) ? because(kCannotWrite, EISDIR)
                                          : std::string(kCannotWrite) + ": it is " + fileKind(existing.st_mode);
        return false;
    }

    const std::filesystem::path target(target_);
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    const std::string name = target.filename().string().substr(0, kNameKept);
    int lastError = EEXIST;
    {
        EndingSignalsHeld held;
        installSignalHandlers();
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            const std::string beside = (folder / ("." + name + "." + randomTag() + ".part")).string();
            const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) {
                lastError = errno;
                if (lastError != EEXIST) break;
                continue;
            }
            fd_ = fd;
            beside_ = beside;
            recordBeside(beside_);
        }
    }
    if (fd_ < 0) {
        error = replaces_ ? noFileBeside(lastError) : because(kCannotWrite, lastError);
        return false;
    }
    if (replaces_) {
        // The owner and group are kept where the system lets them be (root, a group the user is in); the
        // permission bits always, after the owner, whose change would clear some of them.
        if (::fchown(fd_, existing.st_uid, existing.st_gid) != 0 &&
            ::fchown(fd_, static_cast<uid_t>(-1), existing.st_gid) != 0) {
            // Neither: the file is the user's own, in the user's group.
        }
        if (::fchmod(fd_, existing.st_mode & 0777) != 0) {
            error = failed(kCannotWrite, errno);
            return false;
        }
    }
    return true;
}

bool ReplacementFile::append(const void* bytes, size_t size, std::string& error) {
    if (fd_ < 0) {
        error = "is not open";
        return false;
    }
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd_, at, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A regular file takes at least one byte or says why not; nothing written without a reason would be
            // the disk's doing.
            error = failed("could not be written whole", written < 0 ? errno : EIO);
            return false;
        }
        at += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReplacementFile::writeAt(uint64_t offset, const void* bytes, size_t size, std::string& error) {
    if (fd_ < 0) {
        error = "is not open";
        return false;
    }
    const auto* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::pwrite(fd_, at, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error = failed("could not be written whole", written < 0 ? errno : EIO);
            return false;
        }
        at += written;
        offset += static_cast<uint64_t>(written);
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool ReplacementFile::commit(std::string& error) {
    if (fd_ < 0) {
        error = "is not open";
        return false;
    }
    assert(!beside_.empty() && "an open file lies beside its path");
    // What the system still holds back (a full disk found late, a network file system's errors) is reported by
    // fsync or close: the file is renamed only after both succeeded.
    if (::fsync(fd_) != 0) {
        error = failed("could not be written whole", errno);
        return false;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        error = failed("could not be written whole", errno);
        return false;
    }
    {
        EndingSignalsHeld held;
        if (::rename(beside_.c_str(), target_.c_str()) != 0) {
            const int renameError = errno;
            error = failed("could not be put in place", renameError);
            return false;
        }
        forgetBeside(beside_);
        beside_.clear();
    }
    // The new name lasts through a crash only once the folder is on the disk too; a folder that cannot be
    // flushed (some file systems refuse) leaves the recording written all the same.
    const std::filesystem::path folder = std::filesystem::path(target_).parent_path();
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        if (::fsync(dir) != 0) {
            // Written and in place all the same.
        }
        ::close(dir);
    }
    return true;
}

void ReplacementFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (beside_.empty()) return;
    EndingSignalsHeld held;
    ::unlink(beside_.c_str());
    forgetBeside(beside_);
    beside_.clear();
}

std::string ReplacementFile::failed(const char* what, int error) {
    discard();
    return because(what, error) +
           (replaces_ ? " (the file that was there is left as it was)" : " (no file is left there)");
}

}  // namespace scene
