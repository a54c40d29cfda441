#pragma once
// The settings window runs in a process of its own ("ravo --show-settings"),
// so nothing it does can end typing. The engine starts it without a shell and
// hands it requests (a pane to show, the add-word sheet) over a socket, one
// line of JSON each; while that process runs, later requests go to its window.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/main_loop.h"
#include "settings/settings_window_controller.h"

namespace ravo {

struct SettingsRequest {
    // A longer line, its end included, is no request: the reader passes over it.
    static constexpr std::size_t longestLine = 64 * 1024;

    enum class Kind { show, addWord };
    Kind kind = Kind::show;
    std::optional<SettingsWindow::Pane> pane;  // show: none for the pane last shown
    std::optional<WordDraft> draft;            // addWord: none for an empty sheet

    // One line of JSON, without its line end.
    std::string encoded() const;
    // None for a line that is no request (it is then ignored).
    static std::optional<SettingsRequest> decode(std::string_view line);
    void performOn(SettingsOpener& window) const;
    bool operator==(const SettingsRequest&) const = default;
};

// The engine's side: starts the window's process when it does not run and
// sends it each request without ever waiting for it. What the window does not
// take at once waits until the next request; a window that has not taken even
// that by then is stuck (stopped or hung): it is ended, what it did not take is
// dropped, and a new window gets the request.
class SettingsLauncher final : public SettingsOpener {
public:
    // The switch that gives the window's process the socket's descriptor.
    static constexpr std::string_view requestsSwitch = "--settings-requests=";
    static constexpr int requestsDescriptor = 3;

    // `program` is the executable started with "--show-settings".
    explicit SettingsLauncher(std::filesystem::path program) : program_(std::move(program)) {}
    // Closes the socket; the window stays open.
    ~SettingsLauncher() override;
    SettingsLauncher(const SettingsLauncher&) = delete;
    SettingsLauncher& operator=(const SettingsLauncher&) = delete;

    void show(std::optional<SettingsWindow::Pane> pane) override;
    void showAddWord(std::optional<WordDraft> draft) override;
    // The window's process; -1 before the first request, or once it ended.
    pid_t process();

private:
    void send(const SettingsRequest& request);
    bool start();
    void stop();
    // Gives the window what it takes of `pending_` now; false when the socket failed.
    bool flush();
    // Ends a stuck window's process; it is collected by a later `process()`.
    void abandon();

    std::filesystem::path program_;
    int socket_ = -1;
    pid_t child_ = -1;
    std::string pending_;  // the end of the last request, not yet taken
    std::vector<pid_t> ended_;  // abandoned processes not yet collected
};

// The window's side: reads the requests from the descriptor (a socket or a
// pipe) on a thread of its own and runs each on the loop, then `ended` once
// the engine's end is closed. The loop outlives the reader.
class SettingsRequestReader {
public:
    SettingsRequestReader(int descriptor, platform::MainLoop& loop, std::function<void(SettingsRequest)> perform,
                          std::function<void()> ended = nullptr);
    ~SettingsRequestReader();
    SettingsRequestReader(const SettingsRequestReader&) = delete;
    SettingsRequestReader& operator=(const SettingsRequestReader&) = delete;

private:
    int descriptor_;
    int stop_[2] = {-1, -1};  // written to end the thread's wait
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

}  // namespace ravo
