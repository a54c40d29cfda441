/*
 * Works out which installed application a client name stands for. The name is cut down to a plain
 * program name, which is then looked up among desktop entries gathered from a list of folders.
 * Reading keeps folder order and sorts within a folder, and the lookup returns the first match, so
 * that order decides between entries that match equally well.
 */
#include "platform/ibus/client_application.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform::ibus {
namespace {

// Counted in bytes, after any folder part has been cut off.
constexpr std::size_t longestName = 255;

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. Only
    // ASCII letters are folded, whatever the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return g_ascii_tolower(x) == g_ascii_tolower(y);
           });
}

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The program an Exec line starts: its first word, past "env" and its settings.
std::string executableOf(const char* exec) {
    // Splits by shell quoting rules without expanding anything. For "env -i LANG=C /usr/bin/gimp
    // %U" the loop notes env, skips "-i" and "LANG=C", and stops at "gimp".
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(exec, nullptr, &argv, nullptr)) return "";
    std::string program;
    bool afterEnv = false;
    for (gchar** a = argv; *a; ++a) {
        const std::string_view word(*a);
        if (afterEnv && word.find('=') != std::string_view::npos) continue;
        if (afterEnv && word.starts_with('-')) continue;
        program = baseName(word);
        if (program == "env" && !afterEnv) {
            afterEnv = true;
            program.clear();
            continue;
        }
        break;
    }
    g_strfreev(argv);
    return program;
}

std::string stringOf(GKeyFile* file, const char* key) {
    // A missing key gives null, which becomes an empty string here; g_free accepts null.
    gchar* value = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

// A regular file of at most the byte limit; never waits on a pipe or device.
std::optional<std::string> readEntry(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> out;
    struct stat info {};
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= DesktopEntries::byteLimit) {
        // One byte more than the file holds: a file that grew meanwhile is not read.
        std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
        std::size_t got = 0;
        for (ssize_t n; got < text.size() && (n = ::read(fd, text.data() + got, text.size() - got)) > 0;)
            got += static_cast<std::size_t>(n);
        // For a file of 100 bytes the buffer holds 101: 100 bytes read are kept, while a full
        // buffer means the file grew and gives none.
        if (got < text.size()) {
            text.resize(got);
            out = std::move(text);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<std::string> programOfClient(std::string_view clientName) {
    // "gtk3-im:gedit" gives "gedit". The split is at the first colon, so later ones stay in the
    // program name; a name without a colon, such as "xim", gives none.
    const auto colon = clientName.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const auto program = clientName.substr(colon + 1);
    // GTK sends "(pid)" for a program without a name.
    if (program.starts_with('(')) return std::nullopt;
    return programName(program);
}

std::optional<std::string> programName(std::string_view name) {
    std::string program = baseName(name);
    if (program.empty() || program.size() > longestName) return std::nullopt;
    if (!g_utf8_validate(program.data(), static_cast<gssize>(program.size()), nullptr)) return std::nullopt;
    // The bytes must be unsigned: as signed char, the bytes of a multi-byte character would be
    // negative and count as control characters.
    for (const unsigned char c : program)
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    return program;
}

std::vector<std::filesystem::path> DesktopEntries::applicationFolders() {
    std::vector<std::filesystem::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome) {
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Empty parts are skipped: "/a::/b" gives the folders of "/a" and "/b". A missing last colon
    // is clamped to the end of the list, after which start passes it and the loop ends.
    while (start <= list.size()) {
        const auto end = std::min(list.find(':', start), list.size());
        if (end > start) folders.emplace_back(std::filesystem::path(list.substr(start, end - start)) / "applications");
        start = end + 1;
    }
    return folders;
}

std::optional<DesktopEntries::Entry> DesktopEntries::parse(std::string_view text, std::string id) {
    if (text.size() > byteLimit) return std::nullopt;
    const std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_data(file.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    // An entry without a type gives an empty string and is refused as well.
    if (stringOf(file.get(), G_KEY_FILE_DESKTOP_KEY_TYPE) != G_KEY_FILE_DESKTOP_TYPE_APPLICATION) return std::nullopt;
    if (g_key_file_get_boolean(file.get(), G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr))
        return std::nullopt;
    Entry entry;
    entry.id = std::move(id);
    entry.startupWMClass = stringOf(file.get(), G_KEY_FILE_DESKTOP_KEY_STARTUP_WM_CLASS);
    const auto exec = stringOf(file.get(), G_KEY_FILE_DESKTOP_KEY_EXEC);
    if (!exec.empty()) entry.executable = executableOf(exec.c_str());
    return entry;
}

DesktopEntries DesktopEntries::read(const std::vector<std::filesystem::path>& folders) {
    std::vector<Entry> entries;
    std::vector<std::string> seen;
    for (const auto& folder : folders) {
        std::error_code error;
        std::vector<std::filesystem::path> files;
        // The error code form is used so that a missing or unreadable folder yields no files
        // instead of throwing.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->path().extension() == ".desktop") files.push_back(it->path());
        // A directory lists its files in no set order; sorting makes the result the same on each
        // run.
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            const std::string id = path.stem().string();
            // An entry of an earlier folder hides one of the same id in a later.
            if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
            // Noted before the file is read, so an entry that is marked hidden or cannot be parsed
            // still hides the same id in later folders.
            seen.push_back(id);
            if (const auto text = readEntry(path))
                if (auto entry = parse(*text, id)) entries.push_back(std::move(*entry));
        }
    }
    return DesktopEntries(std::move(entries));
}

std::optional<std::string> DesktopEntries::idFor(std::string_view program) const {
    // Entries without an Exec program hold an empty executable, which an empty name would match in
    // the last pass.
    if (program.empty()) return std::nullopt;
    // Each rule goes through all entries before the next is tried, so an id match late in the list
    // beats a window class match early in it.
    for (const auto& e : entries_)
        if (e.id == program) return e.id;
    for (const auto& e : entries_)
        if (!e.startupWMClass.empty() && sameIgnoringCase(e.startupWMClass, program)) return e.id;
    for (const auto& e : entries_)
        if (e.executable == program) return e.id;
    return std::nullopt;
}

}  // namespace platform::ibus
