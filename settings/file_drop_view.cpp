/*
 * Turns a drag of files over a control into one call of a callback, and reads local paths out of a
 * URI list. The target's `action` holds the wrapped callback and also decides whether drags are
 * accepted at all. `droppedFiles` carries the paths from performDrop into that action, and
 * `targeted` marks the target from the drag's entry until it leaves or drops.
 */
#include "settings/file_drop_view.h"

#include <cctype>
#include <optional>
#include <string>

namespace ravo::FileDropView {

std::shared_ptr<Control> make(bool isWell, std::function<void(std::vector<std::filesystem::path>)> onDrop) {
    auto target = std::make_shared<Control>(Control::Kind::dropTarget);
    target->well = isWell;
    setOnDrop(*target, std::move(onDrop));
    return target;
}

void setOnDrop(Control& target, std::function<void(std::vector<std::filesystem::path>)> onDrop) {
    // An empty callback must not be wrapped: the action would then count as set, drags would be
    // accepted, and the drop would call an empty function.
    if (!onDrop) {
        target.action = nullptr;
        return;
    }
    target.action = [onDrop = std::move(onDrop)](Control& c) {
        // The paths leave the control before the callback runs, so nothing of this drop is left on
        // it if the callback comes back to the target.
        auto files = std::move(c.droppedFiles);
        c.droppedFiles.clear();
        onDrop(std::move(files));
    };
}

bool dragEntered(Control& target, const std::vector<std::filesystem::path>& files) {
    if (!target.action || files.empty()) return false;
    target.targeted = true;
    return true;
}

void dragExited(Control& target) { target.targeted = false; }

bool performDrop(Control& target, std::vector<std::filesystem::path> files) {
    // Cleared before the checks, so a refused drop also ends the highlight.
    target.targeted = false;
    if (!target.action || files.empty()) return false;
    target.droppedFiles = std::move(files);
    target.act();
    return true;
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::filesystem::path> fileOfURI(std::string_view uri) {
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
    uri.remove_prefix(scheme.size());
    // "file:///path" and "file://localhost/path"; another host is not this machine's file.
    if (uri.starts_with("//")) {
        uri.remove_prefix(2);
        auto slash = uri.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        auto host = uri.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        uri.remove_prefix(slash);
    }
    if (!uri.starts_with('/')) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        // Only a literal '?' or '#' ends the path; "%3F" is decoded below and stays part of the
        // name.
        if (uri[i] == '?' || uri[i] == '#') break;
        // An escape that is cut short or not hexadecimal is kept as written, so "/100%" stays
        // "/100%".
        if (uri[i] == '%' && i + 2 < uri.size()) {
            int high = hexValue(uri[i + 1]), low = hexValue(uri[i + 2]);
            if (high >= 0 && low >= 0) {
                char byte = static_cast<char>(high * 16 + low);
                if (byte == '\0') return std::nullopt;  // no path holds a NUL
                path += byte;
                i += 2;
                continue;
            }
        }
        path += uri[i];
    }
    return std::filesystem::path(path);
}
}  // namespace

std::vector<std::filesystem::path> filesOfURIList(std::string_view uriList) {
    std::vector<std::filesystem::path> files;
    while (!uriList.empty()) {
        auto end = uriList.find_first_of("\r\n");
        auto line = uriList.substr(0, end);
        // Only one line-end character is dropped, so CRLF leaves an empty line for the next round,
        // which is skipped below.
        uriList.remove_prefix(end == std::string_view::npos ? uriList.size() : end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (auto file = fileOfURI(line)) files.push_back(std::move(*file));
    }
    return files;
}

}  // namespace ravo::FileDropView
