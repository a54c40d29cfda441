#pragma once
// The line protocol of the test fields: the field program says "ready <window
// id>" once its window is shown, "active 1" or "active 0" as the window gains
// or loses the keyboard, and answers commands read from standard input:
// "text" with "text <the field's text>", "clear" with "cleared" once the field
// is empty, "quit" by leaving. The text of a one-line field holds no newline.

#include <glib.h>

#include <cstdio>
#include <string>

namespace field {

struct Field {
    std::string (*text)(void* field);
    void (*clear)(void* field);
    void* widget;
    bool done = false;
};

inline void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

inline gboolean readCommand(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* f = static_cast<Field*>(data);
    if (condition & (G_IO_HUP | G_IO_ERR)) {
        f->done = true;
        return G_SOURCE_REMOVE;
    }
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_free(line);
        f->done = true;
        return G_SOURCE_REMOVE;
    }
    std::string command(line ? line : "", length);
    g_free(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    if (command == "text") {
        say("text " + f->text(f->widget));
    } else if (command == "clear") {
        f->clear(f->widget);
        say("cleared");
    } else if (command == "quit") {
        f->done = true;
    }
    return G_SOURCE_CONTINUE;
}

inline void listen(Field& f) {
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), readCommand, &f);
    g_io_channel_unref(in);
}

}  // namespace field
