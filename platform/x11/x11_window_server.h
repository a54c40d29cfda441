#pragma once
// The program's panels as X11 windows: each visible panel is an
// override-redirect window (never managed, never focused) at the panel's
// frame, painted with what the panel renders (composited over white); clicks and scrolls on it go
// back to the panel. Fills the desktop's screen and pointer from the display.

#include <map>
#include <memory>
#include <optional>
#include <string>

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

    // The connection's file descriptor, for the event loop to watch.
    int connectionNumber() const;
    // Handles the events that arrived (exposures, pointer events on panels).
    void processEvents();
    // Reads the pointer position into the desktop.
    void refreshPointer();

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

    _XDisplay* display_;
    Desktop& desktop_;
    std::map<Panel*, Shown> windows_;
};

}  // namespace platform::x11
