/*
 * Starts a helper program, collects what it writes through a pipe, and turns the way it ended into
 * a result. The caller's thread polls the pipe until the output ends, the time runs out or the
 * limit is passed; the child is then reaped before the result is filled in.
 */
#include "platform/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

bool writeAll(int fd, const void* bytes, std::size_t size) {
    const auto* p = static_cast<const char*>(bytes);
    while (size > 0) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped: of
        // 100000 bytes with 65536 taken, 34464 remain.
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

HelperResult runHelper(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeout, std::size_t maximumOutput) {
    HelperResult result;
    int pipe[2];
    // Close-on-exec keeps both pipe ends out of spawned programs; the copy that dup2 makes on the
    // helper's standard output lacks the flag and stays open.
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        result.reason = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers are taken only after the list is complete, since a growing vector would move
    // the strings.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The write end is closed next: read reports the end of output only when no write end is left
    // open.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        // posix_spawn returns the error number, so errno is not consulted.
        result.reason = "cannot start " + program.string() + ": " + std::strerror(spawned);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false, overflowed = false;
    char buffer[1 << 16];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        pollfd wait{pipe[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the helper is done writing
        // Checked before appending, so the output never exceeds the limit. With a limit of 100000
        // and 65536 bytes held, a piece of 40000 is dropped whole.
        if (result.output.size() + static_cast<std::size_t>(n) > maximumOutput) {
            ::kill(child, SIGKILL);
            overflowed = true;
            break;
        }
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Our own kills are told apart first; the wait status would show them as an ordinary signal 9.
    if (killed) {
        result.outcome = HelperResult::Outcome::unknown;
        result.reason = "ran out of time";
    } else if (overflowed) {
        result.outcome = HelperResult::Outcome::failed;
        result.reason = "wrote more than it may";
    } else if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
        result.outcome = result.status == 0 ? HelperResult::Outcome::passed : HelperResult::Outcome::failed;
        if (result.status != 0) result.reason = "ended with status " + std::to_string(result.status);
    } else if (WIFSIGNALED(status)) {
        result.outcome = HelperResult::Outcome::failed;
        result.reason = std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                        ::strsignal(WTERMSIG(status)) + ")";
    } else {
        result.outcome = HelperResult::Outcome::failed;
        result.reason = "ended unexpectedly";
    }
    return result;
}

}  // namespace platform
