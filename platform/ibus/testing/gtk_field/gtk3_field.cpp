// A GTK 3 window holding one text entry, for the key-order tests: keys reach
// it from the X server and go through GTK's own IBus module, as in any GTK 3
// application (GTK_IM_MODULE=ibus). Speaks the protocol of field_protocol.h.
// Only GTK 3's library is installed, not its headers: the few calls used are
// declared here, with the widgets as opaque pointers.

#include <glib-object.h>

#include "platform/ibus/testing/gtk_field/field_protocol.h"

extern "C" {
struct GtkWidget;
struct GdkWindow;
void gtk_init(int* argc, char*** argv);
GtkWidget* gtk_window_new(int type);  // 0: a top-level window
void gtk_window_set_title(GtkWidget* window, const char* title);
void gtk_window_set_default_size(GtkWidget* window, int width, int height);
gboolean gtk_window_is_active(GtkWidget* window);
GtkWidget* gtk_entry_new();
const char* gtk_entry_get_text(GtkWidget* entry);
void gtk_entry_set_text(GtkWidget* entry, const char* text);
void gtk_container_add(GtkWidget* container, GtkWidget* child);
void gtk_widget_show_all(GtkWidget* widget);
void gtk_widget_grab_focus(GtkWidget* widget);
GdkWindow* gtk_widget_get_window(GtkWidget* widget);
unsigned long gdk_x11_window_get_xid(GdkWindow* window);
}

namespace {

std::string textOf(void* entry) { return gtk_entry_get_text(static_cast<GtkWidget*>(entry)); }
void clearField(void* entry) { gtk_entry_set_text(static_cast<GtkWidget*>(entry), ""); }

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(0);
    gtk_window_set_title(window, "ravo-gtk3-field");
    gtk_window_set_default_size(window, 600, 80);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(window, entry);
    field::Field f{textOf, clearField, entry};
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) {
                         field::say(gtk_window_is_active(reinterpret_cast<GtkWidget*>(w)) ? "active 1" : "active 0");
                     }), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget* w, gpointer, gpointer) -> gboolean {
                         field::say("ready " + std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(w))));
                         return FALSE;
                     }), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, gpointer, gpointer data) -> gboolean {
                         static_cast<field::Field*>(data)->done = true;
                         return TRUE;
                     }), &f);
    field::listen(f);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    while (!f.done) g_main_context_iteration(nullptr, TRUE);
    return 0;
}
