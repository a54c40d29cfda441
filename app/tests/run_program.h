#pragma once
// Runs a program of the build as a separate process, for the tests of the programs themselves.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Ran {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string output;
};

// Runs a program with its arguments (no shell) and extra environment entries.
inline Ran runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        ::close(pipe[1]);
        for (const auto& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe[1]);
    Ran ran;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) ran.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    return ran;
}

// Its standard output when it exited with 0; none otherwise.
inline std::optional<std::string> run(const std::vector<std::string>& arguments) {
    auto ran = runProgram(arguments);
    if (ran.status != 0) return std::nullopt;
    return ran.output;
}

}  // namespace
