#pragma once
// The desktop's input-method framework as the program reaches it: a
// connection that makes one controller per client input context through the
// server, the event state of those clients, the desktop to draw the program's
// own windows on when a display is reachable, and the framework's own
// candidate list and status text for when it is not. Also registering the
// program with the framework. Built by the desktop backend (RavoPlatformIBus).

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bundle.h"
#include "platform/drawing/desktop.h"
#include "platform/input_method/input_method.h"
#include "platform/main_loop.h"

namespace platform {

class DesktopInputMethodError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DesktopInputMethod {
public:
    // One page of candidates for the framework to show itself.
    struct CandidatePage {
        std::vector<std::string> labels;
        std::vector<std::string> texts;  // an annotation is already joined to its text
        std::optional<int> highlighted;
        bool hasPrevious = false;
        bool hasNext = false;
        bool operator==(const CandidatePage&) const = default;
    };

    // Connects to the framework's bus and, when a display is reachable, to the
    // display. Throws DesktopInputMethodError with the reason when the
    // framework cannot be reached. The loop outlives the connection.
    static std::unique_ptr<DesktopInputMethod> open(MainLoop& loop);
    virtual ~DesktopInputMethod() = default;

    // The clients' event state: the focused client's secure entry, modifiers, uptime.
    virtual const EventState& events() const = 0;
    // Screens, pointer and window server of the display (no screens and no
    // server when there is no display).
    virtual Desktop& desktop() = 0;
    virtual bool drawsOwnWindows() const = 0;

    // The framework's candidate list and status text, at the focused client.
    virtual void showCandidates(const CandidatePage& page) = 0;
    virtual void hideCandidates() = 0;
    virtual void showStatus(const std::string& text) = 0;
    virtual void hideStatus() = 0;
    // A click on a candidate of the framework's list (its position on the page), a page turn.
    std::function<void(int)> onSelectCandidate;
    std::function<void(int)> onTurnPage;

    // Offers the server's controllers to the framework; the server outlives the connection.
    virtual void serve(InputMethodServer& server) = 0;
    // Runs the loop and the framework's events until quit(), a termination
    // signal or the framework going away; the exit status.
    virtual int run() = 0;
    virtual void quit() = 0;
};

// What registering the program with the framework did.
struct DesktopRegistration {
    bool ok = false;
    std::filesystem::path file;  // the description written (where the framework reads it when ok)
    std::string report;          // what was done, or exactly what is left to do
};

// Writes the description by which the framework starts `executable` for the
// bundle's input sources, where the framework reads descriptions; when that
// folder cannot be written, writes it under `fallbackFolder` and says where it must go.
DesktopRegistration registerWithDesktop(const Bundle& bundle, const std::filesystem::path& executable,
                                        const std::filesystem::path& fallbackFolder);

}  // namespace platform
