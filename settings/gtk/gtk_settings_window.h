#pragma once
// The settings window on the desktop: a window whose header shows the panes
// as a stack switcher, each pane drawn by the renderer when first chosen, the
// window's sheet as a modal window over it, and its dialogs. While it lives,
// the program's main loop gives GLib's loop a turn every few milliseconds.

#include <gtk/gtk.h>

#include <memory>

#include "platform/main_loop.h"
#include "settings/gtk/gtk_dialogs.h"
#include "settings/gtk/gtk_renderer.h"
#include "settings/settings_window_controller.h"

namespace ravo::gtk {

class GtkSettingsPresenter final : public SettingsPresenter {
public:
    static constexpr auto pumpInterval = std::chrono::milliseconds(10);

    // With a loop, GLib is pumped from it (the program); without, the caller
    // runs GLib's loop (tests). The loop outlives the presenter.
    explicit GtkSettingsPresenter(platform::MainLoop* loop = nullptr);
    ~GtkSettingsPresenter() override;

    // A presenter when a display can be opened, else none.
    static std::unique_ptr<SettingsPresenter> makeIfDisplay(platform::MainLoop* loop);

    Dialogs& dialogs() override { return dialogs_; }
    void present(SettingsWindowController& controller) override;

    GtkWindow* window() const { return window_; }
    GtkWindow* sheetWindow() const { return sheetWindow_; }
    GtkStack* stack() const { return stack_; }
    Renderer& renderer() { return renderer_; }
    GtkDialogs& gtkDialogs() { return dialogs_; }

    struct Signals;

private:
    void build();
    // Copies the window's state: selected tab, shown pane, title, sheet.
    void sync();
    void pump();
    // Destroys the windows of sheets that ended.
    void retireSheets();

    platform::MainLoop* loop_;
    platform::Cancellable pumping_;
    SettingsWindowController* controller_ = nullptr;
    Renderer renderer_;
    GtkDialogs dialogs_;
    GtkWindow* window_ = nullptr;
    GtkStack* stack_ = nullptr;
    std::vector<GtkWidget*> pages_;
    std::vector<const Control*> pageViews_;
    GtkWidget* shownPage_ = nullptr;
    GtkWindow* sheetWindow_ = nullptr;
    std::shared_ptr<Control> sheetShown_;
    std::vector<std::pair<GtkWindow*, std::shared_ptr<Control>>> retired_;
    guint retiring_ = 0;
    bool syncing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ravo::gtk
