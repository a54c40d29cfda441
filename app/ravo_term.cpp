// ravo-term: a terminal host of the input method, so a person can type
// Chinese, Japanese and English into a text buffer (see --help).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/bundle_info.h"
#include "app/terminal_host.h"
#include "platform/files.h"
#include "platform/language_model/language_model.h"
#include "platform/log.h"

namespace {

// Raw mode, the alternate screen and bracketed paste for the program's life.
class RawTerminal {
public:
    RawTerminal() {
        ok_ = ::tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (!ok_) return;
        termios raw = saved_;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        std::cout << "\x1b[?1049h" << ravo::TerminalKeyDecoder::enablePaste << std::flush;
    }
    ~RawTerminal() {
        if (!ok_) return;
        std::cout << ravo::TerminalKeyDecoder::disablePaste << "\x1b[?1049l" << std::flush;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    bool ok() const { return ok_; }

private:
    termios saved_{};
    bool ok_ = false;
};

winsize screenSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return {24, 80, 0, 0};
    return size;
}

// Reads the terminal and the signals on a thread of its own. What arrived is
// handed to the loop in one piece, so a paste or a flood is decoded in large
// reads; the reader waits while a megabyte is not yet taken.
class TerminalReader {
public:
    struct Handlers {
        std::function<void(std::string)> bytes;
        std::function<void()> resized;
        std::function<void()> ended;  // end of input, a read error or a signal to stop
    };
    TerminalReader(platform::MainLoop& loop, int signals, Handlers handlers)
        : loop_(loop), signals_(signals), shared_(std::make_shared<Shared>()) {
        shared_->handlers = std::move(handlers);
        if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
        thread_ = std::thread([this] { run(); });
    }
    ~TerminalReader() {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
        }
        shared_->taken.notify_all();
        if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
        thread_.join();
        for (const int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

private:
    static constexpr std::size_t waitingLimit = 1 << 20;
    // What the loop's posted work still reaches after the reader has gone.
    struct Shared {
        std::mutex mutex;
        std::condition_variable taken;
        std::string inbox;
        std::atomic<bool> stopping = false;
        Handlers handlers;
    };

    void post(void (*what)(Shared&)) {
        loop_.post([shared = shared_, what] {
            if (!shared->stopping) what(*shared);
        });
    }

    void run() {
        char buffer[1 << 16];
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {signals_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        for (;;) {
            {
                std::unique_lock lock(shared_->mutex);
                shared_->taken.wait(lock, [&] { return shared_->stopping || shared_->inbox.size() < waitingLimit; });
                if (shared_->stopping) return;
            }
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return post([](Shared& s) { s.handlers.ended(); });
            }
            if (fds[2].revents) return;
            if (fds[1].revents & POLLIN) {
                signalfd_siginfo info{};
                if (::read(signals_, &info, sizeof info) == sizeof info) {
                    if (info.ssi_signo == SIGWINCH)
                        post([](Shared& s) { s.handlers.resized(); });
                    else
                        return post([](Shared& s) { s.handlers.ended(); });
                }
            }
            if (!fds[0].revents) continue;
            const auto n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return post([](Shared& s) { s.handlers.ended(); });
            bool wasEmpty;
            {
                std::lock_guard lock(shared_->mutex);
                wasEmpty = shared_->inbox.empty();
                shared_->inbox.append(buffer, static_cast<std::size_t>(n));
            }
            if (wasEmpty) post([](Shared& s) {
                std::string bytes;
                {
                    std::lock_guard lock(s.mutex);
                    bytes.swap(s.inbox);
                }
                s.taken.notify_all();
                s.handlers.bytes(std::move(bytes));
            });
        }
    }

    platform::MainLoop& loop_;
    int signals_;
    std::shared_ptr<Shared> shared_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << ravo::TerminalHost::help();
            return 0;
        }
        if (arg == "--version") {
            std::cout << "ravo-term " << RAVO_VERSION << "\n";
            return 0;
        }
        std::cerr << "ravo-term: unknown option " << arg << " (see --help)\n";
        return 2;
    }
    if (!::isatty(STDIN_FILENO)) {
        std::cerr << "ravo-term needs a terminal on standard input: run it in a terminal (or under tmux).\n";
        return 2;
    }
    // Signals are read with the input: SIGTERM, SIGHUP and SIGINT end the
    // program as Control-C does, with the terminal restored; SIGWINCH redraws.
    // They are blocked before any thread starts, so no thread takes them.
    sigset_t stopAndResize;
    ::sigemptyset(&stopAndResize);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGWINCH}) ::sigaddset(&stopAndResize, signal);
    ::pthread_sigmask(SIG_BLOCK, &stopAndResize, nullptr);
    const int signals = ::signalfd(-1, &stopAndResize, SFD_CLOEXEC);

    // Log lines would tear the screen: only faults, unless standard error goes elsewhere.
    if (::isatty(STDERR_FILENO)) platform::LogStore::shared().setStderrLevel(platform::LogLevel::fault);

    platform::Bundle::setMain(ravo::makeMainBundle(RAVO_VERSION));
    const auto& bundle = platform::Bundle::main();
    const auto folders = platform::Locations::standard();
    platform::MainLoop loop;
    platform::UserDefaults defaults(*bundle.identifier(), folders.configuration);
    platform::SystemEventState events;
    platform::NoRunningApplications applications;
    // The learned store posts its changes on the default center.
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    auto models = platform::chooseLanguageModels(loop, std::nullopt);

    RawTerminal terminal;
    if (!terminal.ok()) {
        std::cerr << "ravo-term: the terminal cannot be put in raw mode\n";
        return 1;
    }
    std::optional<ravo::TerminalHost> host;
    host.emplace(ravo::AppEnvironment::Services{ravo::AppLocations::shared(), bundle, defaults, center, loop,
                                                ravo::preferredLanguages(), events, applications, nullptr, nullptr,
                                                models.models.get()});
    // A frame is written only when it differs from the last one.
    std::string shown;
    auto draw = [&] {
        const auto size = screenSize();
        auto frame = host->render(size.ws_col, size.ws_row);
        if (frame == shown) return;
        shown = std::move(frame);
        std::cout << shown << std::flush;
    };
    bool drawPosted = false;
    auto requestDraw = [&] {
        if (drawPosted) return;
        drawPosted = true;
        loop.post([&] {
            drawPosted = false;
            draw();
        });
    };
    host->onChange = [&] {
        if (host->finished())
            loop.quit();
        else
            requestDraw();
    };
    draw();
    // The indicator fades and engines finish loading on the loop: look a few times a second.
    std::function<void()> tick;
    tick = [&] {
        draw();
        loop.postAfter(std::chrono::milliseconds(250), tick);
    };
    loop.postAfter(std::chrono::milliseconds(250), tick);

    {
        TerminalReader reader(loop, signals,
                              {[&](std::string bytes) {
                                   if (!host->feed(bytes))
                                       loop.quit();
                                   else
                                       requestDraw();
                               },
                               [&] {
                                   shown.clear();  // the terminal may have lost what it showed
                                   requestDraw();
                               },
                               [&] { loop.quit(); }});
        loop.run();
    }
    // Control-C, a signal or the end of input: a clean end, not a crash.
    host->environment().endedCleanly();
    host.reset();
    return 0;
}
