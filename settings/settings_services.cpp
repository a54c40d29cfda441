/*
 * Connects the settings window to the download library, the stored interface language and the
 * freedesktop desktop. Application lookups walk the data folders in order and share one small
 * desktop-entry parser: one direction turns an identifier into a display name, the other turns a
 * typed program name into an identifier. Addresses are opened through a child process whose exit
 * is awaited on a detached thread, so the failure callback can run off the caller's thread.
 */
#include "settings/settings_services.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <thread>

#include "platform/files.h"
#include "core/log.h"
#include "platform/user_defaults.h"

// POSIX leaves this declaration to the program; it is passed on so that the opener inherits the
// environment.
extern char** environ;

namespace ravo {

std::optional<std::int64_t> ModelLibraryDownloads::updateSize(Item item) const {
    auto found = library_.updates().find(item);
    if (found == library_.updates().end()) return std::nullopt;
    return found->second.download.size;
}

std::string_view rawValue(AppLanguage language) {
    switch (language) {
        case AppLanguage::system: return "";
        case AppLanguage::english: return "en";
        case AppLanguage::japanese: return "ja";
        case AppLanguage::simplifiedChinese: return "zh-Hans";
        case AppLanguage::traditionalChinese: return "zh-Hant";
    }
    return "";
}

AppLanguage DefaultsAppLanguage::current() const {
    auto stored = defaults_.value(std::string(key));
    // Only the first array element counts, and it must equal a code exactly: ["ja", "en"] gives
    // japanese, while ["zh-Hant-TW"] matches nothing and gives system, as does a missing or
    // non-array value.
    if (!stored || !stored->is_array() || stored->empty() || !(*stored)[0].is_string()) return AppLanguage::system;
    auto code = (*stored)[0].get<std::string>();
    for (auto language : {AppLanguage::english, AppLanguage::japanese, AppLanguage::simplifiedChinese,
                          AppLanguage::traditionalChinese})
        if (rawValue(language) == code) return language;
    return AppLanguage::system;
}

std::vector<std::filesystem::path> DesktopWorkspace::standardDataFolders() {
    std::vector<std::filesystem::path> folders;
    auto variable = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    if (auto home = variable("XDG_DATA_HOME"); !home.empty()) folders.emplace_back(home);
    else if (auto user = variable("HOME"); !user.empty()) folders.push_back(std::filesystem::path(user) / ".local/share");
    std::string dirs = variable("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Empty parts are skipped, so "/a::/b" yields "/a" and "/b". After a trailing colon start
    // equals the size, find returns npos, and the last empty part is dropped too.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        if (end > start) folders.emplace_back(dirs.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

namespace {

// A key's value in the main group of a desktop entry.
std::optional<std::string> desktopEntryValue(std::string_view contents, std::string_view key) {
    bool inMainGroup = false;
    while (!contents.empty()) {
        auto end = contents.find('\n');
        auto line = contents.substr(0, end);
        contents.remove_prefix(end == std::string_view::npos ? contents.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with('[')) {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        // The "=" must follow the key at once, so "Name" does not match "Name[de]=Editor". The
        // first match wins, and "Name=" gives an empty value rather than none.
        if (inMainGroup && line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
    }
    return std::nullopt;
}

// The base name of the program an Exec line starts, past "env" and its settings.
std::string commandOf(std::string_view exec) {
    // For "env LANG=C /usr/bin/editor %U", env sets this flag, the flag lets the assignment be
    // skipped, and the path is cut to "editor".
    bool afterEnv = false;
    while (!exec.empty()) {
        while (!exec.empty() && exec.front() == ' ') exec.remove_prefix(1);
        auto end = exec.find(' ');
        auto word = exec.substr(0, end);
        exec.remove_prefix(end == std::string_view::npos ? exec.size() : end + 1);
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
        if (word.empty() || (afterEnv && word.find('=') != std::string_view::npos)) continue;
        const auto slash = word.rfind('/');
        const auto name = slash == std::string_view::npos ? word : word.substr(slash + 1);
        if (name == "env" && !afterEnv) {
            afterEnv = true;
            continue;
        }
        return std::string(name);
    }
    return {};
}

bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Lengths are compared first so that std::equal cannot read past b; the casts keep tolower
    // defined for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string DesktopWorkspace::applicationIdentifier(const std::string& program) const {
    // An empty name or one with a slash is not looked up and comes back unchanged.
    if (program.empty() || program.find('/') != std::string::npos) return program;
    struct Entry {
        std::string id, windowClass, command;
    };
    std::vector<Entry> entries;
    std::set<std::string> seen;  // an identifier in an earlier folder hides the later ones
    for (const auto& folder : dataFolders_) {
        // Kept as an index because push_back may reallocate and invalidate iterators.
        const auto first = entries.size();
        std::error_code error;
        // With the error_code overloads a missing or unreadable folder ends the loop instead of
        // throwing.
        for (std::filesystem::directory_iterator it(folder / "applications", error), end; !error && it != end;
             it.increment(error)) {
            const auto& path = it->path();
            // The identifier is recorded before the file is read, so an entry that then proves
            // unreadable or nameless still hides its namesakes in later folders.
            if (path.extension() != ".desktop" || !seen.insert(path.stem().string()).second) continue;
            std::optional<std::string> contents;
            try {
                contents = platform::readRegularFileIfPresent(path, 256 * 1024);
            } catch (const platform::FileError&) {
            }
            if (!contents || !desktopEntryName(*contents)) continue;
            entries.push_back({path.stem().string(), desktopEntryValue(*contents, "StartupWMClass").value_or(""),
                               commandOf(desktopEntryValue(*contents, "Exec").value_or(""))});
        }
        // Directory order is unspecified; sorting within each folder makes ties repeatable while
        // earlier folders keep precedence.
        std::sort(entries.begin() + static_cast<std::ptrdiff_t>(first), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.id < b.id; });
    }
    // As the engine tells a running program's entry: by identifier, then window class, then command.
    for (const auto& e : entries)
        if (e.id == program) return e.id;
    // Separate passes rank the kind of match above folder order: a window-class match in the last
    // folder beats a command match in the first.
    for (const auto& e : entries)
        if (!e.windowClass.empty() && sameIgnoringAsciiCase(e.windowClass, program)) return e.id;
    for (const auto& e : entries)
        if (e.command == program) return e.id;
    return program;
}

std::optional<std::string> desktopEntryName(std::string_view contents) {
    auto name = desktopEntryValue(contents, "Name");
    // An empty name counts as no name, so both application lookups pass over such an entry.
    if (!name || name->empty()) return std::nullopt;
    return name;
}

std::optional<std::string> DesktopWorkspace::applicationName(const std::string& identifier) const {
    // An identifier is a file name, never a path.
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." || identifier == "..")
        return std::nullopt;
    for (const auto& folder : dataFolders_) {
        try {
            // A missing, unreadable or nameless entry falls through to the next folder.
            if (auto contents = platform::readFileIfPresent(folder / "applications" / (identifier + ".desktop")))
                if (auto name = desktopEntryName(*contents)) return name;
        } catch (const platform::FileError&) {
        }
    }
    return std::nullopt;
}

void DesktopWorkspace::open(const std::string& address, std::function<void()> notOpened) {
    std::string program = opener_, verb = "open";
    // The array must end with a null pointer. posix_spawnp does not write to the strings, so the
    // const_cast only satisfies its signature.
    std::vector<char*> argv{program.data(), verb.data(), const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    // Failure is reported by the return value, and here notOpened runs on the caller's thread
    // before open returns.
    if (posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        Log::app().error("Cannot open %{public}s", address);
        if (notOpened) notOpened();
        return;
    }
    // gio exits with a failure when no application handles the address.
    std::thread([child, notOpened = std::move(notOpened)] {
        int status = 0;
        // Waiting also reaps the child, which would otherwise remain a zombie; a call interrupted
        // by a signal is repeated.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        const bool opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!opened && notOpened) notOpened();
    }).detach();
}

void DefaultsAppLanguage::setCurrent(AppLanguage language) {
    // Removing the key makes current() fall back to system; japanese, by contrast, is stored as
    // the one-element array ["ja"].
    if (language == AppLanguage::system) defaults_.remove(std::string(key));
    else defaults_.set(std::string(key), nlohmann::json::array({std::string(rawValue(language))}));
}

}  // namespace ravo
