#pragma once
// Views and borderless panels, kept as data (frame, level, visibility, alpha)
// and drawn with Cairo on request; events reach them from whoever plays the
// window server (the front end's event source or a test).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/drawing/canvas.h"
#include "platform/drawing/desktop.h"
#include "platform/main_loop.h"

namespace platform {

class Panel;

// Locations are in window coordinates (origin bottom left); timestamps in
// seconds since start-up.
struct MouseEvent {
    enum class Type { moved, exited, down, dragged, up };
    Type type = Type::moved;
    Point location;
    double timestamp = 0;
};

struct ScrollEvent {
    enum class Phase { none, mayBegin, began, changed, ended, cancelled };
    double deltaX = 0;
    double deltaY = 0;
    Phase phase = Phase::none;
    Phase momentumPhase = Phase::none;
    double timestamp = 0;
};

struct TrackingArea {
    Rect rect;
    bool operator==(const TrackingArea&) const = default;
};

enum class AccessibilityRole { none, list, button, staticText };

// What an assistive client reads of one part of a view.
struct AccessibilityElement {
    AccessibilityRole role = AccessibilityRole::button;
    std::string label;
    Rect frame;  // screen coordinates
    bool enabled = true;
    bool selected = false;
    std::function<void()> action;

    // Runs the action (everything here is on the main thread) and reports success.
    bool performPress() const {
        if (action) action();
        return true;
    }
};

// A rectangle of a panel that draws itself and takes pointer events; flipped
// views have their origin at the top left.
class View {
public:
    explicit View(Rect frame = {}) : frame_(frame) {}
    virtual ~View() = default;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Rect frame() const { return frame_; }
    void setFrame(Rect frame) { frame_ = frame; }
    Rect bounds() const { return Rect{{}, frame_.size}; }
    virtual bool isFlipped() const { return false; }

    // Children are drawn after their parent, in order; the parent keeps them alive.
    void addSubview(View& child);
    const std::vector<View*>& subviews() const { return subviews_; }

    std::optional<Appearance> appearance;
    Appearance effectiveAppearance(const Desktop& desktop) const { return appearance.value_or(desktop.appearance); }

    // Counts redraw requests; drawing is done by whoever renders the panel.
    void setNeedsDisplay() { ++displayRequests_; }
    int displayRequests() const { return displayRequests_; }

    AccessibilityRole accessibilityRole = AccessibilityRole::none;
    std::string accessibilityLabel;

    std::vector<TrackingArea> trackingAreas;
    virtual void updateTrackingAreas() {}

    virtual void draw(Canvas& canvas) = 0;
    virtual void mouseEvent(const MouseEvent&) {}
    virtual void scrollWheel(const ScrollEvent&) {}

    // From window coordinates to this view's (views fill their panel).
    Point convertFromWindow(Point p) const;
    // A rectangle of this view in screen coordinates, through its panel.
    Rect convertToScreen(const Rect& r) const;

    Panel* window() const { return window_; }

private:
    friend class Panel;
    Rect frame_;
    std::vector<View*> subviews_;
    Panel* window_ = nullptr;
    int displayRequests_ = 0;
};

// Draws everything of a view tree into `canvas`, children shifted to their frames.
void drawViewTree(View& view, Canvas& canvas);

// Shows panels on a display: told whenever a panel moves, is redrawn, is
// ordered in or out, or goes away. Main thread only.
class WindowServer {
public:
    virtual ~WindowServer() = default;
    virtual void panelDidChange(Panel& panel) = 0;
    virtual void panelWillClose(Panel& panel) = 0;
};

class Panel {
public:
    static constexpr int cursorWindowLevel = 2147483630;
    // The other platform's collection behaviour bits.
    static constexpr int canJoinAllSpaces = 1;
    static constexpr int transient = 8;
    static constexpr int ignoresCycle = 64;
    static constexpr int fullScreenAuxiliary = 256;

    explicit Panel(Rect contentRect);
    virtual ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    virtual bool canBecomeKeyWindow() const { return true; }
    virtual bool canBecomeMainWindow() const { return true; }

    Rect frame() const { return frame_; }
    // Resizes the content view to fill the panel; `display` asks for a redraw.
    void setFrame(Rect frame, bool display);
    int frameChanges() const { return frameChanges_; }

    // The view that fills the panel; the caller keeps it alive.
    void setContentView(View* view);
    View* contentView() const { return content_; }

    int level = 0;
    bool opaque = true;
    bool hasShadow = false;
    bool hidesOnDeactivate = true;
    bool releasedWhenClosed = true;
    bool animates = true;
    int collectionBehavior = 0;
    bool ignoresMouseEvents = false;
    // Rounded translucent background drawn under the content, none for a plain panel.
    std::optional<double> backgroundCornerRadius;

    void orderFrontRegardless();
    void orderOut();
    // The server outlives the panel.
    void setWindowServer(WindowServer* server) { server_ = server; }
    bool isVisible() const { return visible_; }

    // The alpha the panel is set to; an animation runs towards it.
    double alpha() const { return alpha_; }
    // Sets the alpha at once, ending any animation (its completion still runs).
    void setAlpha(double alpha);
    // Sets the target alpha and animates the shown alpha to it on the loop's
    // clock; `completion` runs on the loop when the duration has passed.
    void animateAlpha(double alpha, Duration duration, MainLoop& loop, std::function<void()> completion);
    // The alpha on screen now (between the start and target during an animation).
    double presentedAlpha(const Clock& clock) const;

    // Routes an event to the content view unless the panel lets events
    // through; false when it went through to the window below.
    bool deliver(const MouseEvent& event);
    bool deliver(const ScrollEvent& event);

    // The panel as it would appear: background, then the content view tree.
    ImageSurface render(Appearance appearance) const;

private:
    static void adopt(View& view, Panel* panel);
    struct Animation {
        double from = 1;
        TimePoint start;
        Duration duration{};
    };
    void changed() {
        if (server_ != nullptr) server_->panelDidChange(*this);
    }
    Rect frame_;
    View* content_ = nullptr;
    WindowServer* server_ = nullptr;
    bool visible_ = false;
    double alpha_ = 1;
    std::optional<Animation> animation_;
    int frameChanges_ = 0;
};

}  // namespace platform
