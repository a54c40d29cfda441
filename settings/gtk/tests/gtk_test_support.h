#pragma once
// What the renderer tests share: a display or a plain skip, GLib turns, and
// finding widgets and event controllers by type.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "settings/gtk/gtk_renderer.h"

namespace ravo::gtk::testing {

class GtkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!displayAvailable()) GTEST_SKIP() << "no X display: run the GTK tests under xvfb-run";
    }
    // Runs GLib's loop until nothing is left to do.
    static void idle() {
        for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
};

inline GtkEventController* controllerOf(GtkWidget* widget, GType type) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    GtkEventController* found = nullptr;
    for (guint i = 0; !found && i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(controller, type)) found = controller;
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

// Depth-first, the widgets of `type` below `root` (itself included).
inline std::vector<GtkWidget*> widgetsOf(GtkWidget* root, GType type) {
    std::vector<GtkWidget*> found;
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) found.push_back(root);
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        for (GtkWidget* w : widgetsOf(child, type)) found.push_back(w);
    return found;
}

inline std::vector<std::string> labelTexts(GtkWidget* root) {
    std::vector<std::string> texts;
    for (GtkWidget* w : widgetsOf(root, GTK_TYPE_LABEL)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(w)));
    return texts;
}

}  // namespace ravo::gtk::testing
