#pragma once
// What the renderer tests share: a display or a plain skip, GLib turns, and
// finding widgets and event controllers by type.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <mutex>
#include <string>
#include <vector>

#include "settings/gtk/gtk_renderer.h"

namespace ravo::gtk::testing {

// Every warning and critical GLib logs, GTK's among them; each is also written
// as GLib would. Installed once, before the first message.
inline std::vector<std::string>& loggedProblems() {
    static std::vector<std::string> problems;
    static std::once_flag installed;
    std::call_once(installed, [] {
        g_log_set_writer_func(
            [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
                if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR))
                    for (gsize i = 0; i < count; ++i)
                        if (std::string_view(fields[i].key) == "MESSAGE")
                            loggedProblems().emplace_back(static_cast<const char*>(fields[i].value));
                return g_log_writer_default(level, fields, count, nullptr);
            },
            nullptr, nullptr);
    });
    return problems;
}

class GtkTest : public ::testing::Test {
protected:
    void SetUp() override {
        loggedProblems().clear();
        if (!displayAvailable()) GTEST_SKIP() << "no X display: run the GTK tests under xvfb-run";
    }
    // Nothing a test does may make GTK warn.
    void TearDown() override {
        idle();
        EXPECT_EQ(loggedProblems(), std::vector<std::string>{});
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
