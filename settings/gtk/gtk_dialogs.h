#pragma once
// Alerts as modal GTK message dialogs and open and save panels as the
// desktop's native file choosers. A sheet is modal over the settings window;
// an alert without a window is modal on its own.

#include <gtk/gtk.h>

#include <functional>

#include "settings/dialogs.h"

namespace ravo::gtk {

// GNOME's margin round a dialog's content and between its groups.
constexpr int dialogMargin = 12;
// `inside` within that margin, for a dialog window's child.
GtkWidget* dialogContent(GtkWidget* inside);

class GtkDialogs final : public Dialogs {
public:
    // `parent` gives the settings window (none while it is not built);
    // `answered` runs after every completion.
    GtkDialogs(std::function<GtkWindow*()> parent, std::function<void()> answered);
    ~GtkDialogs() override;

    void present(const Alert& alert, std::function<void(int)> completion) override;
    void runPanel(const FilePanel& panel, std::function<void(std::vector<std::filesystem::path>)> completion) override;
    // A window of its own over the settings window, the text in a scrolled,
    // read-only view; shown again, the same window takes the new text.
    void showText(const std::string& title, const std::string& text) override;

    // The dialog or panel shown last and still open (tests answer it).
    GtkWidget* openAlert() const { return alert_; }
    GtkNativeDialog* openPanel() const { return panel_; }
    GtkWindow* textWindow() const { return text_; }

    struct Pending;
    // For the response handlers.
    void forgetAlert(GtkWidget* alert);
    void forgetPanel(GtkNativeDialog* panel);
    void answeredNow();
    void forgetText() {
        text_ = nullptr;
        textView_ = nullptr;
    }

private:
    std::function<GtkWindow*()> parent_;
    std::function<void()> answered_;
    GtkWidget* alert_ = nullptr;
    GtkNativeDialog* panel_ = nullptr;
    GtkWindow* text_ = nullptr;
    GtkTextView* textView_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ravo::gtk
