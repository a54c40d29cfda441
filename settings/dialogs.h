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
    std::string title;
    bool multiple = false;                 // open: several items
    bool folders = false;                  // open: folders instead of files
    std::vector<std::string> patterns;     // file-name patterns offered ("*.json"); none: any file
    std::filesystem::path folder;          // where it starts; empty: where the toolkit likes
    std::string proposedName;              // save: the name offered
    bool asSheet = false;
    bool operator==(const FilePanel&) const = default;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the alert; `completion` gets the index of the chosen button (and is
    // never called when the alert goes away unanswered).
    virtual void present(const Alert& alert, std::function<void(int)> completion) = 0;
    // Runs the panel; `completion` gets the chosen paths, and is never called
    // when the panel is cancelled.
    virtual void choose(const FilePanel& panel, std::function<void(std::vector<std::filesystem::path>)> completion) = 0;
};

// The two alerts of the form framework.
void showWarning(Dialogs& dialogs, const std::string& message, bool inWindow);
// "Cancel" is the second button; `action` runs only for the first.
void confirmDestructive(Dialogs& dialogs, const std::string& message, const std::string& button, bool inWindow,
                        std::function<void()> action);

}  // namespace ravo
