#pragma once
// Measurements that need a process nothing ran in before (the first block of a process, say): this program started
// again, as a child of its own, in a mode that the caller and the child agree on. The child writes its answer to a
// pipe whose write end it finds in the environment, and the caller reads it.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tolv::testing {

// The environment variable that gives a child the descriptor its answer goes to.
inline constexpr const char* kAnswerDescriptor = "ZENTARO_ANSWER_FD";

// In a child: the descriptor to write the answer to, or -1 in a process that was not started as a child.
inline int answerDescriptor() {
    const char* fd = std::getenv(kAnswerDescriptor);
    return fd == nullptr ? -1 : std::atoi(fd);
}

// Starts this program again with `args` after its name and `environment` added to its own, and returns what the
// child wrote to answerDescriptor(); a note follows when the child did not exit with 0. `quiet` sends the child's
// standard output to /dev/null (a test program's own report would only repeat the parent's).
inline std::string answerOfThisProgramAgain(const std::vector<std::string>& args,
                                            const std::vector<std::pair<std::string, std::string>>& environment = {},
                                            bool quiet = false) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv(kAnswerDescriptor, std::to_string(fds[1]).c_str(), 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        std::string exe = "/proc/self/exe";
        std::vector<std::string> all = args;
        std::vector<char*> argv = {exe.data()};
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (quiet) {
            if (FILE* devNull = std::freopen("/dev/null", "w", stdout)) (void)devNull;
        }
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return "no child process";
    }
    std::string answer;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        answer += " (child ended with status " + std::to_string(status) + ")";
    return answer;
}

}  // namespace tolv::testing
