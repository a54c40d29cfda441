/*
 * Keeps one X window for each panel that has been shown and turns X events back into panel events,
 * all over one Xlib connection. The constructor subscribes to root window and XRandR changes and
 * then fills the desktop's screens and pointer. After that the panels drive output through
 * panelDidChange and panelWillClose, and processEvents drains the queue for input. X's y runs down
 * and the desktop's runs up, so positions are flipped wherever they cross, against the root's
 * height for screens and against the panel's height for mouse events.
 */
#include "platform/x11/x11_window_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace platform::x11 {
namespace {

// Seconds on the steady clock, so differences between event times stay right when the wall clock
// is set.
double uptimeNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A property of 32-bit items (Xlib hands them over as longs); empty when absent.
std::vector<long> longsOf(Display* display, Window window, const char* name, Atom type) {
    // True means only if the atom exists: a name no client has used gives None, and no new atom is
    // left in the server.
    const Atom atom = XInternAtom(display, name, True);
    std::vector<long> out;
    if (atom == None) return out;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A desktop has a few dozen work areas at most: read no more than 1024 items.
    if (XGetWindowProperty(display, window, atom, 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        // Success alone does not mean a match: a property of another type is also reported as
        // Success, with its actual type. The items are longs only for format 32, even where a long
        // has 64 bits.
        if (actual == type && format == 32) {
            const auto* items = reinterpret_cast<const long*>(data);
            out.assign(items, items + count);
        }
        // Xlib allocated the data, so it is freed also when the type or format did not match.
        XFree(data);
    }
    return out;
}

using Monitor = X11WindowServer::Monitor;

// Takes the items four at a time as x, y, width and height and ignores an incomplete group at the
// end, so six items give one rectangle. The bounds of 65536 also keep later sums such as x + width
// well within an int.
std::vector<Monitor> rectanglesOf(const std::vector<long>& items) {
    std::vector<Monitor> out;
    for (std::size_t i = 0; i + 3 < items.size(); i += 4)
        if (items[i + 2] > 0 && items[i + 3] > 0 && items[i + 2] < 1 << 16 && items[i + 3] < 1 << 16 &&
            std::abs(items[i]) < 1 << 16 && std::abs(items[i + 1]) < 1 << 16)
            out.push_back(Monitor{static_cast<int>(items[i]), static_cast<int>(items[i + 1]),
                                  static_cast<int>(items[i + 2]), static_cast<int>(items[i + 3]), false});
    return out;
}

// Shared edges count as inside, so a work area as large as its monitor is inside it.
bool inside(const Monitor& inner, const Monitor& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// An area 2560 by 770 at the origin and a monitor 1280 by 800 at x 1280 share x 1280 to 2560 and y
// 0 to 770, giving {1280, 0, 1280, 770}. Rectangles that only touch share nothing, so a result has
// a positive width and height.
std::optional<Monitor> overlap(const Monitor& a, const Monitor& b) {
    const int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= x || bottom <= y) return std::nullopt;
    return Monitor{x, y, right - x, bottom - y, false};
}

}  // namespace

// Replaces the desktop's screens completely, in the order of the monitors. It needs no display, so
// it can be called with made-up monitors.
void X11WindowServer::placeScreens(Desktop& desktop, const std::vector<Monitor>& monitors,
                                   const std::vector<Monitor>& workAreas, double rootHeight) {
    const auto rect = [rootHeight](const Monitor& m) {
        // The rectangle's origin is its bottom left corner, so the height is subtracted as well: y
        // 100 and height 600 under a root of 1000 give 1000 - 100 - 600 = 300.
        return Rect::make(m.x, rootHeight - m.y - m.height, m.width, m.height);
    };
    desktop.screens.clear();
    desktop.mainScreenIndex = 0;
    for (const auto& monitor : monitors) {
        Monitor visible = monitor;
        // An area that lies wholly inside the monitor is tried first, since it describes this
        // monitor alone. Otherwise an area spanning several monitors, if listed earlier, would win
        // over it.
        const auto within = std::find_if(workAreas.begin(), workAreas.end(),
                                         [&](const Monitor& area) { return inside(area, monitor); });
        if (within != workAreas.end()) {
            visible = *within;
        } else {
            for (const auto& area : workAreas)
                if (const auto part = overlap(area, monitor)) {
                    visible = *part;
                    break;
                }
        }
        // Taken before the push, so the size is the index this monitor is about to get. Without a
        // primary monitor the first one stays main.
        if (monitor.primary) desktop.mainScreenIndex = desktop.screens.size();
        desktop.screens.push_back(Screen{rect(monitor), rect(visible)});
    }
}

std::unique_ptr<X11WindowServer> X11WindowServer::open(Desktop& desktop, const char* displayName) {
    // A null name makes Xlib read DISPLAY.
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return nullptr;
    // A window gone under us (the server reset it) is no reason to end the
    // input method: Xlib's default handler would exit the process.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    // The constructor is private, so std::make_unique could not call it. The error handler set
    // above holds for the whole process, and calls such as XGetClassHint on a vanished window then
    // simply report failure.
    return std::unique_ptr<X11WindowServer>(new X11WindowServer(display, desktop));
}

X11WindowServer::X11WindowServer(Display* display, Desktop& desktop) : display_(display), desktop_(desktop) {
    const Window root = DefaultRootWindow(display_);
    int errors = 0, major = 0, minor = 0;
    // XRRGetMonitors needs XRandR 1.5. The first query stores the event base even when the version
    // then proves too old, which is why the other branch sets it back to -1, the mark the rest of
    // the class tests.
    if (XRRQueryExtension(display_, &randrEvents_, &errors) && XRRQueryVersion(display_, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        XRRSelectInput(display_, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    } else {
        randrEvents_ = -1;
    }
    // The work areas are properties of the root window.
    XSelectInput(display_, root, PropertyChangeMask | StructureNotifyMask);
    // Read only after the events are selected: a change that comes between the two is then queued
    // and read again, not lost.
    refreshScreens();
    refreshPointer();
}

// DisplayHeight is a value Xlib keeps on the client's side. After a resize it is right only once
// XRRUpdateConfiguration has run, which processEvents sees to.
double X11WindowServer::rootHeight() const { return DisplayHeight(display_, DefaultScreen(display_)); }

void X11WindowServer::refreshScreens() {
    const Window root = DefaultRootWindow(display_);
    const int screen = DefaultScreen(display_);
    std::vector<Monitor> monitors;
    if (randrEvents_ >= 0) {
        int count = 0;
        // True asks for the active monitors only.
        if (XRRMonitorInfo* info = XRRGetMonitors(display_, root, True, &count)) {
            for (int i = 0; i < count; ++i)
                if (info[i].width > 0 && info[i].height > 0)
                    monitors.push_back(Monitor{info[i].x, info[i].y, info[i].width, info[i].height, info[i].primary != 0});
            XRRFreeMonitors(info);
        }
    }
    // Without XRandR, or when it names no usable monitor, the whole X screen serves as one primary
    // monitor, so the desktop has at least one screen.
    if (monitors.empty())
        monitors.push_back(Monitor{0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen), true});
    // The window manager's work areas on the current desktop: one per
    // monitor where it gives them so, else one over all.
    const auto current = longsOf(display_, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    // The value comes from another program and goes into a property name and an index, so it is
    // kept between 0 and 1023; an absent property means desktop 0.
    const long desk = current.empty() ? 0 : std::clamp<long>(current.front(), 0, 1023);
    // Desktop 2, for example, reads _GTK_WORKAREAS_D2, which may hold several rectangles for that
    // one desktop.
    auto areas = rectanglesOf(longsOf(display_, root, ("_GTK_WORKAREAS_D" + std::to_string(desk)).c_str(), XA_CARDINAL));
    if (areas.empty()) {
        // _NET_WORKAREA holds one rectangle per desktop, so the current desktop picks its own. If
        // the list is shorter than that, the first one stands in.
        const auto all = rectanglesOf(longsOf(display_, root, "_NET_WORKAREA", XA_CARDINAL));
        if (static_cast<std::size_t>(desk) < all.size()) areas = {all[static_cast<std::size_t>(desk)]};
        else if (!all.empty()) areas = {all.front()};
    }
    placeScreens(desktop_, monitors, areas, rootHeight());
    // Called last, when the desktop already holds the new screens. The constructor's own refresh
    // reaches no callback, as nobody can have set one yet.
    if (onScreensChange) onScreensChange();
}

void X11WindowServer::repaintAll() {
    // Both conditions are needed: mapped is what the server last did with the window, isVisible
    // what the panel says now.
    for (auto& [panel, shown] : windows_)
        if (shown.mapped && panel->isVisible()) paint(*panel, shown);
}

bool X11WindowServer::placesScreens(unsigned long atom) {
    // The answer is kept for either outcome. That holds for the life of the connection, since an
    // atom keeps its name as long as the X server runs.
    auto it = screenAtoms_.find(atom);
    if (it == screenAtoms_.end()) {
        // Each property's name is asked once: the root window's properties change often.
        char* name = XGetAtomName(display_, atom);
        const std::string_view text = name ? name : "";
        // The view points into Xlib's buffer, so the comparisons have to be done before XFree.
        const bool places = text == "_NET_WORKAREA" || text == "_NET_CURRENT_DESKTOP" || text.starts_with("_GTK_WORKAREAS_D");
        if (name) XFree(name);
        it = screenAtoms_.emplace(atom, places).first;
    }
    return it->second;
}

// QueuedAlready only counts; it neither reads from the socket nor flushes the output.
bool X11WindowServer::hasQueuedEvents() const { return XEventsQueued(display_, QueuedAlready) > 0; }

void X11WindowServer::flush() { XFlush(display_); }

std::optional<std::string> X11WindowServer::focusedProgram() const {
    const Window root = DefaultRootWindow(display_);
    Window window = None;
    // The window manager's active window is asked first; the input focus is the fallback when the
    // property is absent or names no window.
    if (const auto active = longsOf(display_, root, "_NET_ACTIVE_WINDOW", XA_WINDOW); !active.empty())
        window = static_cast<Window>(active.front());
    if (window == None) {
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
    }
    // The class sits on the top-level window, the focus may be inside it.
    for (int depth = 0; depth < 32 && window != None && window != PointerRoot && window != root; ++depth) {
        // The name is copied before both strings are freed, each of which Xlib allocates
        // separately. A window without a class, or with an empty instance name, sends the search
        // on to its parent.
        XClassHint hint{};
        if (XGetClassHint(display_, window, &hint)) {
            std::string name = hint.res_name ? hint.res_name : "";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (!name.empty()) return name;
        }
        Window rootOf = None, parent = None, *children = nullptr;
        unsigned count = 0;
        // Fails when the window has gone in the meantime, and the search ends without a name. The
        // children are not needed, but Xlib allocates the list and it has to be freed.
        if (!XQueryTree(display_, window, &rootOf, &parent, &children, &count)) break;
        if (children) XFree(children);
        window = parent;
    }
    return std::nullopt;
}

X11WindowServer::~X11WindowServer() {
    // The connection is closed last because destroying the windows needs it. Each panel is given a
    // null window server first, so it is not left with this one.
    for (auto& [panel, shown] : windows_) {
        panel->setWindowServer(nullptr);
        XDestroyWindow(display_, shown.window);
    }
    // Another server may have been put in the desktop since; that one stays.
    if (desktop_.windowServer == this) desktop_.windowServer = nullptr;
    XCloseDisplay(display_);
}

int X11WindowServer::connectionNumber() const { return ConnectionNumber(display_); }

void X11WindowServer::refreshPointer() {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    // False means the pointer is on another X screen, and the last known location is kept.
    if (XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y, &mask))
        desktop_.mouseLocation = Point{static_cast<double>(rootX), rootHeight() - rootY};
}

// Brings the window in line with the panel's visibility, frame and content. The window is created
// at the first showing; hiding only unmaps it, so showing the panel again reuses it.
void X11WindowServer::panelDidChange(Panel& panel) {
    auto it = windows_.find(&panel);
    if (!panel.isVisible()) {
        if (it != windows_.end() && it->second.mapped) {
            XUnmapWindow(display_, it->second.window);
            it->second.mapped = false;
            XFlush(display_);
        }
        return;
    }
    const int screen = DefaultScreen(display_);
    const Rect frame = panel.frame();
    // X refuses a window of zero width or height, hence at least 1. Rounding up keeps a fractional
    // frame from being cut: 200.3 becomes 201.
    const int width = std::max(1, static_cast<int>(std::ceil(frame.width())));
    const int height = std::max(1, static_cast<int>(std::ceil(frame.height())));
    // X counts from the top of the screen; the desktop from the bottom.
    const int x = static_cast<int>(std::lround(frame.minX()));
    // X places a window by its top edge, which is maxY here: with a screen 800 high, maxY 700
    // gives y 100.
    const int y = static_cast<int>(std::lround(DisplayHeight(display_, screen) - frame.maxY()));
    if (it == windows_.end()) {
        XSetWindowAttributes attributes{};
        // The window manager leaves such a window alone, so it appears exactly at the panel's
        // frame and without a border or title.
        attributes.override_redirect = True;
        attributes.save_under = True;
        // White, like the ground paint composites over, so an area shown before it is painted does
        // not flash in another colour.
        attributes.background_pixel = WhitePixel(display_, screen);
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                LeaveWindowMask;
        const Window window = XCreateWindow(display_, RootWindow(display_, screen), x, y, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                            CopyFromParent, CWOverrideRedirect | CWSaveUnder | CWBackPixel | CWEventMask,
                                            &attributes);
        XStoreName(display_, window, "Ravo");
        // Never take the keyboard from the client.
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = False;
        XSetWMHints(display_, window, &hints);
        it = windows_.emplace(&panel, Shown{window, false, width, height}).first;
    } else {
        XMoveResizeWindow(display_, it->second.window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        // Kept in step with the window, since paint takes its limits from these fields.
        it->second.width = width;
        it->second.height = height;
    }
    if (!it->second.mapped) {
        XMapRaised(display_, it->second.window);
        it->second.mapped = true;
    } else {
        XRaiseWindow(display_, it->second.window);
    }
    // Painted at once, because a change of content alone brings no Expose event.
    paint(panel, it->second);
}

void X11WindowServer::paint(Panel& panel, Shown& shown) {
    const ImageSurface image = panel.render(desktop_.appearance);
    // Cairo may hold back drawing; its pixels may be read directly only after a flush.
    cairo_surface_flush(image.surface());
    const unsigned char* data = cairo_image_surface_get_data(image.surface());
    const int stride = cairo_image_surface_get_stride(image.surface());
    // The smaller of window and image, so the loop below never reads past the rendered pixels.
    const int width = std::min(shown.width, image.width());
    const int height = std::min(shown.height, image.height());
    const int screen = DefaultScreen(display_);
    Visual* visual = DefaultVisual(display_, screen);
    XImage* out = XCreateImage(display_, visual, static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, 0,
                               nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (out == nullptr) return;
    // Allocated only now because XCreateImage works out bytes_per_line from the width and the
    // 32-bit padding. It has to come from malloc: XDestroyImage frees the data together with the
    // image.
    out->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(out->bytes_per_line) * static_cast<std::size_t>(height)));
    // Each channel into the visual's mask, scaled to its width.
    const auto place = [](unsigned long mask, int value) -> unsigned long {
        // Without this, the search for the mask's lowest set bit would never end.
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long top = mask >> shift;
        // Adding 127 rounds to the nearest step. With the mask 0xF800 the shift is 11 and top is
        // 31, so 128 becomes (128 * 31 + 127) / 255 = 16, moved up by 11 bits.
        return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Premultiplied ARGB over white: without a compositor the rounded
            // corners cannot be see-through.
            const auto* p = data + y * stride + x * 4;
            const int a = p[3];
            // The bytes are read as blue, green, red, alpha. White adds 255 - a to each: red 64 at
            // alpha 128 gives 64 + 255 - 128 = 191. A premultiplied channel is at most its alpha,
            // so the sum stays within 255.
            const unsigned long pixel = place(visual->red_mask, p[2] + 255 - a) |
                                        place(visual->green_mask, p[1] + 255 - a) |
                                        place(visual->blue_mask, p[0] + 255 - a);
            XPutPixel(out, x, y, pixel);
        }
    XPutImage(display_, shown.window, DefaultGC(display_, screen), out, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XDestroyImage(out);
    XFlush(display_);
}

void X11WindowServer::panelWillClose(Panel& panel) {
    const auto it = windows_.find(&panel);
    if (it == windows_.end()) return;
    // The entry goes with the window: the map is keyed by the panel's address, and a later event
    // or repaint would otherwise reach a panel that is gone.
    XDestroyWindow(display_, it->second.window);
    windows_.erase(it);
    XFlush(display_);
}

std::optional<unsigned long> X11WindowServer::windowOf(const Panel& panel) const {
    // The map's keys are non-const pointers; the cast serves the lookup only.
    const auto it = windows_.find(const_cast<Panel*>(&panel));
    if (it == windows_.end()) return std::nullopt;
    return it->second.window;
}

Panel* X11WindowServer::panelOf(unsigned long window) const {
    for (const auto& [panel, shown] : windows_)
        if (shown.window == window) return panel;
    return nullptr;
}

void X11WindowServer::processEvents() {
    bool screensChanged = false;
    // XPending also sends the buffered requests and reads what has arrived, so events caused by
    // the handlers below are taken in the same pass if they come in time.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.xany.window == DefaultRootWindow(display_) || (randrEvents_ >= 0 && event.type >= randrEvents_ &&
                                                                 event.type <= randrEvents_ + RRNotify)) {
            // Brings Xlib's own record of the screen size up to date, which rootHeight and
            // refreshScreens read afterwards.
            if (randrEvents_ >= 0 && event.type == randrEvents_ + RRScreenChangeNotify) XRRUpdateConfiguration(&event);
            // A property counts only if the screens are read from it; the other events that reach
            // this line count as they are.
            screensChanged |= event.type != PropertyNotify || placesScreens(event.xproperty.atom);
            continue;
        }
        Panel* panel = panelOf(event.xany.window);
        // Events of a window already destroyed may still be queued, and they find no panel.
        if (panel == nullptr) continue;
        const double height = panel->frame().height();
        switch (event.type) {
            case Expose:
                // The count tells how many Expose events of the same series follow. Paint redraws
                // everything, so once at the last is enough.
                if (event.xexpose.count == 0) paint(*panel, windows_[panel]);
                break;
            case ButtonPress:
            case ButtonRelease: {
                const unsigned button = event.xbutton.button;
                // X reports the wheel as buttons 4 (up) and 5 (down), with a press and a release
                // for each notch. Only the press scrolls, or each notch would count twice.
                if (button == 4 || button == 5) {
                    if (event.type == ButtonPress) {
                        ScrollEvent scroll;
                        scroll.deltaY = button == 4 ? 1 : -1;
                        scroll.timestamp = uptimeNow();
                        panel->deliver(scroll);
                    }
                    break;
                }
                MouseEvent mouse;
                mouse.type = event.type == ButtonPress ? MouseEvent::Type::down : MouseEvent::Type::up;
                // Flipped within the panel: y 10 from the top of a panel 200 high becomes 190 from
                // the bottom.
                mouse.location = Point{static_cast<double>(event.xbutton.x), height - event.xbutton.y};
                mouse.timestamp = uptimeNow();
                panel->deliver(mouse);
                // The handler may have hidden the panel; otherwise its new look is shown at once.
                if (panel->isVisible()) paint(*panel, windows_[panel]);
                break;
            }
            case MotionNotify: {
                MouseEvent mouse;
                // Only motion with the first button held is a drag.
                mouse.type = (event.xmotion.state & Button1Mask) ? MouseEvent::Type::dragged : MouseEvent::Type::moved;
                mouse.location = Point{static_cast<double>(event.xmotion.x), height - event.xmotion.y};
                mouse.timestamp = uptimeNow();
                panel->deliver(mouse);
                if (panel->isVisible()) paint(*panel, windows_[panel]);
                break;
            }
            case LeaveNotify: {
                MouseEvent mouse;
                mouse.type = MouseEvent::Type::exited;
                mouse.timestamp = uptimeNow();
                panel->deliver(mouse);
                if (panel->isVisible()) paint(*panel, windows_[panel]);
                break;
            }
            default: break;
        }
    }
    // Once for the whole batch: a change of monitors tends to send several events, and each
    // refresh asks the server for everything again.
    if (screensChanged) refreshScreens();
}

}  // namespace platform::x11
