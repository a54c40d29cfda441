#include "platform/file_monitor.h"

#include <gio/gio.h>

#include <atomic>
#include <future>
#include <thread>

namespace platform {

struct FileMonitor::State {
    MainLoop* loop = nullptr;
    std::function<void()> changed;
    // Cleared when the monitor goes: a call already posted then does nothing.
    std::atomic<bool> alive{true};
    // Set while a call is posted and has not run: one call for a burst.
    std::atomic<bool> pending{false};
    std::atomic<bool> watching{false};
    GMainContext* context = nullptr;
    GMainLoop* glib = nullptr;
    std::thread thread;

    static void onChange(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
        if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED) return;
        auto* state = static_cast<State*>(data);
        if (state->pending.exchange(true)) return;
        // The posted work holds the state, which the loop may run after the monitor went.
        state->loop->post([self = state->self.lock()] {
            if (!self) return;
            self->pending = false;
            if (self->alive && self->changed) self->changed();
        });
    }
    std::weak_ptr<State> self;
};

FileMonitor::FileMonitor(MainLoop& loop, std::vector<std::filesystem::path> files, std::function<void()> changed)
    : state_(std::make_shared<State>()) {
    state_->loop = &loop;
    state_->changed = std::move(changed);
    state_->self = state_;
    state_->context = g_main_context_new();
    state_->glib = g_main_loop_new(state_->context, FALSE);
    std::promise<void> ready;
    auto started = ready.get_future();
    State* state = state_.get();
    state_->thread = std::thread([state, files = std::move(files), &ready] {
        g_main_context_push_thread_default(state->context);
        std::vector<GFileMonitor*> monitors;
        bool all = true;
        for (const auto& file : files) {
            std::error_code ignored;
            std::filesystem::create_directories(file.parent_path(), ignored);
            GFile* handle = g_file_new_for_path(file.c_str());
            GFileMonitor* monitor = g_file_monitor_file(handle, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
            g_object_unref(handle);
            if (!monitor) {
                all = false;
                continue;
            }
            // Writes in place are reported at once, not at most once a second.
            g_file_monitor_set_rate_limit(monitor, 0);
            g_signal_connect(monitor, "changed", G_CALLBACK(&State::onChange), state);
            monitors.push_back(monitor);
        }
        state->watching = all && !files.empty();
        ready.set_value();
        g_main_loop_run(state->glib);
        for (GFileMonitor* monitor : monitors) {
            g_signal_handlers_disconnect_by_data(monitor, state);
            g_file_monitor_cancel(monitor);
            g_object_unref(monitor);
        }
        // What cancelling posted to this context is let go of before it ends.
        while (g_main_context_iteration(state->context, FALSE)) {
        }
        g_main_context_pop_thread_default(state->context);
    });
    started.wait();
}

FileMonitor::~FileMonitor() {
    state_->alive = false;
    GMainLoop* glib = state_->glib;
    // Quitting from inside the monitor's own context: the loop is sure to be running or about to.
    g_main_context_invoke(
        state_->context,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        glib);
    state_->thread.join();
    g_main_loop_unref(state_->glib);
    g_main_context_unref(state_->context);
}

bool FileMonitor::isWatching() const { return state_->watching; }

}  // namespace platform
