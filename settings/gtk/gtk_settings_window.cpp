#include "settings/gtk/gtk_settings_window.h"

namespace ravo::gtk {

struct GtkSettingsPresenter::Signals {
    // A tab click chooses that pane on the window's tab control.
    static void pageChosen(GtkStack* stack, GParamSpec*, GtkSettingsPresenter* self) {
        if (self->syncing_ || !self->controller_) return;
        GtkWidget* child = gtk_stack_get_visible_child(stack);
        auto at = std::find(self->pages_.begin(), self->pages_.end(), child);
        if (at == self->pages_.end()) return;
        auto tabs = self->controller_->window().root()->children.front();
        tabs->choose(static_cast<int>(at - self->pages_.begin()));
        self->sync();
        self->renderer_.refresh();
    }
    static gboolean retire(gpointer data) {
        auto* self = static_cast<GtkSettingsPresenter*>(data);
        self->retiring_ = 0;
        self->retireSheets();
        return G_SOURCE_REMOVE;
    }
    // Closing hides the window at once; the controller then lets it go.
    static gboolean closeRequested(GtkWindow* window, GtkSettingsPresenter* self) {
        gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
        if (self->controller_) self->controller_->close();
        return TRUE;
    }
    // A sheet closed by the window manager acts as its own dismissal, when it has one.
    static gboolean sheetCloseRequested(GtkWindow*, GtkSettingsPresenter* self) {
        if (self->sheetShown_ && self->sheetShown_->action) {
            auto sheet = self->sheetShown_;
            sheet->act();
            self->renderer_.refresh();
            self->sync();
        }
        return TRUE;
    }
};

GtkSettingsPresenter::GtkSettingsPresenter(platform::MainLoop* loop)
    : loop_(loop),
      dialogs_([this] { return window_; },
               [this] {
                   renderer_.refresh();
                   sync();
               }) {
    renderer_.afterAct = [this] { sync(); };
}

GtkSettingsPresenter::~GtkSettingsPresenter() {
    *alive_ = false;
    pumping_.cancel();
    if (retiring_) g_source_remove(retiring_);
    retireSheets();
    if (sheetWindow_) gtk_window_destroy(sheetWindow_);
    for (const Control* view : pageViews_)
        if (view) renderer_.forget(view);
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(stack_, this);
        gtk_window_destroy(window_);
    }
}

std::unique_ptr<SettingsPresenter> GtkSettingsPresenter::makeIfDisplay(platform::MainLoop* loop) {
    if (!displayAvailable()) return nullptr;
    return std::make_unique<GtkSettingsPresenter>(loop);
}

void GtkSettingsPresenter::build() {
    auto& window = controller_->window();
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_resizable(window_, FALSE);
    GtkWidget* header = gtk_header_bar_new();
    GtkWidget* switcher = gtk_stack_switcher_new();
    stack_ = GTK_STACK(gtk_stack_new());
    gtk_stack_set_hhomogeneous(stack_, FALSE);
    gtk_stack_set_vhomogeneous(stack_, FALSE);
    gtk_stack_switcher_set_stack(GTK_STACK_SWITCHER(switcher), stack_);
    gtk_header_bar_set_title_widget(GTK_HEADER_BAR(header), switcher);
    gtk_window_set_titlebar(window_, header);
    for (auto pane : window.visiblePanes()) {
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_stack_add_titled(stack_, page, std::string(SettingsWindow::rawValue(pane)).c_str(),
                             localized(SettingsWindow::title(pane)).c_str());
        pages_.push_back(page);
        pageViews_.push_back(nullptr);
    }
    gtk_window_set_child(window_, GTK_WIDGET(stack_));
    g_signal_connect(stack_, "notify::visible-child", G_CALLBACK(&Signals::pageChosen), this);
    g_signal_connect(window_, "close-request", G_CALLBACK(&Signals::closeRequested), this);
    // Changes from outside (downloads, the store, other windows) reach the panes first.
    std::weak_ptr<bool> alive = alive_;
    controller_->model().addListener([this, alive](SettingsModel::Change) {
        if (!alive.lock()) return;
        renderer_.queueRefresh();
    });
}

void GtkSettingsPresenter::present(SettingsWindowController& controller) {
    controller_ = &controller;
    if (!window_) build();
    const bool wasVisible = gtk_widget_get_visible(GTK_WIDGET(window_));
    sync();
    gtk_window_present(window_);
    // A window that comes up starts with no control focused.
    if (!wasVisible) gtk_window_set_focus(window_, nullptr);
    if (loop_ && !pumping_.isValid()) pump();
}

void GtkSettingsPresenter::retireSheets() {
    auto retired = std::move(retired_);
    retired_.clear();
    // The window goes first, with its whole tree: taking the widgets out one
    // by one would leave the window pointing at a focus widget already gone.
    for (auto& [window, sheet] : retired) {
        gtk_window_destroy(window);
        renderer_.forget(sheet.get());
    }
}

void GtkSettingsPresenter::pump() {
    std::weak_ptr<bool> alive = alive_;
    pumping_ = loop_->postAfter(pumpInterval, [this, alive] {
        if (!alive.lock()) return;
        // A bounded turn: a source that is always ready cannot hold the program's loop.
        for (int i = 0; i < 64 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        if (alive.lock()) pump();
    });
}

void GtkSettingsPresenter::sync() {
    if (!controller_ || !window_ || syncing_) return;
    syncing_ = true;
    auto& window = controller_->window();
    const auto& panes = window.visiblePanes();
    auto content = window.root()->children.size() > 1 ? window.root()->children[1] : nullptr;
    for (std::size_t i = 0; i < panes.size(); ++i) {
        if (panes[i] != window.selectedPane()) continue;
        if (content && !content->children.empty() && pageViews_[i] != content->children.front().get()) {
            if (pageViews_[i]) renderer_.forget(pageViews_[i]);
            auto view = content->children.front();
            gtk_box_append(GTK_BOX(pages_[i]), renderer_.render(view));
            pageViews_[i] = view.get();
        }
        if (gtk_stack_get_visible_child(stack_) != pages_[i]) gtk_stack_set_visible_child(stack_, pages_[i]);
        // Nor does a pane as it appears.
        if (gtk_stack_get_visible_child(stack_) != shownPage_) {
            shownPage_ = gtk_stack_get_visible_child(stack_);
            gtk_window_set_focus(window_, nullptr);
        }
        gtk_window_set_title(window_, SettingsWindow::windowTitle(panes[i]).c_str());
    }
    if (window.sheet() != sheetShown_) {
        if (sheetWindow_) {
            // A sheet often ends from one of its own widgets (Escape, Cancel)
            // while GTK is still handling that event: it is hidden now and
            // destroyed once GTK is done with it.
            g_signal_handlers_disconnect_by_data(sheetWindow_, this);
            gtk_widget_set_visible(GTK_WIDGET(sheetWindow_), FALSE);
            retired_.push_back({sheetWindow_, sheetShown_});
            if (!retiring_) retiring_ = g_idle_add(&Signals::retire, this);
            sheetWindow_ = nullptr;
        }
        sheetShown_ = window.sheet();
        if (sheetShown_) {
            sheetWindow_ = GTK_WINDOW(gtk_window_new());
            gtk_window_set_modal(sheetWindow_, TRUE);
            gtk_window_set_transient_for(sheetWindow_, window_);
            gtk_window_set_resizable(sheetWindow_, FALSE);
            gtk_window_set_title(sheetWindow_, sheetShown_->title.c_str());
            GtkWidget* content = renderer_.render(sheetShown_);
            // The sheet's last row of buttons is its actions, at the bottom right.
            const Control* row = sheetShown_.get();
            while ((row->kind == Control::Kind::dropTarget || (row->kind == Control::Kind::stack && row->vertical)) &&
                   !row->children.empty())
                row = row->children.back().get();
            if (row != sheetShown_.get() && row->kind == Control::Kind::stack)
                if (GtkWidget* actions = renderer_.widgetOf(row)) gtk_widget_set_halign(actions, GTK_ALIGN_END);
            // The renderer owns the margins of the sheet's own widget; the window's are outside it.
            GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_box_append(GTK_BOX(frame), dialogContent(content));
            gtk_window_set_child(sheetWindow_, frame);
            g_signal_connect(sheetWindow_, "close-request", G_CALLBACK(&Signals::sheetCloseRequested), this);
            gtk_window_present(sheetWindow_);
            // What needs the window (its default button) is set once the sheet is in it.
            renderer_.refresh();
        }
    }
    syncing_ = false;
}

}  // namespace ravo::gtk
