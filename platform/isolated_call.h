#pragma once
// Work that a damaged file can crash (a library that aborts or reads out of
// bounds on bytes it trusts), run in a child process forked from this one, so
// that a crash ends the child and not the program. The child writes what it
// found to a pipe; the parent reads it and learns how the child ended.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

struct IsolatedResult {
    enum class Outcome {
        passed,   // the work returned 0
        failed,   // it returned another status, threw, crashed, or wrote past the limit
        timedOut  // it ran past the time given and was killed: nothing is known
    };
    Outcome outcome = Outcome::failed;
    std::string output;  // what the work wrote, up to the limit
    std::string reason;  // how it ended, for a log line
};

// Forks, runs `work` in the child with the pipe's write end (its status is the
// child's exit status) and collects at most `maximumOutput` bytes. The child
// touches only what `work` does and ends with _exit; its standard output and
// error go nowhere. Called from a thread that may block for up to `timeout`.
IsolatedResult runIsolated(const std::function<int(int output)>& work, std::chrono::milliseconds timeout,
                           std::size_t maximumOutput);

// Writes all of `bytes` to `fd`; false when the pipe broke.
bool writeAll(int fd, const void* bytes, std::size_t size);

}  // namespace platform
