#pragma once
// Which application an IBus input context belongs to. IBus hands an engine
// the name its client gave when it made the context: GTK's input-method
// modules send "gtk3-im:" or "gtk4-im:" and the program name (GLib's
// prgname), Qt sends "QIBusInputContext" and the XIM bridge "xim", naming no
// program. The identifier the program's per-application settings use is the
// desktop-entry id of the program (without ".desktop") when an entry names
// it, else the program name itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ibus {

// The program an IBus client name carries; none for a client that names no
// program (Qt, XIM, a GTK program without a name, which sends its process id).
std::optional<std::string> programOfClient(std::string_view clientName);
// A program name from elsewhere (a window's class) as one; none when it is
// empty, too long or not printable UTF-8. A path gives its last part.
std::optional<std::string> programName(std::string_view name);

// The desktop entries of the installed applications, read once.
class DesktopEntries {
public:
    struct Entry {
        std::string id;              // the file name without ".desktop"
        std::string startupWMClass;  // may be empty
        std::string executable;      // the base name of the program Exec starts; may be empty
        bool operator==(const Entry&) const = default;
    };
    // Files longer than this are not entries.
    static constexpr std::size_t byteLimit = 256 * 1024;

    DesktopEntries() = default;
    explicit DesktopEntries(std::vector<Entry> entries) : entries_(std::move(entries)) {}
    // The "applications" folders of the XDG data folders, the user's first.
    static std::vector<std::filesystem::path> applicationFolders();
    // Every regular "*.desktop" file of the folders, in order; hidden entries
    // and unreadable files are left out.
    static DesktopEntries read(const std::vector<std::filesystem::path>& folders);
    // One entry's text; none when it is no application entry.
    static std::optional<Entry> parse(std::string_view text, std::string id);

    // The id of the entry for a program: one whose id is the name, else whose
    // window class is (in any case), else whose Exec runs a program of that name.
    std::optional<std::string> idFor(std::string_view program) const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

}  // namespace platform::ibus
