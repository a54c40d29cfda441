/*
 * Carries requests from the engine to the settings window's process as lines of JSON over a socket
 * pair. On the engine's side each request is encoded, the child is started if none runs, and the
 * line is sent without blocking; what the socket does not accept stays in a buffer that the next
 * request deals with first. On the window's side a thread gathers bytes into lines, decodes them
 * and posts the work to the main loop. Closing the engine's end is what tells that thread to
 * finish.
 */
#include "app/settings_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/coding.h"
#include "core/log.h"

// Handed to posix_spawn, so the window gets the engine's environment.
extern char** environ;

namespace ravo {

// Writes an object with exactly one key, which is what `decode` insists on: {"show":null} asks for
// the pane last shown, {"addWord":null} for an empty sheet. Invalid UTF-8 in a draft is replaced,
// where the default handler would throw.
std::string SettingsRequest::encoded() const {
    nlohmann::json j;
    if (kind == Kind::show) {
        j["show"] = pane ? nlohmann::json(std::string(SettingsWindow::rawValue(*pane))) : nlohmann::json(nullptr);
    } else if (draft) {
        j["addWord"] = {{"text", draft->text}, {"reading", draft->reading}, {"mode", std::string(rawValue(draft->mode))}};
    } else {
        j["addWord"] = nullptr;
    }
    // Not ASCII-escaped, but one line: JSON strings carry their line ends escaped.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SettingsRequest> SettingsRequest::decode(std::string_view line) {
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // fails the next test.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || j.size() != 1) return std::nullopt;
    SettingsRequest request;
    if (const auto show = j.find("show"); show != j.end()) {
        if (show->is_null()) return request;
        if (!show->is_string()) return std::nullopt;
        request.pane = SettingsWindow::paneFromRaw(show->get<std::string>());
        // An unknown pane name rejects the request; going on without a pane would turn it into
        // "the pane last shown".
        if (!request.pane) return std::nullopt;
        return request;
    }
    const auto add = j.find("addWord");
    if (add == j.end()) return std::nullopt;
    request.kind = Kind::addWord;
    if (add->is_null()) return request;
    if (!add->is_object()) return std::nullopt;
    const auto text = add->find("text"), reading = add->find("reading"), mode = add->find("mode");
    if (text == add->end() || !text->is_string() || reading == add->end() || !reading->is_string() ||
        mode == add->end() || !mode->is_string())
        return std::nullopt;
    const auto parsedMode = fromRaw<InputMode>(mode->get<std::string>());
    if (!parsedMode) return std::nullopt;
    request.draft = WordDraft{text->get<std::string>(), reading->get<std::string>(), *parsedMode};
    return request;
}

void SettingsRequest::performOn(SettingsOpener& window) const {
    if (kind == Kind::show) window.show(pane);
    else window.showAddWord(draft);
}

SettingsLauncher::~SettingsLauncher() { stop(); }

void SettingsLauncher::show(std::optional<SettingsWindow::Pane> pane) { send({SettingsRequest::Kind::show, pane, {}}); }

void SettingsLauncher::showAddWord(std::optional<WordDraft> draft) {
    send({SettingsRequest::Kind::addWord, std::nullopt, std::move(draft)});
}

// Returns the running child, and clears the socket and the unsent bytes once that child has ended,
// so `send` can take -1 as the sign to start a new one.
pid_t SettingsLauncher::process() {
    // An ended window's process is collected here, when the engine next asks.
    if (child_ > 0 && ::waitpid(child_, nullptr, WNOHANG) == child_) stop();
    // waitpid gives 0 only while the process still runs; a collected one, or one that can no
    // longer be waited for, leaves the list.
    std::erase_if(ended_, [](pid_t ended) { return ::waitpid(ended, nullptr, WNOHANG) != 0; });
    return child_;
}

void SettingsLauncher::stop() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    child_ = -1;
    pending_.clear();
}

void SettingsLauncher::abandon() {
    Log::app().error("The settings window took no request since the last one (%{public}zu bytes left); it is started again",
                     pending_.size());
    // Only SIGKILL ends a stopped process.
    ::kill(child_, SIGKILL);
    // Must come before `stop`, which resets `child_` to -1 and would lose the id needed to collect
    // the process.
    ended_.push_back(child_);
    stop();
}

bool SettingsLauncher::start() {
    int pair[2];
    // Both ends close on exec, and the window keeps only the copy made by dup2. It therefore never
    // holds the engine's end open, and closing `socket_` really reaches it as end of input.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    int theirs = pair[1];
    // dup2 onto the same number would keep close-on-exec set.
    if (theirs == requestsDescriptor) {
        // If the pair came out as 5 and 3, the window's end moves to 4 or above, so the dup2 in
        // the child makes a real copy that survives exec.
        theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, requestsDescriptor + 1);
        ::close(pair[1]);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, requestsDescriptor);
    // Its own session: nothing that ends the engine's process group ends the window.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Blocked and ignored signals are inherited through exec. The empty mask and these defaults
    // keep the engine's own signal setup from reaching the window.
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string path = program_.string();
    const std::string requests = std::string(requestsSwitch) + std::to_string(requestsDescriptor);
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>("--show-settings"),
                            const_cast<char*>(requests.c_str()), nullptr};
    pid_t child = -1;
    // The error number is the return value, not errno. The strings behind `argv` must live until
    // this call returns.
    const int failed = ::posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (failed != 0) {
        ::close(pair[0]);
        Log::app().error("The settings window could not be started: %{public}s", std::generic_category().message(failed));
        return false;
    }
    socket_ = pair[0];
    child_ = child;
    return true;
}

// True means only that the socket still works: when its buffer is full, the rest stays in
// `pending_`, so a caller that needs everything gone must look there too.
bool SettingsLauncher::flush() {
    while (!pending_.empty()) {
        const ssize_t n = ::send(socket_, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n <= 0) return false;
        // A send may take part of the line; dropping just that part lets the next call go on at
        // the right byte.
        pending_.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

// `pending_` never holds more than one line. A remainder is first sent on, or dropped with the
// window that did not take it, so the new line cannot land in the middle of an old one.
void SettingsLauncher::send(const SettingsRequest& request) {
    const std::string line = request.encoded() + "\n";
    if (line.size() > SettingsRequest::longestLine) {
        Log::app().error("A request of %{public}zu bytes is too long for the settings window; dropped", line.size());
        return;
    }
    if (!pending_.empty() && process() > 0) {
        if (!flush()) stop();  // closed meanwhile
        else if (!pending_.empty()) abandon();
    }
    // A window that closed meanwhile gets started again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (process() < 0 && !start()) return;
        pending_ = line;
        // Success may leave a remainder behind; the next request picks it up.
        if (flush()) return;
        stop();
    }
}

// Takes over the descriptor and closes it in the destructor. The thread works on copies and the
// shared flag, not on the reader itself.
SettingsRequestReader::SettingsRequestReader(int descriptor, platform::MainLoop& loop,
                                             std::function<void(SettingsRequest)> perform, std::function<void()> ended)
    : descriptor_(descriptor) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    const int stop = stop_[0];
    thread_ = std::thread([descriptor, stop, &loop, perform = std::move(perform), ended = std::move(ended),
                           alive = alive_] {
        // The line end is not kept.
        constexpr std::size_t longest = SettingsRequest::longestLine - 1;
        std::string pending;
        bool skipping = false;
        char buffer[4096];
        for (;;) {
            pollfd waits[2] = {{descriptor, POLLIN, 0}, {stop, POLLIN, 0}};
            // Without a stop pipe only the first entry is polled, and the second keeps the zero
            // `revents` it was set up with.
            if (::poll(waits, stop >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waits[1].revents) return;
            const ssize_t n = ::read(descriptor, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // End of input or a read error; an unfinished line in `pending` is dropped.
            if (n <= 0) {
                if (*alive && ended)
                    loop.post([alive, ended] {
                        // Tested again on the loop, because the reader may be destroyed between
                        // the post and this run.
                        if (*alive) ended();
                    });
                return;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    // Lines may span several reads, so `pending` outlives each buffer. It holds at
                    // most 65535 bytes; one more marks the line to be skipped up to its end, and
                    // the line after it is read normally.
                    if (pending.size() < longest) pending += buffer[i];
                    else skipping = true;
                    continue;
                }
                if (!skipping)
                    if (auto request = SettingsRequest::decode(pending))
                        loop.post([alive, perform, request = *request] {
                            if (*alive) perform(request);
                        });
                pending.clear();
                skipping = false;
            }
        }
    });
}

// The flag falls first, so work already posted but not yet run does nothing.
SettingsRequestReader::~SettingsRequestReader() {
    *alive_ = false;
    // Ends the wait the thread may be in.
    if (stop_[1] >= 0) {
        // The value does not matter; a readable pipe is enough to wake the poll.
        const char stop = 0;
        [[maybe_unused]] const auto written = ::write(stop_[1], &stop, 1);
    } else {
        ::shutdown(descriptor_, SHUT_RDWR);
    }
    // The descriptors are closed only after the join, since the thread may still be polling or
    // reading them.
    thread_.join();
    for (int end : stop_)
        if (end >= 0) ::close(end);
    ::close(descriptor_);
}

}  // namespace ravo
