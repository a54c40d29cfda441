#pragma once
// Tells a main loop when files change: written in place, replaced by a
// rename, created or removed. GLib's file monitor (inotify) watches them on
// a thread of its own, so it works whatever loop the program runs; a burst of
// changes reaches the loop as one call.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/main_loop.h"

namespace platform {

class FileMonitor {
public:
    // `changed` runs on `loop` after one or more of `files` changed. The
    // files need not exist yet; their folders are created when missing.
    // Watching has begun when the constructor returns. The loop outlives the monitor.
    FileMonitor(MainLoop& loop, std::vector<std::filesystem::path> files, std::function<void()> changed);
    ~FileMonitor();
    FileMonitor(const FileMonitor&) = delete;
    FileMonitor& operator=(const FileMonitor&) = delete;

    // Whether every file is watched (a file system without change events leaves some unwatched).
    bool isWatching() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
