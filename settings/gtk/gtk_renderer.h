#pragma once
// Draws trees of controls with GTK 4 and does nothing else: each GTK signal
// copies the widget's state into its node and runs the node's one action, and
// each refresh copies every node's state (title, options, value, enabled,
// hidden, accessible name) into its widget. The settings logic stays in the tree.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "settings/control.h"

namespace ravo::gtk {

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The widget that shows `root`, built on the first call; the renderer keeps
    // a reference until `forget`.
    GtkWidget* render(std::shared_ptr<Control> root);
    // Drops `root`'s widgets and bindings (its widget leaves its parent).
    void forget(const Control* root);
    // Copies the state of every rendered tree into its widgets.
    void refresh();
    // A refresh at the next idle turn of GLib's loop, for changes from outside.
    void queueRefresh();
    // Runs after each act, once the trees were refreshed.
    std::function<void()> afterAct;

    // The widget built for `node`, null when it has none (tests reach signals through it).
    GtkWidget* widgetOf(const Control* node) const;

    struct Binding;

private:
    Binding& build(const std::shared_ptr<Control>& node);
    void buildChildren(Binding& b);
    void placeGrid(Binding& b);
    void placeTableRows(Binding& b);
    void sync(Binding& b);
    void syncState(Binding& b);
    void drop(const Control* node);
    void act(Binding& b, const std::function<void(Control&)>& how);
    void connect(Binding& b, gpointer instance, const char* signal, GCallback callback);

    std::unordered_map<const Control*, std::unique_ptr<Binding>> bindings_;
    std::vector<std::shared_ptr<Control>> roots_;
    bool refreshing_ = false;
    guint idle_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    friend struct Signals;
};

// GTK's own set-up, once per process: false without a display to open.
bool displayAvailable();

}  // namespace ravo::gtk
