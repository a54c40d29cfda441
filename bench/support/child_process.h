#pragma once
// Runs a measurement in a forked child. libibus keeps one IBusBus per process,
// so a benchmark case that starts its own private daemon after another case
// did would have its client talk to the first daemon, long gone: each such
// case measures in a child of its own and sends back "name value" lines.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace ravo::bench {

struct ChildReport {
    std::vector<std::pair<std::string, std::string>> lines;  // name, value
    std::string error;                                       // empty when the child ended well

    std::vector<double> numbers(const std::string& name) const {
        std::vector<double> found;
        for (const auto& [n, value] : lines)
            if (n == name) found.push_back(std::atof(value.c_str()));
        return found;
    }
};

// `measure(FILE* out)` writes its lines to `out`; what it throws becomes the error.
template <typename Measure>
ChildReport measureInChild(Measure&& measure) {
    ChildReport report;
    int fds[2];
    if (::pipe(fds) != 0) {
        report.error = "no pipe";
        return report;
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        FILE* out = ::fdopen(fds[1], "w");
        int status = 0;
        try {
            measure(out);
        } catch (const std::exception& e) {
            std::fprintf(out, "error %s\n", e.what());
            status = 1;
        }
        std::fclose(out);
        std::fflush(nullptr);
        ::_exit(status);  // nothing of the parent's is torn down twice
    }
    ::close(fds[1]);
    if (child < 0) {
        ::close(fds[0]);
        report.error = "fork failed";
        return report;
    }
    FILE* in = ::fdopen(fds[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, in)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const auto space = text.find(' ');
        std::string name = text.substr(0, space), value = space == std::string::npos ? "" : text.substr(space + 1);
        if (name == "error") report.error = value;
        else report.lines.emplace_back(std::move(name), std::move(value));
    }
    std::fclose(in);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        report.error = "the measuring process ended abnormally";
    return report;
}

}  // namespace ravo::bench
