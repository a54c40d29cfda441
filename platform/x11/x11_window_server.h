#pragma once
// The program's panels as X11 windows: each visible panel is an
// override-redirect window (never managed, never focused) at the panel's
// frame, painted with what the panel renders (composited over white); clicks and scrolls on it go
// back to the panel. Fills the desktop's screens (XRandR's monitors, each
// less the panels the window manager's work area leaves out) and pointer
// from the display, and follows their changes.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing/panel.h"

struct _XDisplay;

namespace platform::x11 {

class X11WindowServer final : public WindowServer {
public:
    // Connects to `displayName` (DISPLAY when none); none when no display is reachable.
    // The desktop outlives the server.
    static std::unique_ptr<X11WindowServer> open(Desktop& desktop, const char* displayName = nullptr);
    ~X11WindowServer() override;
    X11WindowServer(const X11WindowServer&) = delete;
    X11WindowServer& operator=(const X11WindowServer&) = delete;

    // The screens of monitors given in X's coordinates (origin top left of
    // a root window of `rootHeight`), the primary one main, each visible
    // frame the monitor within the work areas: the first that lies inside the
    // monitor, else the monitor's part of the first that meets it.
    struct Monitor {
        int x = 0, y = 0, width = 0, height = 0;
        bool primary = false;
    };
    static void placeScreens(Desktop& desktop, const std::vector<Monitor>& monitors, const std::vector<Monitor>& workAreas,
                             double rootHeight);

    // The connection's file descriptor, for the event loop to watch.
    int connectionNumber() const;
    // Whether events wait in the connection's queue already (read with a
    // reply, so the descriptor will not tell).
    bool hasQueuedEvents() const;
    // Sends what is buffered.
    void flush();
    // Handles the events that arrived (exposures, pointer events on panels,
    // changes of the monitors and work areas).
    void processEvents();
    // Reads the pointer position into the desktop.
    void refreshPointer();
    // Reads the monitors and work areas into the desktop.
    void refreshScreens();
    // Paints every shown panel again (the appearance changed).
    void repaintAll();
    // The height of the root window, which turns X's coordinates into the desktop's.
    double rootHeight() const;
    // The program of the window that has the focus (its WM_CLASS instance
    // name), for clients that do not say which program they are.
    std::optional<std::string> focusedProgram() const;
    // Called after the screens changed.
    std::function<void()> onScreensChange;

    void panelDidChange(Panel& panel) override;
    void panelWillClose(Panel& panel) override;

    // The X window showing a panel, if it has one (for tests).
    std::optional<unsigned long> windowOf(const Panel& panel) const;
    _XDisplay* display() const { return display_; }

private:
    X11WindowServer(_XDisplay* display, Desktop& desktop);
    struct Shown {
        unsigned long window = 0;
        bool mapped = false;
        int width = 0, height = 0;
    };
    void paint(Panel& panel, Shown& shown);
    Panel* panelOf(unsigned long window) const;
    // Whether a root-window property is one the screens are read from.
    bool placesScreens(unsigned long atom);

    _XDisplay* display_;
    Desktop& desktop_;
    std::map<Panel*, Shown> windows_;
    int randrEvents_ = -1;  // XRandR's first event number; -1 without XRandR
    std::map<unsigned long, bool> screenAtoms_;
};

}  // namespace platform::x11
