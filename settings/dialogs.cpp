/*
 * Puts together the alerts and the application picker that callers show through the Dialogs
 * interface. Each function fills in a description, passes it on with a completion, and returns
 * without an answer of its own; the result arrives through the callback. The application picker
 * turns the chosen paths into identifiers before its caller sees them.
 */
#include "settings/dialogs.h"

#include "core/localization.h"
#include <algorithm>

#include "platform/files.h"
#include "settings/settings_services.h"

namespace ravo {

void showWarning(Dialogs& dialogs, const std::string& message, bool inWindow) {
    dialogs.present({Alert::Style::warning, message, {localized("OK")}, false, inWindow}, [](int) {});
}

void confirmDestructive(Dialogs& dialogs, const std::string& message, const std::string& button, bool inWindow,
                        std::function<void()> action) {
    dialogs.present({Alert::Style::warning, message, {button, localized("Cancel")}, true, inWindow},
                    [action = std::move(action)](int choice) {
                        // The index refers to the button order above, so the destructive button
                        // must stay first. An empty action is allowed and does nothing.
                        if (choice == 0 && action) action();
                    });
}

std::optional<std::string> desktopFileIdentifier(const std::filesystem::path& entry) {
    if (entry.extension() != ".desktop" || entry.stem().empty()) return std::nullopt;
    std::error_code error;
    // The overload with an error code reports a missing or unreachable path as false instead of
    // throwing.
    if (!std::filesystem::is_regular_file(entry, error)) return std::nullopt;
    try {
        auto contents = platform::readFileIfPresent(entry);
        if (!contents || contents->find("[Desktop Entry]") == std::string::npos) return std::nullopt;
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    // Only the last extension goes: "a.b.desktop" gives "a.b".
    return entry.stem().string();
}

void chooseApps(Dialogs& dialogs, bool inWindow, std::function<void(std::vector<std::string>)> completion) {
    FilePanel panel;
    panel.multiple = true;
    panel.allowedTypes = {"desktop"};
    panel.directory = "/usr/share/applications";
    // The user's own entries ($XDG_DATA_HOME/applications) and those of the other data folders.
    for (const auto& folder : DesktopWorkspace::standardDataFolders()) {
        std::error_code error;
        const auto applications = folder / "applications";
        // Skips folders that do not exist, the one the panel starts in, and repeats. Paths are
        // compared as written, so links to the same folder count as different.
        if (std::filesystem::is_directory(applications, error) && applications != *panel.directory &&
            std::find(panel.shortcuts.begin(), panel.shortcuts.end(), applications) == panel.shortcuts.end())
            panel.shortcuts.push_back(applications);
    }
    panel.asSheet = inWindow;
    dialogs.runPanel(panel, [completion = std::move(completion)](std::vector<std::filesystem::path> chosen) {
        std::vector<std::string> apps;
        for (const auto& entry : chosen)
            if (auto identifier = desktopFileIdentifier(entry)) apps.push_back(*identifier);
        // Runs even when none of the chosen files qualified, so the caller must accept an empty
        // list.
        completion(std::move(apps));
    });
}

}  // namespace ravo
