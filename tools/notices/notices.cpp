#include "tools/notices/notices.h"

namespace ravo::notices {
namespace {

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
        if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) continue;
        out.emplace_back(line.substr(open + 1, close - open - 1));
    }
    return out;
}

std::map<std::string, std::string> loadedLibraries(std::string_view ldd) {
    std::map<std::string, std::string> out;
    for (auto line : lines(ldd)) {
        const auto arrow = line.find(" => ");
        if (arrow == std::string_view::npos) {
            // The loader is listed by its path alone; programs that call into it name it as needed.
            auto path = trimmed(line);
            if (const auto address = path.rfind(" ("); address != std::string_view::npos) path = path.substr(0, address);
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
        if (separator == std::string_view::npos || line.starts_with("diversion ")) continue;
        auto package = line.substr(0, separator);
        if (const auto comma = package.find(','); comma != std::string_view::npos) package = package.substr(0, comma);
        if (const auto colon = package.find(':'); colon != std::string_view::npos) package = package.substr(0, colon);
        package = trimmed(package);
        const auto path = trimmed(line.substr(separator + 2));
        if (package.empty() || package.find(' ') != std::string_view::npos) continue;
        out.emplace(std::string(path), std::string(package));
    }
    return out;
}

std::vector<std::string> packagedPaths(const std::string& path) {
    std::vector<std::string> out{path};
    for (const char* top : {"/lib/", "/lib64/", "/bin/", "/sbin/"})
        if (path.starts_with(top)) out.push_back("/usr" + path);
    if (path.starts_with("/usr/lib/")) out.push_back(path.substr(4));
    return out;
}

std::string noticesText(const std::vector<Notice>& notices) {
    std::string out =
        "Ravo uses the software named below. Each part keeps its own copyright and licence, quoted here\n"
        "as its authors give them: llama.cpp from its source, and for each Debian package the program\n"
        "links or compiles in, the package's copyright file.\n";
    for (const auto& notice : notices) {
        out += "\n\n";
        out += std::string(72, '=') + "\n" + notice.name + "\n" + std::string(72, '=') + "\n\n";
        out += notice.text;
        if (!notice.text.empty() && notice.text.back() != '\n') out += '\n';
    }
    return out;
}

}  // namespace ravo::notices
