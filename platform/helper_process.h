#pragma once
// Work that a damaged file can crash (a library that aborts or reads out of
// bounds on bytes it trusts), done by a helper program in a process of its own,
// so that a crash ends the helper and not the program. The helper is started
// afresh (spawned, not forked), so it shares none of this process's locks or
// threads; it writes what it found to its standard output, which is collected
// here together with how it ended.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct HelperResult {
    enum class Outcome {
        passed,   // the helper exited with status 0
        failed,   // another status, a signal, or more output than the limit
        unknown   // it could not be started, or ran past the time given and was killed
    };
    Outcome outcome = Outcome::unknown;
    int status = -1;     // the exit status when it exited
    std::string output;  // its standard output, up to the limit
    std::string reason;  // how it ended, for a log line
};

// Runs `program` with `arguments`, its standard input and error on /dev/null,
// and collects at most `maximumOutput` bytes of its standard output. Blocks the
// calling thread for up to `timeout`.
HelperResult runHelper(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeout, std::size_t maximumOutput);

// Writes all of `bytes` to `fd`; false when the pipe broke.
bool writeAll(int fd, const void* bytes, std::size_t size);

}  // namespace platform
