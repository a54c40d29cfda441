#pragma once
// Alerts, sheets and file panels of the settings window: the GTK renderer shows
// them as modal dialogs, tests answer them from a script.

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

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows the alert; `completion` gets the index of the chosen button (and is
    // never called when the alert goes away unanswered).
    virtual void present(const Alert& alert, std::function<void(int)> completion) = 0;
};

// The two alerts of the form framework.
void showWarning(Dialogs& dialogs, const std::string& message, bool inWindow);
// "Cancel" is the second button; `action` runs only for the first.
void confirmDestructive(Dialogs& dialogs, const std::string& message, const std::string& button, bool inWindow,
                        std::function<void()> action);

}  // namespace ravo
