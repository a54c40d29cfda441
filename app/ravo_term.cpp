// ravo-term: a terminal host of the input method, so a person can type
// Chinese, Japanese and English into a text buffer (see --help).

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "app/bundle_info.h"
#include "app/terminal_host.h"
#include "platform/files.h"
#include "platform/language_model/language_model.h"
#include "platform/log.h"

namespace {

class RawTerminal {
public:
    RawTerminal() {
        ok_ = ::tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (!ok_) return;
        termios raw = saved_;
        ::cfmakeraw(&raw);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
        std::cout << "\x1b[?1049h" << std::flush;  // the alternate screen
    }
    ~RawTerminal() {
        if (!ok_) return;
        std::cout << "\x1b[?1049l" << std::flush;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    bool ok() const { return ok_; }

private:
    termios saved_{};
    bool ok_ = false;
};

int columns() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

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
    auto draw = [&] { std::cout << host->render(columns()) << std::flush; };
    draw();
    // The indicator fades and engines finish loading on the loop: redraw a few times a second.
    std::function<void()> tick;
    tick = [&] {
        draw();
        loop.postAfter(std::chrono::milliseconds(250), tick);
    };
    loop.postAfter(std::chrono::milliseconds(250), tick);

    std::atomic<bool> done{false};
    std::thread reader([&] {
        char bytes[256];
        while (!done) {
            const auto n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n <= 0) {
                loop.post([&] { loop.quit(); });
                return;
            }
            std::string chunk(bytes, static_cast<std::size_t>(n));
            const bool quits = chunk.find('\x03') != std::string::npos || chunk.find('\x04') != std::string::npos;
            loop.post([&, chunk] {
                if (!host->feed(chunk)) {
                    loop.quit();
                    return;
                }
                draw();
            });
            if (quits) return;
        }
    });
    loop.run();
    done = true;
    reader.join();
    host.reset();
    return 0;
}
