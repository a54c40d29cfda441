#pragma once
// The acknowledgements file ("ThirdPartyNotices.txt" among the resources):
// the licence of llama.cpp, compiled into the program, and the copyright
// files of the Debian packages the program links or compiles in, found from
// the program itself (its needed libraries, where the loader finds them and
// which package holds each file).

#include <map>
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
};
// The whole file: a heading, then each notice under a rule with its name.
std::string noticesText(const std::vector<Notice>& notices);

}  // namespace ravo::notices
