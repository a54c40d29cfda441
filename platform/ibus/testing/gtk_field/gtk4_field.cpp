// A GTK 4 window holding one text entry, for the key-order tests: keys reach
// it from the X server and go through GTK's own IBus module, as in any GTK 4
// application (GTK_IM_MODULE=ibus). Speaks the protocol of field_protocol.h.

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include "platform/ibus/testing/gtk_field/field_protocol.h"

namespace {

std::string textOf(void* entry) { return gtk_editable_get_text(GTK_EDITABLE(entry)); }
void clearField(void* entry) { gtk_editable_set_text(GTK_EDITABLE(entry), ""); }

}  // namespace

int main() {
    gtk_init();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "ravo-gtk4-field");
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 80);
    GtkWidget* entry = gtk_entry_new();
    gtk_window_set_child(GTK_WINDOW(window), entry);
    field::Field f{textOf, clearField, entry};
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* w, GParamSpec*, gpointer) {
                         field::say(gtk_window_is_active(GTK_WINDOW(w)) ? "active 1" : "active 0");
                     }), nullptr);
    g_signal_connect(window, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                         GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
                         field::say("ready " + std::to_string(gdk_x11_surface_get_xid(surface)));
                     }), nullptr);
    g_signal_connect(window, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                         static_cast<field::Field*>(data)->done = true;
                         return TRUE;
                     }), &f);
    field::listen(f);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(entry);
    while (!f.done) g_main_context_iteration(nullptr, TRUE);
    return 0;
}
