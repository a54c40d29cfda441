#pragma once
// Input as a person gives it: key presses and clicks made by the X server's
// test extension, so GTK receives them as it receives a keyboard's and a
// mouse's, through its whole event path (focus, shortcuts, gestures).

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string_view>

namespace ravo::gtk::testing {

class RealInput {
public:
    static Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

    // Gives the window the keyboard, as a window manager would when it is clicked.
    static void focus(GtkWindow* window) {
        Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
        XSetInputFocus(display(), xid, RevertToParent, CurrentTime);
        settle();
    }

    static void key(KeySym symbol, bool shift = false) {
        Display* x = display();
        const KeyCode code = XKeysymToKeycode(x, symbol);
        const KeyCode shiftCode = XKeysymToKeycode(x, XK_Shift_L);
        if (shift) XTestFakeKeyEvent(x, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        if (shift) XTestFakeKeyEvent(x, shiftCode, False, CurrentTime);
        settle();
    }

    // Letters, digits, spaces and commas.
    static void type(std::string_view text) {
        for (char c : text) {
            if (c == ' ') key(XK_space);
            else if (c == ',') key(XK_comma);
            else if (c >= 'A' && c <= 'Z') key(XK_a + (c - 'A'), true);
            else key(static_cast<KeySym>(static_cast<unsigned char>(c)));
        }
    }

    // A press and release of the first button at the widget's centre.
    static void click(GtkWidget* widget) {
        GtkNative* native = gtk_widget_get_native(widget);
        graphene_rect_t bounds;
        if (!native || !gtk_widget_compute_bounds(widget, GTK_WIDGET(native), &bounds)) return;
        double offsetX = 0, offsetY = 0;
        gtk_native_get_surface_transform(native, &offsetX, &offsetY);
        Display* x = display();
        Window xid = gdk_x11_surface_get_xid(gtk_native_get_surface(native));
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(x, xid, DefaultRootWindow(x), 0, 0, &rootX, &rootY, &child);
        const int atX = rootX + static_cast<int>(offsetX + bounds.origin.x + bounds.size.width / 2);
        const int atY = rootY + static_cast<int>(offsetY + bounds.origin.y + bounds.size.height / 2);
        XTestFakeMotionEvent(x, -1, atX, atY, CurrentTime);
        settle();
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        settle();
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        settle();
    }

    // Until the server has delivered what was sent and GTK has handled it.
    static void settle() {
        XSync(display(), False);
        for (int round = 0; round < 20; ++round) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            g_usleep(2000);
        }
    }
};

}  // namespace ravo::gtk::testing
