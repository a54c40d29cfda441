/*
 * Runs a callback in a forked child and gathers what it writes, so that a crash there reaches the
 * caller only as a failed result. The child sends bytes through a pipe and exits. The parent reads
 * until end of file, the deadline or the size limit, then reaps the child and turns its exit
 * status into an outcome.
 */
#include "platform/isolated_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

bool writeAll(int fd, const void* bytes, std::size_t size) {
    const auto* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            // A signal that arrives before any byte is written is no failure, so the same bytes
            // are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // One write may take only part of the bytes; the next round sends the rest.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

IsolatedResult runIsolated(const std::function<int(int output)>& work, std::chrono::milliseconds timeout,
                           std::size_t maximumOutput) {
    IsolatedResult result;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        result.reason = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        result.reason = std::string("no child process: ") + std::strerror(errno);
        ::close(pipe[0]);
        ::close(pipe[1]);
        return result;
    }
    if (child == 0) {
        ::close(pipe[0]);
        ::signal(SIGPIPE, SIG_IGN);
        const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nowhere >= 0) {
            ::dup2(nowhere, STDOUT_FILENO);
            ::dup2(nowhere, STDERR_FILENO);
        }
        int status = 125;
        try {
            status = work(pipe[1]);
        } catch (...) {
            status = 124;
        }
        ::_exit(status);
    }
    ::close(pipe[1]);

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool killed = false, overflowed = false;
    char buffer[1 << 16];
    for (;;) {
        // Checked before each read, so a child that keeps writing is stopped too. A remainder
        // under one millisecond is cut to zero and counts as over.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
            break;
        }
        pollfd wait{pipe[0], POLLIN, 0};
        // Waiting at most a second per round keeps a long timeout within the int that poll takes.
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file comes only once every write end is closed, which is why the parent closed
        // its own after the fork.
        if (n <= 0) break;  // the child is done writing
        // A piece that would cross the limit is dropped whole: with a limit of 100000, reads of
        // 65536 and 40000 leave 65536 bytes in the output.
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
    // The flags come before the status, because a child killed above would otherwise be reported
    // as ended by a signal.
    if (killed) {
        result.outcome = IsolatedResult::Outcome::timedOut;
        result.reason = "ran out of time";
    } else if (overflowed) {
        result.reason = "wrote more than it may";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.outcome = IsolatedResult::Outcome::passed;
    } else if (WIFEXITED(status)) {
        result.reason = "ended with status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        result.reason = std::string("ended by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                        ::strsignal(WTERMSIG(status)) + ")";
    } else {
        result.reason = "ended unexpectedly";
    }
    return result;
}

}  // namespace platform
