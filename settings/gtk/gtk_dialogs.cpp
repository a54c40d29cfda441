/*
 * Shows alerts, file panels and a read-only text window with GTK, and reports answers through
 * callbacks instead of blocking. Each alert or panel travels with a heap-allocated Pending, which
 * its response handler takes over and frees. Since a response may come after the GtkDialogs is
 * gone, the handler checks the Pending's weak pointer before it touches the object. An answer goes
 * first to the caller's completion and then to `answered_`; a dismissed dialog reaches neither.
 * The text window is kept and reused from one call to the next.
 */
#include "settings/gtk/gtk_dialogs.h"

#include <memory>

namespace ravo::gtk {

// The user data of a response signal. An alert fills `answer` and a panel fills `files`, the other
// staying empty. `dialogs` is a plain pointer and may be used only while `alive` can still be
// locked.
struct GtkDialogs::Pending {
    GtkDialogs* dialogs;
    std::weak_ptr<bool> alive;
    std::function<void(int)> answer;
    std::function<void(std::vector<std::filesystem::path>)> files;
};

namespace {

void alertResponse(GtkDialog* dialog, int response, GtkDialogs::Pending* pending) {
    // Taken over first, so that every return below frees it.
    std::unique_ptr<GtkDialogs::Pending> owned(pending);
    // The Pending dies with this function, so the handler must not be left connected with a
    // pointer to it.
    g_signal_handlers_disconnect_by_data(dialog, pending);
    gtk_window_destroy(GTK_WINDOW(dialog));
    if (!pending->alive.lock()) return;
    // The signal being emitted still holds a reference to the dialog, so the pointer can be cast
    // after the destroy. The alert is forgotten before the answer is passed on, so a completion
    // that presents another alert doesn't have its new pointer cleared.
    pending->dialogs->forgetAlert(GTK_WIDGET(dialog));
    // Closed without a button: no answer.
    if (response < 0) return;
    pending->answer(response);
    pending->dialogs->answeredNow();
}

// Collects the chosen paths while the chooser still exists, then lets go of it, and only then
// reports. The release happens whether or not the GtkDialogs is still there.
void panelResponse(GtkNativeDialog* native, int response, GtkDialogs::Pending* pending) {
    std::unique_ptr<GtkDialogs::Pending> owned(pending);
    g_signal_handlers_disconnect_by_data(native, pending);
    std::vector<std::filesystem::path> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
        for (guint i = 0; i < g_list_model_get_n_items(files); ++i) {
            // The list hands out a new reference for each item, hence the unref at the end of the
            // pass; the list itself is released after the loop.
            GFile* file = G_FILE(g_list_model_get_item(files, i));
            // A file without a local path, such as one at a remote location, gives null and is
            // left out.
            if (char* path = g_file_get_path(file)) {
                chosen.emplace_back(path);
                g_free(path);
            }
            g_object_unref(file);
        }
        g_object_unref(files);
    }
    gtk_native_dialog_destroy(native);
    const bool alive = static_cast<bool>(pending->alive.lock());
    if (alive) pending->dialogs->forgetPanel(native);
    // Drops the reference that runPanel got when it created the chooser. It comes after
    // forgetPanel, which still compares the pointer.
    g_object_unref(native);
    // Accepting a choice with no local path among it counts as cancelling.
    if (!alive || response != GTK_RESPONSE_ACCEPT || chosen.empty()) return;
    pending->files(std::move(chosen));
    pending->dialogs->answeredNow();
}

}  // namespace

GtkDialogs::GtkDialogs(std::function<GtkWindow*()> parent, std::function<void()> answered)
    : parent_(std::move(parent)), answered_(std::move(answered)) {}

GtkDialogs::~GtkDialogs() {
    *alive_ = false;
    if (text_) {
        // Disconnected first, so that destroying the window doesn't call forgetText on an object
        // that is itself being destroyed.
        g_signal_handlers_disconnect_by_data(text_, this);
        gtk_window_destroy(text_);
    }
    if (alert_) gtk_window_destroy(GTK_WINDOW(alert_));
    if (panel_) gtk_native_dialog_hide(panel_);
}

// Compares before clearing, because present stores each new alert over the last: a late response
// from an older alert must not clear the newer one.
void GtkDialogs::forgetAlert(GtkWidget* alert) {
    if (alert_ == alert) alert_ = nullptr;
}
void GtkDialogs::forgetPanel(GtkNativeDialog* panel) {
    if (panel_ == panel) panel_ = nullptr;
}
void GtkDialogs::answeredNow() {
    if (answered_) answered_();
}

// The margins go on a new box round the content, so any margins `inside` has of its own are kept.
// The caller has to put the returned box into a parent.
GtkWidget* dialogContent(GtkWidget* inside) {
    // GNOME's layout: 12 px round the content.
    GtkWidget* margins = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_margin_start(margins, dialogMargin);
    gtk_widget_set_margin_end(margins, dialogMargin);
    gtk_widget_set_margin_top(margins, dialogMargin);
    gtk_widget_set_margin_bottom(margins, dialogMargin);
    gtk_box_append(GTK_BOX(margins), inside);
    return margins;
}

void GtkDialogs::present(const Alert& alert, std::function<void(int)> completion) {
    // A parent is looked up only for a sheet, and may still be null; the dialog then stands alone.
    GtkWindow* parent = alert.asSheet && parent_ ? parent_() : nullptr;
    // A plain dialog laid out here: the message, then the actions at the bottom right,
    // the first (the one the alert is about) last, where GNOME puts the affirmative one.
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    }
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_window_set_title(GTK_WINDOW(dialog), "");
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, dialogMargin);
    GtkWidget* message = gtk_label_new(alert.message.c_str());
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 50);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_widget_set_halign(message, GTK_ALIGN_START);
    gtk_box_append(GTK_BOX(column), message);
    GtkWidget* actions = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(actions, GTK_ALIGN_END);
    // Counts down without letting the unsigned index pass below zero: three buttons are added as
    // 2, 1, 0. "Restart Now" and "Later" thus appear as "Later", "Restart Now".
    for (std::size_t i = alert.buttons.size(); i-- > 0;) {
        GtkWidget* button = gtk_button_new_with_mnemonic(alert.buttons[i].c_str());
        if (i == 0 && alert.firstIsDestructive) gtk_widget_add_css_class(button, "destructive-action");
        else if (i == 0) gtk_widget_add_css_class(button, "suggested-action");
        // Each button carries its index in the caller's list and sends it as the response code, so
        // the completion gets the caller's numbering despite the reversed layout.
        g_object_set_data(G_OBJECT(button), "ravo-response", GINT_TO_POINTER(static_cast<int>(i)));
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, GtkDialog* d) {
                             gtk_dialog_response(d, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "ravo-response")));
                         }),
                         dialog);
        gtk_box_append(GTK_BOX(actions), button);
        // Return takes the first action unless it destroys something.
        if (i == 0 && !alert.firstIsDestructive) gtk_window_set_default_widget(GTK_WINDOW(dialog), button);
    }
    gtk_box_append(GTK_BOX(column), actions);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    // The content area's own margins and spacing are zeroed so that they don't add to those of
    // dialogContent.
    gtk_widget_set_margin_start(area, 0);
    gtk_widget_set_margin_end(area, 0);
    gtk_widget_set_margin_top(area, 0);
    gtk_widget_set_margin_bottom(area, 0);
    gtk_box_set_spacing(GTK_BOX(area), 0);
    gtk_box_append(GTK_BOX(area), dialogContent(column));
    // Owned by alertResponse from the moment the signal fires.
    auto* pending = new Pending{this, alive_, std::move(completion), {}};
    g_signal_connect(dialog, "response", G_CALLBACK(&alertResponse), pending);
    alert_ = dialog;
    gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDialogs::showText(const std::string& title, const std::string& text) {
    // Built on first use; later calls only replace the title and the text and bring the window
    // forward. The parent is therefore asked for only when the window is made.
    if (!text_) {
        text_ = GTK_WINDOW(gtk_window_new());
        if (GtkWindow* parent = parent_ ? parent_() : nullptr) {
            gtk_window_set_transient_for(text_, parent);
            gtk_window_set_destroy_with_parent(text_, TRUE);
        }
        gtk_window_set_default_size(text_, 720, 560);
        GtkWidget* scrolled = gtk_scrolled_window_new();
        GtkWidget* view = gtk_text_view_new();
        textView_ = GTK_TEXT_VIEW(view);
        gtk_text_view_set_editable(textView_, FALSE);
        gtk_text_view_set_cursor_visible(textView_, FALSE);
        gtk_text_view_set_monospace(textView_, TRUE);
        gtk_text_view_set_wrap_mode(textView_, GTK_WRAP_WORD_CHAR);
        gtk_text_view_set_left_margin(textView_, 12);
        gtk_text_view_set_right_margin(textView_, 12);
        gtk_text_view_set_top_margin(textView_, 12);
        gtk_text_view_set_bottom_margin(textView_, 12);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), view);
        gtk_window_set_child(text_, scrolled);
        // Closed by the person, or with its parent.
        g_signal_connect(text_, "destroy", G_CALLBACK(+[](GtkWidget*, GtkDialogs* self) { self->forgetText(); }), this);
    }
    gtk_window_set_title(text_, title.c_str());
    // A text buffer takes only UTF-8; a copyright file in another encoding keeps what it can.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    // The length is measured anew with -1, since replacing invalid bytes can make the string
    // longer than `text`.
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(textView_), valid, -1);
    g_free(valid);
    gtk_window_present(text_);
}

void GtkDialogs::runPanel(const FilePanel& panel, std::function<void(std::vector<std::filesystem::path>)> completion) {
    GtkWindow* parent = panel.asSheet && parent_ ? parent_() : nullptr;
    const bool save = panel.kind == FilePanel::Kind::save;
    // Saving takes precedence over the other flags. A folder chooser is used only when files are
    // ruled out; a panel that allows both opens as a file chooser.
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : panel.directories && !panel.files ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(nullptr, parent, action, save ? "_Save" : "_Open", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    auto* chooser = GTK_FILE_CHOOSER(native);
    if (!save) gtk_file_chooser_set_select_multiple(chooser, panel.multiple);
    // The filter goes by file suffix, which has no meaning when folders are being chosen.
    if (!panel.allowedTypes.empty() && action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
        GtkFileFilter* filter = gtk_file_filter_new();
        for (const auto& type : panel.allowedTypes) gtk_file_filter_add_suffix(filter, type.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        // The chooser keeps its own reference to the filter, so the one made here is given back.
        g_object_unref(filter);
    }
    if (panel.directory) {
        GFile* folder = g_file_new_for_path(panel.directory->c_str());
        // With no error argument, a folder that can't be set is passed over and the panel opens
        // anyway.
        gtk_file_chooser_set_current_folder(chooser, folder, nullptr);
        g_object_unref(folder);
    }
    for (const auto& shortcut : panel.shortcuts) {
        GFile* folder = g_file_new_for_path(shortcut.c_str());
        gtk_file_chooser_add_shortcut_folder(chooser, folder, nullptr);
        g_object_unref(folder);
    }
    // The offered name takes the one allowed extension, as the saved file will have it.
    if (save && !panel.proposedName.empty()) {
        std::string name = panel.proposedName;
        // "words" with the single type "txt" is offered as "words.txt"; with two types the name
        // stays "words". The proposed name must come without the extension, or it would appear
        // twice.
        if (panel.allowedTypes.size() == 1) name += "." + panel.allowedTypes.front();
        gtk_file_chooser_set_current_name(chooser, name.c_str());
    }
    auto* pending = new Pending{this, alive_, {}, std::move(completion)};
    g_signal_connect(native, "response", G_CALLBACK(&panelResponse), pending);
    // Not an extra reference: the one from creation stays with the open panel until panelResponse
    // releases it.
    panel_ = GTK_NATIVE_DIALOG(native);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace ravo::gtk
