#pragma once
// "ravo --register" run with the given environment, as the benchmarks that
// start the engine through a private ibus-daemon need it first: the component
// goes where that environment's IBUS_COMPONENT_PATH says.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ravo::bench {

inline void registerComponent(const char* program, const std::vector<std::string>& environment) {
    const pid_t child = ::fork();
    if (child == 0) {
        for (const auto& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        ::freopen("/dev/null", "w", stdout);
        ::execl(program, program, "--register", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace ravo::bench
