#include "platform/x11/x11_window_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace platform::x11 {
namespace {

double uptimeNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::unique_ptr<X11WindowServer> X11WindowServer::open(Desktop& desktop, const char* displayName) {
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) return nullptr;
    // A window gone under us (the server reset it) is no reason to end the
    // input method: Xlib's default handler would exit the process.
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    return std::unique_ptr<X11WindowServer>(new X11WindowServer(display, desktop));
}

X11WindowServer::X11WindowServer(Display* display, Desktop& desktop) : display_(display), desktop_(desktop) {
    const int screen = DefaultScreen(display_);
    const double width = DisplayWidth(display_, screen);
    const double height = DisplayHeight(display_, screen);
    desktop_.screens = {Screen{Rect::make(0, 0, width, height), Rect::make(0, 0, width, height)}};
    desktop_.mainScreenIndex = 0;
    refreshPointer();
}

X11WindowServer::~X11WindowServer() {
    for (auto& [panel, shown] : windows_) {
        panel->setWindowServer(nullptr);
        XDestroyWindow(display_, shown.window);
    }
    if (desktop_.windowServer == this) desktop_.windowServer = nullptr;
    XCloseDisplay(display_);
}

int X11WindowServer::connectionNumber() const { return ConnectionNumber(display_); }

void X11WindowServer::refreshPointer() {
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rootX, &rootY, &x, &y, &mask)) {
        const double height = desktop_.screens.empty() ? 0 : desktop_.screens.front().frame.height();
        desktop_.mouseLocation = Point{static_cast<double>(rootX), height - rootY};
    }
}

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
    const int width = std::max(1, static_cast<int>(std::ceil(frame.width())));
    const int height = std::max(1, static_cast<int>(std::ceil(frame.height())));
    // X counts from the top of the screen; the desktop from the bottom.
    const int x = static_cast<int>(std::lround(frame.minX()));
    const int y = static_cast<int>(std::lround(DisplayHeight(display_, screen) - frame.maxY()));
    if (it == windows_.end()) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.save_under = True;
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
        it->second.width = width;
        it->second.height = height;
    }
    if (!it->second.mapped) {
        XMapRaised(display_, it->second.window);
        it->second.mapped = true;
    } else {
        XRaiseWindow(display_, it->second.window);
    }
    paint(panel, it->second);
}

void X11WindowServer::paint(Panel& panel, Shown& shown) {
    const ImageSurface image = panel.render(desktop_.appearance);
    cairo_surface_flush(image.surface());
    const unsigned char* data = cairo_image_surface_get_data(image.surface());
    const int stride = cairo_image_surface_get_stride(image.surface());
    const int width = std::min(shown.width, image.width());
    const int height = std::min(shown.height, image.height());
    const int screen = DefaultScreen(display_);
    Visual* visual = DefaultVisual(display_, screen);
    XImage* out = XCreateImage(display_, visual, static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, 0,
                               nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (out == nullptr) return;
    out->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(out->bytes_per_line) * static_cast<std::size_t>(height)));
    // Each channel into the visual's mask, scaled to its width.
    const auto place = [](unsigned long mask, int value) -> unsigned long {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long top = mask >> shift;
        return ((static_cast<unsigned long>(value) * top + 127) / 255) << shift;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Premultiplied ARGB over white: without a compositor the rounded
            // corners cannot be see-through.
            const auto* p = data + y * stride + x * 4;
            const int a = p[3];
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
    XDestroyWindow(display_, it->second.window);
    windows_.erase(it);
    XFlush(display_);
}

std::optional<unsigned long> X11WindowServer::windowOf(const Panel& panel) const {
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
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        Panel* panel = panelOf(event.xany.window);
        if (panel == nullptr) continue;
        const double height = panel->frame().height();
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) paint(*panel, windows_[panel]);
                break;
            case ButtonPress:
            case ButtonRelease: {
                const unsigned button = event.xbutton.button;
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
                mouse.location = Point{static_cast<double>(event.xbutton.x), height - event.xbutton.y};
                mouse.timestamp = uptimeNow();
                panel->deliver(mouse);
                if (panel->isVisible()) paint(*panel, windows_[panel]);
                break;
            }
            case MotionNotify: {
                MouseEvent mouse;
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
}

}  // namespace platform::x11
