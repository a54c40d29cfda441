#pragma once
// Alerts, sheets and file panels of the settings window: the GTK renderer shows
// them as modal dialogs, tests answer them from a script.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravo {

struct Alert {
    enum class Style { warning, informational };
    Style style = Style::informational;
    std::string message;
    std::vector<std::string> buttons;  // in order; a destructive one is first
    bool firstIsDestructive = false;
    bool asSheet = false;              // attached to the settings window, else modal
    bool operator==(const Alert&) const = default;
};

// An open or save panel.
struct FilePanel {
    enum class Kind { open, save };
    Kind kind = Kind::open;
    bool files = true;                      // open: files can be chosen
    bool directories = false;               // open: folders can be chosen
    bool multiple = false;                  // open: several items
    bool canCreateDirectories = false;
    std::vector<std::string> allowedTypes;  // file name extensions without the dot; empty: any file
    std::optional<std::filesystem::path> directory;  // where the panel starts
    std::vector<std::filesystem::path> shortcuts;    // folders the panel offers beside it
    std::string proposedName;               // save: the name offered, without extension
    bool asSheet = false;                   // attached to the settings window, else modal
    bool operator==(const FilePanel&) const = default;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the alert; `completion` gets the index of the chosen button (and is
    // never called when the alert goes away unanswered).
    virtual void present(const Alert& alert, std::function<void(int)> completion) = 0;
    // Runs the panel; `completion` gets the chosen paths (a save panel: one)
    // and is never called when the panel is cancelled. A renderer without
    // panels cancels every one.
    virtual void runPanel(const FilePanel& panel, std::function<void(std::vector<std::filesystem::path>)> completion) {
        (void)panel;
        (void)completion;
    }
    // A long text to read in a window of its own (a file nothing on the desktop opens).
    virtual void showText(const std::string& title, const std::string& text) {
        (void)title;
        (void)text;
    }
};

// The two alerts of the form framework.
void showWarning(Dialogs& dialogs, const std::string& message, bool inWindow);
// "Cancel" is the second button; `action` runs only for the first.
void confirmDestructive(Dialogs& dialogs, const std::string& message, const std::string& button, bool inWindow,
                        std::function<void()> action);

// The applications the user picks in an open panel over the desktop's
// application entries (the system's folder, with the user's and every other
// applications folder offered): each chosen ".desktop" file names its application by
// its desktop file identifier; other files are left out without a message.
// `completion` runs only when the panel ends with OK.
void chooseApps(Dialogs& dialogs, bool inWindow, std::function<void(std::vector<std::string>)> completion);
// The desktop file identifier of an application entry: the file name without
// ".desktop"; none for anything that is not a readable application entry.
std::optional<std::string> desktopFileIdentifier(const std::filesystem::path& entry);

}  // namespace ravo
