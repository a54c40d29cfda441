// Writes the acknowledgements file:
//   ravo-notices --binary PROGRAM [--package NAME ...] [--licence NAME=FILE ...] --output FILE
// The packages of the libraries PROGRAM needs come from readelf, ldd and
// dpkg-query (run without a shell); --package adds what is compiled in
// (headers), --licence a program's licence file; each Debian package's
// notice is /usr/share/doc/<package>/copyright.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tools/notices/notices.h"

extern char** environ;

namespace {

// A program's standard output when it ran; none when it could not be started.
std::optional<std::string> output(std::vector<std::string> arguments) {
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int failed = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string out;
    if (failed == 0) {
        char buffer[8192];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        ::waitpid(child, nullptr, 0);
    }
    ::close(pipe[0]);
    if (failed != 0) return std::nullopt;
    return out;
}

std::optional<std::string> copyright(const std::string& package) {
    try {
        return platform::readFileIfPresent("/usr/share/doc/" + package + "/copyright");
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> binaries, packages;
    std::vector<std::pair<std::string, std::string>> licences;
    std::string target;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--binary") binaries.push_back(value);
        else if (option == "--package") packages.push_back(value);
        else if (option == "--output") target = value;
        else if (option == "--licence" && value.find('=') != std::string::npos)
            licences.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
    }
    if (target.empty() || binaries.empty()) {
        std::fprintf(stderr, "usage: %s --binary PROGRAM [--package NAME ...] [--licence NAME=FILE ...] --output FILE\n",
                     argv[0]);
        return 2;
    }
    // The libraries each binary needs, where they are, and the package of each.
    std::vector<std::string> paths;
    for (const auto& binary : binaries) {
        const auto dynamic = output({"readelf", "-d", binary});
        const auto loaded = output({"ldd", binary});
        if (!dynamic || !loaded) {
            std::fprintf(stderr, "ravo-notices: readelf or ldd did not run on %s\n", binary.c_str());
            return 1;
        }
        const auto where = ravo::notices::loadedLibraries(*loaded);
        for (const auto& library : ravo::notices::neededLibraries(*dynamic)) {
            const auto found = where.find(library);
            if (found == where.end()) {
                std::fprintf(stderr, "ravo-notices: %s needs %s, which the loader does not find\n", binary.c_str(),
                             library.c_str());
                return 1;
            }
            for (const auto& path : ravo::notices::packagedPaths(found->second)) paths.push_back(path);
        }
    }
    std::vector<std::string> search{"dpkg-query", "-S"};
    search.insert(search.end(), paths.begin(), paths.end());
    const auto owners = ravo::notices::owningPackages(output(search).value_or(""));
    std::set<std::string> linked;
    for (const auto& [path, package] : owners) linked.insert(package);

    std::vector<ravo::notices::Notice> notices;
    for (const auto& [name, file] : licences) {
        const auto text = platform::readFileIfPresent(file);
        if (!text) {
            std::fprintf(stderr, "ravo-notices: %s is missing\n", file.c_str());
            return 1;
        }
        notices.push_back({name, *text});
    }
    std::set<std::string> all(packages.begin(), packages.end());
    all.insert(linked.begin(), linked.end());
    for (const auto& package : all) {
        const auto text = copyright(package);
        notices.push_back({package, text.value_or("(The package installs no copyright file.)\n")});
    }
    platform::atomicWrite(target, ravo::notices::noticesText(notices));
    std::printf("ravo-notices: %zu notices, %zu linked packages\n", notices.size(), linked.size());
    return 0;
}
