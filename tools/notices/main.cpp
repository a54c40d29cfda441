// Writes the acknowledgements file:
//   ravo-notices --binary PROGRAM [--package NAME ...] [--licence NAME=FILE ...]
//                [--data RESOURCE=PACKAGE[=COPYRIGHT] ...] [--data-reads RESOURCE=PATH ...]
//                [--data-counted RESOURCE=REPORT ...] [--resources DIR] --output FILE
//   ravo-notices [--data… as above] --resources DIR --check FILE
// The packages of the libraries PROGRAM needs come from readelf, ldd and
// dpkg-query (run without a shell); --package adds what is compiled in
// (headers), --licence a program's licence file; each Debian package's
// notice is /usr/share/doc/<package>/copyright. The --data options say what
// each generated resource folder is built from (a package named outright, a
// path whose installed files lead to their packages, a generator's report of
// what it counted); each folder below --resources gets its list of source
// packages. --check reads a written notices file and its folders' lists back
// and fails when a source is missing from them.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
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

// Every source is named in the notices and in the list of each folder built from it.
int check(const std::string& file, const ravo::notices::DataSources& data, const std::filesystem::path& resources) {
    const auto text = platform::readFileIfPresent(file);
    if (!text) {
        std::fprintf(stderr, "ravo-notices: %s is missing\n", file.c_str());
        return 1;
    }
    const auto names = ravo::notices::noticeNames(*text);
    const std::set<std::string> named(names.begin(), names.end());
    int missing = 0;
    std::map<std::string, std::set<std::string>> listed;
    for (const auto& source : data.sources) {
        if (!named.contains(source.package)) {
            std::fprintf(stderr, "ravo-notices: %s has no notice for %s\n", file.c_str(), source.package.c_str());
            ++missing;
        }
        for (const auto& resource : source.resources) {
            if (!listed.contains(resource)) {
                auto& packages = listed[resource];
                const auto manifest = resources / resource / ravo::notices::sourcesManifestName;
                if (const auto list = platform::readFileIfPresent(manifest)) {
                    std::string_view rest = *list;
                    while (!rest.empty()) {
                        const auto end = std::min(rest.find('\n'), rest.size());
                        if (!rest.starts_with('#')) packages.emplace(rest.substr(0, end));
                        rest.remove_prefix(std::min(end + 1, rest.size()));
                    }
                }
            }
            if (!listed[resource].contains(source.package)) {
                std::fprintf(stderr, "ravo-notices: %s/%s does not name %s\n", resource.c_str(),
                             ravo::notices::sourcesManifestName, source.package.c_str());
                ++missing;
            }
        }
    }
    std::printf("ravo-notices: %zu data sources checked, %d missing\n", data.sources.size(), missing);
    return missing == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    using ravo::notices::DataDeclaration;
    std::vector<std::string> binaries, packages;
    std::vector<std::pair<std::string, std::string>> licences;
    std::vector<DataDeclaration> declarations;
    std::string target, checked, resources, dpkgInfo = "/var/lib/dpkg/info";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        std::optional<DataDeclaration::Kind> data;
        if (option == "--binary") binaries.push_back(value);
        else if (option == "--package") packages.push_back(value);
        else if (option == "--output") target = value;
        else if (option == "--check") checked = value;
        else if (option == "--resources") resources = value;
        else if (option == "--dpkg-info") dpkgInfo = value;
        else if (option == "--licence" && value.find('=') != std::string::npos)
            licences.emplace_back(value.substr(0, value.find('=')), value.substr(value.find('=') + 1));
        else if (option == "--data") data = DataDeclaration::Kind::package;
        else if (option == "--data-reads") data = DataDeclaration::Kind::reads;
        else if (option == "--data-counted") data = DataDeclaration::Kind::counted;
        if (data) {
            auto declaration = ravo::notices::parseDeclaration(*data, value);
            if (!declaration) {
                std::fprintf(stderr, "ravo-notices: %s %s is not RESOURCE=VALUE\n", option.c_str(), value.c_str());
                return 2;
            }
            declarations.push_back(std::move(*declaration));
        }
    }
    if ((target.empty() || binaries.empty()) && (checked.empty() || resources.empty())) {
        std::fprintf(stderr,
                     "usage: %s --binary PROGRAM [--package NAME ...] [--licence NAME=FILE ...] [--data RESOURCE=PACKAGE[=FILE] "
                     "...] [--data-reads RESOURCE=PATH ...] [--data-counted RESOURCE=REPORT ...] [--resources DIR] "
                     "--output FILE\n       %s [--data… as above] --resources DIR --check FILE\n",
                     argv[0], argv[0]);
        return 2;
    }
    const auto data = ravo::notices::dataSources(declarations, dpkgInfo, "/usr/share/doc");
    for (const auto& path : data.unowned)
        std::fprintf(stderr, "ravo-notices: no package installed %s: name its source with --data\n", path.c_str());
    if (!checked.empty()) return check(checked, data, resources);
    for (const auto& source : data.sources) {
        std::error_code error;
        if (source.copyright.string().starts_with("/usr/share/doc/") || std::filesystem::is_regular_file(source.copyright, error))
            continue;
        std::fprintf(stderr, "ravo-notices: the copyright file of %s, %s, is missing\n", source.package.c_str(),
                     source.copyright.c_str());
        return 1;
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
        notices.push_back({name, *text, ""});
    }
    std::set<std::string> all(packages.begin(), packages.end());
    all.insert(linked.begin(), linked.end());
    for (const auto& package : all) {
        const auto text = copyright(package);
        notices.push_back({package, text.value_or("(The package installs no copyright file.)\n"), ""});
    }
    // A package that is also linked keeps its one notice.
    for (auto& notice : ravo::notices::dataNotices(data.sources))
        if (!all.contains(notice.name)) notices.push_back(std::move(notice));
    for (auto& notice : ravo::notices::licenceNotices(notices, "/usr/share/common-licenses")) notices.push_back(std::move(notice));
    // Each folder's list beside its data, then the notices that the lists point to.
    std::set<std::string> folders;
    for (const auto& source : data.sources) folders.insert(source.resources.begin(), source.resources.end());
    if (!resources.empty())
        for (const auto& folder : folders) {
            const auto manifest = std::filesystem::path(resources) / folder / ravo::notices::sourcesManifestName;
            const auto text = ravo::notices::sourcesManifest(folder, data.sources);
            // Left as it is when unchanged: the Rime folder's files decide whether librime deploys again.
            if (platform::readFileIfPresent(manifest) == text) continue;
            std::filesystem::create_directories(manifest.parent_path());
            platform::atomicWrite(manifest, text);
        }
    platform::atomicWrite(target, ravo::notices::noticesText(notices));
    std::printf("ravo-notices: %zu notices, %zu linked packages, %zu data sources\n", notices.size(), linked.size(),
                data.sources.size());
    return 0;
}
