/*
 * Turns the output of readelf, ldd and dpkg-query, dpkg's file lists and generators' reports into
 * package names, and those into the notices text and each data folder's package list. For
 * libraries the path runs from neededLibraries through loadedLibraries and packagedPaths to
 * owningPackages; for data, from parseDeclaration through dataSources, which uses installedFiles
 * and countedPackages, to dataNotices and sourcesManifest. licenceNotices comes after the other
 * notices are gathered, because it scans their texts. No state is kept between calls, and the
 * parsers pass over lines they do not recognise. noticeNames reads back the layout noticesText
 * writes, so the two must change together.
 */
#include "tools/notices/notices.h"

#include <cctype>
#include <system_error>

#include "platform/files.h"

namespace ravo::notices {
namespace {

// The views point into `text`, which must outlive them. A newline ends a line rather than
// separating two: "a\n\nb\n" gives "a", "" and "b", without an empty line at the end.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto end = text.find('\n');
        out.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<std::string> neededLibraries(std::string_view readelf) {
    std::vector<std::string> out;
    for (auto line : lines(readelf)) {
        if (line.find("(NEEDED)") == std::string_view::npos) continue;
        const auto open = line.find('['), close = line.rfind(']');
        // Without this test "[]" would give an empty name, and a "]" standing before the "[" would
        // make the unsigned length below wrap.
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) continue;
        out.emplace_back(line.substr(open + 1, close - open - 1));
    }
    return out;
}

// Keyed by the bare library name, the form neededLibraries returns, so that one result can be
// looked up in the other. A name listed twice keeps its first path.
std::map<std::string, std::string> loadedLibraries(std::string_view ldd) {
    std::map<std::string, std::string> out;
    for (auto line : lines(ldd)) {
        const auto arrow = line.find(" => ");
        if (arrow == std::string_view::npos) {
            // The loader is listed by its path alone; programs that call into it name it as needed.
            auto path = trimmed(line);
            if (const auto address = path.rfind(" ("); address != std::string_view::npos) path = path.substr(0, address);
            // For "/lib64/ld-linux-x86-64.so.2" the key is "ld-linux-x86-64.so.2". The vDSO line
            // has no slash; the test for a leading one drops it before `slash` is used.
            const auto slash = path.rfind('/');
            if (path.starts_with('/') && slash + 1 < path.size())
                out.emplace(std::string(path.substr(slash + 1)), std::string(path));
            continue;
        }
        const auto name = trimmed(line.substr(0, arrow));
        auto path = trimmed(line.substr(arrow + 4));
        if (const auto address = path.rfind(" ("); address != std::string_view::npos) path = path.substr(0, address);
        if (name.empty() || !path.starts_with('/')) continue;  // "not found"
        out.emplace(std::string(name), std::string(path));
    }
    return out;
}

std::map<std::string, std::string> owningPackages(std::string_view search) {
    std::map<std::string, std::string> out;
    for (auto line : lines(search)) {
        // "package[:arch][, other…]: /path"
        const auto separator = line.find(": /");
        // The slash belongs to the separator because a plain colon also stands before the
        // architecture. An error such as "dpkg-query: no path found" has no ": /" and falls out
        // here; a diversion line has one, so its first word gives it away.
        if (separator == std::string_view::npos || line.starts_with("diversion ")) continue;
        auto package = line.substr(0, separator);
        // "libc6:amd64, libc6-dbg:amd64" becomes "libc6:amd64" at the comma and "libc6" at the
        // colon: the first package named stands for a shared path.
        if (const auto comma = package.find(','); comma != std::string_view::npos) package = package.substr(0, comma);
        if (const auto colon = package.find(':'); colon != std::string_view::npos) package = package.substr(0, colon);
        package = trimmed(package);
        const auto path = trimmed(line.substr(separator + 2));
        if (package.empty() || package.find(' ') != std::string_view::npos) continue;
        out.emplace(std::string(path), std::string(package));
    }
    return out;
}

// dpkg-query knows a file by the path its package recorded, which can differ from the loader's
// when /lib is a link to /usr/lib. Both spellings are asked for; the unknown one costs only an
// error that never reaches owningPackages as a package.
std::vector<std::string> packagedPaths(const std::string& path) {
    std::vector<std::string> out{path};
    for (const char* top : {"/lib/", "/lib64/", "/bin/", "/sbin/"})
        if (path.starts_with(top)) out.push_back("/usr" + path);
    if (path.starts_with("/usr/lib/")) out.push_back(path.substr(4));
    return out;
}

// noticeNames finds a name by the rule of 72 signs above it and the closing rule after the
// optional note. A name or note must therefore stay on one line.
std::string noticesText(const std::vector<Notice>& notices) {
    std::string out =
        "Ravo uses the software named below. Its data, too, is built from packages named below. Each part\n"
        "keeps its own copyright and licence, quoted here as its authors give them: llama.cpp from its source;\n"
        "for each Debian package the program links or compiles in, and for each package its generated data is\n"
        "built from, the package's copyright file; last, the shared licence texts those files refer to.\n";
    for (const auto& notice : notices) {
        out += "\n\n";
        out += std::string(72, '=') + "\n" + notice.name + "\n";
        if (!notice.note.empty()) out += notice.note + "\n";
        out += std::string(72, '=') + "\n\n";
        out += notice.text;
        if (!notice.text.empty() && notice.text.back() != '\n') out += '\n';
    }
    return out;
}

std::vector<std::string> noticeNames(std::string_view text) {
    const std::string rule(72, '=');
    std::vector<std::string> out;
    const auto all = lines(text);
    // A name stands on the line after an opening rule; a closing rule follows it (after an optional note).
    for (std::size_t i = 0; i + 2 < all.size(); ++i) {
        if (all[i] != rule || all[i + 1] == rule || all[i + 1].empty()) continue;
        if (all[i + 2] == rule || (i + 3 < all.size() && all[i + 3] == rule)) {
            out.emplace_back(all[i + 1]);
            // Moves to the closing rule, 2 lines on without a note and 3 with one; the loop's own
            // step then passes it, so it is not tried as an opening rule.
            i += all[i + 2] == rule ? 2 : 3;
        }
    }
    return out;
}

std::optional<DataDeclaration> parseDeclaration(DataDeclaration::Kind kind, std::string_view argument) {
    const auto equals = argument.find('=');
    if (equals == 0 || equals == std::string_view::npos || equals + 1 == argument.size()) return std::nullopt;
    DataDeclaration d{std::string(argument.substr(0, equals)), kind, std::string(argument.substr(equals + 1)), {}};
    // The resource is later joined to the resources folder to place its list, so it must be one
    // plain folder name: a slash or ".." could lead elsewhere, and "." is the resources folder
    // itself.
    if (d.resource.find('/') != std::string::npos || d.resource == "." || d.resource == "..") return std::nullopt;
    if (kind == DataDeclaration::Kind::package) {
        // Only a package is split again, since a path may hold "=". In "libkkc-data=/cache/c"
        // `second` is 11: the file is copied from 12 on before the resize cuts the value to 11
        // characters.
        if (const auto second = d.value.find('='); second != std::string::npos) {
            if (second == 0 || second + 1 == d.value.size()) return std::nullopt;
            d.copyright = d.value.substr(second + 1);
            d.value.resize(second);
        }
        if (d.value.find('/') != std::string::npos) return std::nullopt;
    }
    return d;
}

std::set<std::string> countedPackages(std::string_view report) {
    std::set<std::string> out;
    for (auto line : lines(report)) {
        if (!line.starts_with("counted\t")) continue;
        line.remove_prefix(8);
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos) continue;
        const auto package = trimmed(line.substr(tab + 1));
        if (!package.empty() && package.find('\t') == std::string_view::npos) out.emplace(package);
    }
    return out;
}

std::map<std::string, std::string> installedFiles(const std::filesystem::path& dpkgInfo,
                                                  const std::vector<std::filesystem::path>& paths) {
    namespace fs = std::filesystem;
    std::vector<std::string> wanted;
    for (const auto& path : paths) {
        // lexically_normal keeps a trailing slash, so "/share/man/ja/" still has to be cut to
        // "/share/man/ja"; otherwise the test below for a slash right after the path would fail.
        auto p = path.lexically_normal().string();
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        wanted.push_back(p);
    }
    std::map<std::string, std::string> out;
    std::error_code error;
    for (fs::directory_iterator it(dpkgInfo, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (!name.ends_with(".list")) continue;
        std::string package = name.substr(0, name.size() - 5);
        if (const auto colon = package.find(':'); colon != std::string::npos) package.resize(colon);
        std::optional<std::string> list;
        try {
            list = platform::readFileIfPresent(it->path());
        } catch (const platform::FileError&) {
        }
        if (!list) continue;
        for (auto line : lines(*list)) {
            bool below = false;
            // The character after the shared beginning must be a slash, or "/mecab/ipa" would
            // match "/mecab/ipadic/Noun.csv".
            for (const auto& w : wanted)
                if (line == w || (line.size() > w.size() && line.starts_with(w) && line[w.size()] == '/')) below = true;
            if (!below) continue;
            const fs::path file{std::string(line)};
            std::error_code statError;
            // status follows links, so a link to a file counts and a link to a folder is left out.
            // With the error code, a path that cannot be examined is skipped instead of throwing.
            const auto status = fs::status(file, statError);
            if (statError || !fs::exists(status) || fs::is_directory(status)) continue;
            out.emplace(std::string(line), package);
        }
    }
    return out;
}

DataSources dataSources(const std::vector<DataDeclaration>& declarations, const std::filesystem::path& dpkgInfo,
                        const std::filesystem::path& docRoot) {
    std::map<std::string, DataSource> found;
    auto add = [&](const std::string& package, const std::string& resource,
                   const std::optional<std::filesystem::path>& copyright) {
        auto& source = found[package];
        source.package = package;
        source.resources.insert(resource);
        // A declared file wins whichever comes first, because the default is filled in only while
        // the field is empty. Of two declared files the later one stays.
        if (copyright) source.copyright = *copyright;
        else if (source.copyright.empty()) source.copyright = docRoot / package / "copyright";
    };
    // The file lists are read once, for every path read.
    std::vector<std::filesystem::path> read;
    for (const auto& d : declarations)
        if (d.kind == DataDeclaration::Kind::reads) read.emplace_back(d.value);
    const auto owners = read.empty() ? std::map<std::string, std::string>{} : installedFiles(dpkgInfo, read);
    DataSources out;
    for (const auto& d : declarations) {
        switch (d.kind) {
            case DataDeclaration::Kind::package:
                add(d.value, d.resource, d.copyright);
                break;
            case DataDeclaration::Kind::counted: {
                std::optional<std::string> report;
                try {
                    report = platform::readFileIfPresent(d.value);
                } catch (const platform::FileError&) {
                }
                if (report)
                    for (const auto& package : countedPackages(*report)) add(package, d.resource, std::nullopt);
                break;
            }
            case DataDeclaration::Kind::reads: {
                // Must be prepared just as installedFiles prepares its paths, since that
                // function's keys are searched with it.
                auto path = std::filesystem::path(d.value).lexically_normal().string();
                while (path.size() > 1 && path.back() == '/') path.pop_back();
                bool owned = false;
                for (auto it = owners.lower_bound(path); it != owners.end() && it->first.starts_with(path); ++it) {
                    // A sibling can sort into the range, as '-' comes before '/': "/a/b-c" stands
                    // between "/a/b" and "/a/b/x". It is passed over, and the walk goes on.
                    if (it->first.size() != path.size() && it->first[path.size()] != '/') continue;
                    add(it->second, d.resource, std::nullopt);
                    owned = true;
                }
                if (!owned) out.unowned.push_back(d.value);
                break;
            }
        }
    }
    // The map's order leaves `sources` sorted by package, so lists and notices do not depend on
    // the order of the declarations.
    for (auto& [name, source] : found) out.sources.push_back(std::move(source));
    return out;
}

// The check in main skips lines that begin with "#" when it reads a list back, so both heading
// lines need that sign.
std::string sourcesManifest(const std::string& resource, const std::vector<DataSource>& sources) {
    std::string out = "# " + resource +
                      "/ is generated from the packages below, one a line; their copyright and licence texts\n"
                      "# are in ThirdPartyNotices.txt beside this folder.\n";
    for (const auto& source : sources)
        if (source.resources.contains(resource)) out += source.package + "\n";
    return out;
}

namespace {
std::optional<std::string> readIfPresent(const std::filesystem::path& file) {
    try {
        return platform::readFileIfPresent(file);
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}
}  // namespace

std::vector<Notice> dataNotices(const std::vector<DataSource>& sources) {
    std::vector<Notice> out;
    for (const auto& source : sources) {
        std::string used;
        for (const auto& resource : source.resources) used += (used.empty() ? "" : ", ") + resource + "/";
        out.push_back({source.package, readIfPresent(source.copyright).value_or("(The package installs no copyright file.)\n"),
                       "Data: Ravo's " + used + " is built from it"});
    }
    return out;
}

std::vector<Notice> licenceNotices(const std::vector<Notice>& notices, const std::filesystem::path& licenceRoot) {
    std::set<std::string> names;
    // The set drops repeats. Only the texts passed in are scanned, so a licence text added below
    // does not bring in further ones.
    for (const auto& notice : notices) names.merge(commonLicences(notice.text));
    std::vector<Notice> out;
    for (const auto& name : names)
        if (name.find('/') == std::string::npos)
            if (auto text = readIfPresent(licenceRoot / name))
                out.push_back({"/usr/share/common-licenses/" + name, std::move(*text), "A licence named above"});
    return out;
}

std::set<std::string> commonLicences(std::string_view copyright) {
    constexpr std::string_view folder = "/usr/share/common-licenses/";
    std::set<std::string> out;
    for (auto at = copyright.find(folder); at != std::string_view::npos; at = copyright.find(folder, at + 1)) {
        auto rest = copyright.substr(at + folder.size());
        std::size_t n = 0;
        // The cast matters because isalnum is undefined for negative values, which UTF-8 bytes can
        // be where char is signed. The dot is allowed for names such as "Apache-2.0".
        while (n < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[n])) || rest[n] == '.' ||
                                   rest[n] == '-' || rest[n] == '+' || rest[n] == '_'))
            ++n;
        auto name = rest.substr(0, n);
        while (!name.empty() && name.back() == '.') name.remove_suffix(1);  // the end of a sentence
        // A bare mention of the folder gives no name. ".." shrinks to nothing as well, so no name
        // can lead out of the licence folder.
        if (!name.empty()) out.emplace(name);
    }
    return out;
}

}  // namespace ravo::notices
