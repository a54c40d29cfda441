#pragma once
// The acknowledgements file ("ThirdPartyNotices.txt" among the resources):
// the licence of llama.cpp, compiled into the program, the copyright files of
// the Debian packages the program links or compiles in, found from the program
// itself (its needed libraries, where the loader finds them and which package
// holds each file), and those of the packages its generated data is built
// from, found from what each generator reads. Each generated resource folder
// gets a list of its source packages beside its data.

#include <filesystem>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::notices {

// The libraries a binary names as needed, in order, from "readelf -d"
// ("(NEEDED)  Shared library: [libfoo.so.1]").
std::vector<std::string> neededLibraries(std::string_view readelf);
// Where the loader finds each library, from "ldd" ("libfoo.so.1 => /lib/libfoo.so.1 (0x…)").
std::map<std::string, std::string> loadedLibraries(std::string_view ldd);
// File path to package, from "dpkg-query -S" ("libfoo1:amd64: /usr/lib/libfoo.so.1"),
// without the architecture; lines of other forms (diversions, errors) are passed over.
std::map<std::string, std::string> owningPackages(std::string_view search);
// The paths dpkg may know a library by: as given, and under /usr when /lib is /usr/lib.
std::vector<std::string> packagedPaths(const std::string& path);

struct Notice {
    std::string name;  // a package or a program
    std::string text;  // its licence or copyright file
    std::string note;  // a line under the name (what it is used for), may be empty
};
// The whole file: a heading, then each notice under a rule with its name.
std::string noticesText(const std::vector<Notice>& notices);
// The names of the notices a notices file holds, in order.
std::vector<std::string> noticeNames(std::string_view text);

// What one generated resource folder is built from, as the build declares it.
struct DataDeclaration {
    enum class Kind {
        package,  // a source named outright: `value` is the package, `copyright` its file when not Debian's
        reads,    // a file or folder the generator reads: `value` is its path
        counted,  // a generator's report: its "counted<TAB>path<TAB>package" lines name packages
    };
    std::string resource;  // the folder below the resources, e.g. "Dictionary"
    Kind kind = Kind::package;
    std::string value;
    std::optional<std::filesystem::path> copyright;
};
// From the notices tool's arguments: "RESOURCE=PACKAGE" or "RESOURCE=PACKAGE=COPYRIGHT-FILE"
// (package), "RESOURCE=PATH" (reads and counted); none for a malformed one.
std::optional<DataDeclaration> parseDeclaration(DataDeclaration::Kind kind, std::string_view argument);

// The packages of a generator's report ("counted<TAB>path<TAB>package" lines; others are passed over).
std::set<std::string> countedPackages(std::string_view report);

// The package of each installed file below one of `paths` (a path itself when it is a file), from
// dpkg's file lists (`dpkgInfo`/*.list, what `dpkg -S` reads). Folders in the lists are left out,
// and so is what is no longer on disk.
std::map<std::string, std::string> installedFiles(const std::filesystem::path& dpkgInfo,
                                                  const std::vector<std::filesystem::path>& paths);

struct DataSource {
    std::string package;
    std::set<std::string> resources;     // the folders built from it
    std::filesystem::path copyright;     // its copyright file
};
struct DataSources {
    std::vector<DataSource> sources;     // by package name
    std::vector<std::string> unowned;    // paths read that no package installed
};
// Every package the declarations name or whose files they read; a package's
// copyright file is `docRoot`/PACKAGE/copyright unless declared.
DataSources dataSources(const std::vector<DataDeclaration>& declarations, const std::filesystem::path& dpkgInfo,
                        const std::filesystem::path& docRoot);

// The list written into a resource folder: its source packages, one a line, after a comment.
std::string sourcesManifest(const std::string& resource, const std::vector<DataSource>& sources);
constexpr const char* sourcesManifestName = "SOURCE-PACKAGES.txt";

// A notice for each source: its copyright file, under a line naming the folders built from it.
// A copyright file that is missing gets a line saying so.
std::vector<Notice> dataNotices(const std::vector<DataSource>& sources);
// The shared licences the notices refer to, each once, from `licenceRoot` (/usr/share/common-licenses).
std::vector<Notice> licenceNotices(const std::vector<Notice>& notices, const std::filesystem::path& licenceRoot);

// The shared licences (/usr/share/common-licenses/NAME) a copyright file refers to, by name.
std::set<std::string> commonLicences(std::string_view copyright);

}  // namespace ravo::notices
