// Keys typed fast into real GTK 3 and GTK 4 applications arrive in the order
// typed. Each test starts a private Xvfb, D-Bus session and ibus-daemon, the
// real "ravo --ibus" engine, and a GTK window with one entry whose input method
// is GTK's own IBus module (GTK_IM_MODULE=ibus, its asynchronous key path as
// shipped). Keys go in through XTest, so they reach GTK from the X server as a
// keyboard's would, 2 to 5 ms apart, in chunks; after each chunk the test
// waits for the field to hold as much as was typed and compares.
//
// RAVO_KEY_ORDER_CHARACTERS sets the count per test (1,000 by default; the
// long run, configured with -DRAVO_LONG_TESTS=ON, types 10,000).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "platform/ibus/testing/private_ibus.h"
#include "platform/text.h"
#include "platform/testing/shipped_resources.h"
#include "platform/testing/temporary_folder.h"
#include "platform/x11/testing/xvfb.h"

namespace {

using platform::ibus::testing::PrivateIBus;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::size_t characterCount() {
    const char* set = std::getenv("RAVO_KEY_ORDER_CHARACTERS");
    const long n = set ? std::strtol(set, nullptr, 10) : 0;
    return n > 0 ? static_cast<std::size_t>(n) : 1000;
}

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int in = -1,
            int out = -1) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        if (out >= 0) ::dup2(out, STDOUT_FILENO);
        ::setpgid(0, 0);
        for (const auto& e : environment) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv;
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

int waitExit(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A GTK field program (platform/ibus/testing/gtk_field) on its pipes.
class Field {
public:
    Field(const std::string& program, const std::vector<std::string>& environment) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = spawn({program}, environment, in[0], out[1]);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Field() {
        say("quit");
        ::close(to_);
        const auto end = Clock::now() + 5s;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        ::close(from_);
    }
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // The next line that starts with `prefix` (without it); the program's other lines are noted on the way.
    std::optional<std::string> expect(std::string_view prefix, std::chrono::milliseconds deadline = 60s) {
        const auto end = Clock::now() + deadline;
        for (;;) {
            while (auto line = takeLine()) {
                if (line->starts_with("active ")) active = *line == "active 1";
                if (line->starts_with(prefix)) return line->substr(prefix.size());
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) > 0) {
                char buffer[65536];
                const auto n = ::read(from_, buffer, sizeof buffer);
                if (n <= 0) return std::nullopt;
                pending_.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    std::string text() {
        say("text");
        const auto line = expect("text ");
        if (!line) throw std::runtime_error("the field program does not answer");
        return *line;
    }
    void clear() {
        say("clear");
        if (!expect("cleared")) throw std::runtime_error("the field program does not answer");
    }
    // Waits for the field to hold at least `bytes` and then to hold still
    // (a key handed back late lands after the rest), or for the deadline; what it holds then.
    std::string awaitText(std::size_t bytes, std::chrono::milliseconds deadline) {
        const auto end = Clock::now() + deadline;
        auto shown = text();
        while (shown.size() < bytes && Clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            shown = text();
        }
        for (auto still = Clock::now(); Clock::now() - still < 500ms && Clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
            auto now = text();
            if (now != shown) {
                shown = std::move(now);
                still = Clock::now();
            }
        }
        return shown;
    }
    bool active = false;

private:
    void say(const std::string& line) {
        const std::string out = line + "\n";
        [[maybe_unused]] const auto n = ::write(to_, out.data(), out.size());
    }
    std::optional<std::string> takeLine() {
        const auto end = pending_.find('\n');
        if (end == std::string::npos) return std::nullopt;
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string pending_;
};

// Keys through the X server's XTest extension, as a keyboard's arrive.
class Keyboard {
public:
    explicit Keyboard(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) throw std::runtime_error("no display");
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) throw std::runtime_error("no XTest");
        int low = 0, high = 0;
        XDisplayKeycodes(display_, &low, &high);
        // Each keysym at its first key, unshifted before shifted.
        for (int level = 0; level < 2; ++level)
            for (int code = low; code <= high; ++code) {
                const KeySym sym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, level);
                if (sym != NoSymbol && !keys_.contains(sym)) keys_[sym] = {static_cast<KeyCode>(code), level == 1};
            }
        shift_ = XKeysymToKeycode(display_, XK_Shift_L);
        control_ = XKeysymToKeycode(display_, XK_Control_L);
    }
    ~Keyboard() { XCloseDisplay(display_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void focus(Window window) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    // Printable ASCII by its keysym, '\n' as Return, '\b' as BackSpace; each key 2 to 5 ms after the last.
    void type(std::string_view text, std::mt19937& random) {
        std::uniform_int_distribution<int> gap(2000, 5000);
        auto next = Clock::now();
        for (const char c : text) {
            const KeySym sym = c == '\n'   ? XK_Return
                               : c == '\b' ? XK_BackSpace
                                           : static_cast<KeySym>(static_cast<unsigned char>(c));
            const auto key = keys_.find(sym);
            if (key == keys_.end()) throw std::runtime_error(std::string("no key types ") + c);
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(gap(random));
            if (key->second.shifted) fake(shift_, true);
            fake(key->second.code, true);
            fake(key->second.code, false);
            if (key->second.shifted) fake(shift_, false);
            XFlush(display_);
        }
        XSync(display_, False);
    }
    // A slow key, for switching modes: pressed and released with room around it.
    void tap(KeySym sym, bool withControl = false, bool withShift = false) {
        const KeyCode code = XKeysymToKeycode(display_, sym);
        if (withControl) fake(control_, true);
        if (withShift && code != shift_) fake(shift_, true);
        fake(code, true);
        XSync(display_, False);
        std::this_thread::sleep_for(30ms);
        fake(code, false);
        if (withShift && code != shift_) fake(shift_, false);
        if (withControl) fake(control_, false);
        XSync(display_, False);
        std::this_thread::sleep_for(100ms);
    }

private:
    struct Key {
        KeyCode code;
        bool shifted;
    };
    void fake(KeyCode code, bool press) { XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime); }

    Display* display_;
    std::map<KeySym, Key> keys_;
    KeyCode shift_ = 0, control_ = 0;
};

// Text as typed (the keys) and as it should arrive.
struct Piece {
    std::string keys;
    std::string arrives;
};

// Where two texts part, with some of each around it.
std::string difference(const std::string& expected, const std::string& arrived) {
    const auto a = platform::text::toUTF16(expected), b = platform::text::toUTF16(arrived);
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const auto from = at > 12 ? at - 12 : 0;
    const auto around = [&](const std::u16string& s) {
        return platform::text::fromUTF16(s.substr(std::min(from, s.size()), 28));
    };
    return "at character " + std::to_string(at) + ": expected \"" + around(a) + "\", arrived \"" + around(b) + "\"";
}

enum class Engine { ravo, ibusOwn, none };
enum class Mode { english, chinese, japanese };

struct Case {
    const char* toolkit;
    const char* program;
    Engine engine;
    Mode mode;
};

std::string nameOf(const ::testing::TestParamInfo<Case>& info) {
    const auto& c = info.param;
    std::string name = std::string(c.toolkit) + "_";
    name += c.engine == Engine::ravo ? "Ravo" : c.engine == Engine::ibusOwn ? "IBusOwnEngine" : "NoEngine";
    name += c.mode == Mode::english ? "_English" : c.mode == Mode::chinese ? "_Chinese" : "_Japanese";
    return name;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.toolkit << (c.engine == Engine::ravo ? " Ravo" : " without Ravo"); }

class KeyOrder : public ::testing::TestWithParam<Case> {
protected:
    platform::testing::TemporaryFolder folder{"ravo-key-order"};
    platform::x11::testing::Xvfb xvfb;
    std::unique_ptr<PrivateIBus> ibus;
    std::unique_ptr<Keyboard> keyboard;
    std::unique_ptr<Field> field;
    std::mt19937 random{43};
    std::string lastProbe;  // what the last probe that failed typed

    void SetUp() override {
        const auto& c = GetParam();
        if (!std::filesystem::exists(c.program)) GTEST_SKIP() << c.program << " was not built";
        std::vector<std::string> environment{"DISPLAY=" + xvfb.display(), "LANG=en_US.UTF-8",
                                             "IBUS_COMPONENT_PATH=" + (folder / "component").string()};
        if (c.engine == Engine::ravo) {
            const auto resources =
                platform::testing::linkResources(folder.path(), RAVO_RESOURCE_DIR, RAVO_RIME_ENGINE_SHARED);
            environment.insert(environment.end(),
                               {"RAVO_HOME=" + (folder / "ravo-home").string(), "RAVO_RESOURCES=" + resources.string()});
            const pid_t registering = spawn({RAVO_PROGRAM, "--register"}, environment);
            ASSERT_EQ(waitExit(registering), 0);
        } else if (c.engine == Engine::ibusOwn) {
            // IBus's keyboard engines, in the one folder this daemon reads.
            std::filesystem::create_directories(folder / "component");
            std::filesystem::create_symlink("/usr/share/ibus/component/simple.xml", folder / "component" / "simple.xml");
        }
        ibus = std::make_unique<PrivateIBus>(folder.path(), environment);
        // The engine is the global one, so the field's context takes it when it gains focus.
        if (c.engine != Engine::none) {
            ASSERT_TRUE(ibus_bus_set_global_engine(ibus->bus(), c.engine == Engine::ravo ? "ravo" : "xkb:us::eng"));
        }

        keyboard = std::make_unique<Keyboard>(xvfb.display());
        field = std::make_unique<Field>(
            c.program, std::vector<std::string>{"DISPLAY=" + xvfb.display(), "GDK_BACKEND=x11", "GSK_RENDERER=cairo",
                                                "GTK_IM_MODULE=ibus", "IBUS_ADDRESS=" + std::string(std::getenv("IBUS_ADDRESS")),
                                                "DBUS_SESSION_BUS_ADDRESS=" + ibus->sessionBusAddress(),
                                                "NO_AT_BRIDGE=1", "GTK_A11Y=none", "GSETTINGS_BACKEND=memory",
                                                "HOME=" + (folder / "home").string(),
                                                "XDG_CONFIG_HOME=" + (folder / "config").string(),
                                                "XDG_CACHE_HOME=" + (folder / "cache").string(),
                                                "XDG_RUNTIME_DIR=" + (folder / "runtime").string(), "LANG=C.UTF-8"});
        const auto window = field->expect("ready ");
        ASSERT_TRUE(window) << "the field's window never showed";
        keyboard->focus(static_cast<Window>(std::stoul(*window)));
        ASSERT_TRUE(field->active || field->expect("active 1")) << "the field's window never took the keyboard";
    }

    // Types `probe` until `shows` arrives (the engine may still be starting); leaves the field empty.
    bool arrivesOnceReady(const std::string& probe, const std::string& shows, std::chrono::seconds deadline = 120s) {
        const auto end = Clock::now() + deadline;
        while (Clock::now() < end) {
            field->clear();
            keyboard->type(probe, random);
            const auto shown = field->awaitText(shows.size(), 5s);
            if (shown == shows) {
                field->clear();
                return true;
            }
            lastProbe = shown;
            // A composition left over (an engine that started mid-probe) goes with Escape.
            keyboard->tap(XK_Escape);
        }
        return false;
    }

    // Brings the engine into the mode; true once a probe types as the mode types.
    bool enter(Mode mode) {
        if (GetParam().engine != Engine::ravo) return arrivesOnceReady("ok", "ok");
        // A fresh engine starts in Chinese.
        if (!arrivesOnceReady("nihao ", "你好")) return false;
        switch (mode) {
            case Mode::chinese: return true;
            case Mode::english:
                // A lone Shift tap.
                keyboard->tap(XK_Shift_L);
                return arrivesOnceReady("ok", "ok", 20s);
            case Mode::japanese:
                keyboard->tap(XK_space, true, true);
                return arrivesOnceReady("a\n", "あ", 20s);
        }
        return false;
    }

    // What one word commits, typed slowly and alone.
    std::string typedSlowly(const std::string& keys) {
        field->clear();
        for (const char c : keys) {
            keyboard->type(std::string(1, c), random);
            std::this_thread::sleep_for(50ms);
        }
        // The commit comes with the last key: wait until the field has something and holds still.
        auto shown = field->awaitText(1, 20s);
        for (auto last = std::string(); last != shown;) {
            std::this_thread::sleep_for(300ms);
            last = shown;
            shown = field->text();
        }
        return shown;
    }

    // What each word of the mode commits, the same twice running (a first
    // start's data may still be settling under the first words).
    std::optional<std::vector<Piece>> calibrate(const std::vector<std::string>& words) {
        std::vector<Piece> pieces;
        for (const auto& keys : words) {
            std::string shown = typedSlowly(keys);
            for (int attempt = 0; attempt < 5; ++attempt) {
                const std::string again = typedSlowly(keys);
                if (again == shown) break;
                shown = again;
            }
            if (shown.empty()) return std::nullopt;
            pieces.push_back({keys, shown});
        }
        field->clear();
        return pieces;
    }

    // Types `count` characters' worth of pieces drawn at random, in chunks; the chunks that arrived otherwise.
    struct Run {
        std::size_t characters = 0, chunks = 0;
        std::vector<std::string> differences;
    };
    Run typeAndCompare(const std::vector<Piece>& pieces, std::size_t count, std::size_t chunkCharacters) {
        Run run;
        std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
        while (run.characters < count) {
            std::string keys, expected;
            while (keys.size() < chunkCharacters && run.characters + keys.size() < count) {
                const auto& piece = pieces[pick(random)];
                keys += piece.keys;
                expected += piece.arrives;
            }
            keyboard->type(keys, random);
            run.characters += keys.size();
            ++run.chunks;
            const auto arrived = field->awaitText(expected.size(), 60s);
            if (arrived != expected) run.differences.push_back(difference(expected, arrived));
            field->clear();
        }
        return run;
    }
};

// Letters of both cases, digits, and what paths and prose hold.
std::vector<Piece> englishPieces(std::mt19937& random) {
    static constexpr std::string_view characters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-~ ,:;'\"()[]{}!?@#$%&*+=<>|\\`^";
    std::vector<Piece> pieces;
    std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
    for (int i = 0; i < 200; ++i) {
        std::string word;
        for (int n = 0; n < 1 + i % 7; ++n) word += characters[pick(random)];
        // Now and then a slip taken back: one character more and BackSpace.
        if (i % 10 == 9) {
            pieces.push_back({word + characters[pick(random)] + "\b", word});
            continue;
        }
        pieces.push_back({word, word});
    }
    return pieces;
}

TEST_P(KeyOrder, TypedTextArrivesInTheOrderTyped) {
    const auto& c = GetParam();
    ASSERT_TRUE(enter(c.mode)) << "the engine never typed the mode's probe; the last typed \"" << lastProbe << "\"";
    std::vector<Piece> pieces;
    switch (c.mode) {
        case Mode::english: pieces = englishPieces(random); break;
        case Mode::chinese: {
            // Words of the test dictionary, each committed by Space; digits pass between them.
            const auto words = calibrate({"nihao ", "zhongguo ", "women ", "tamen ", "fazhan ", "dongxi ", "jintian ",
                                          "beijing ", "shanghai ", "dajia ", "xuesheng ", "zhidao ", "shanshui ", "3",
                                          "7"});
            ASSERT_TRUE(words) << "a word committed nothing";
            pieces = *words;
            break;
        }
        case Mode::japanese: {
            // Converted by Space and committed by Return, or committed as kana by Return.
            const auto words = calibrate({"nihon \n", "kyou \n", "watashi \n", "arigatou\n", "sakura\n", "toukyou \n",
                                          "yama \n", "kawa\n", "densha \n", "ame\n"});
            ASSERT_TRUE(words) << "a word committed nothing";
            pieces = *words;
            break;
        }
    }
    const auto run = typeAndCompare(pieces, characterCount(), 250);
    std::string shown;
    for (std::size_t i = 0; i < std::min<std::size_t>(run.differences.size(), 5); ++i) shown += "\n  " + run.differences[i];
    EXPECT_TRUE(run.differences.empty()) << run.differences.size() << " of " << run.chunks << " chunks ("
                                         << run.characters << " keys) arrived otherwise:" << shown;
    std::cout << "[ key order ] " << run.characters << " keys in " << run.chunks << " chunks, "
              << run.differences.size() << " chunks arrived otherwise\n";
}

const std::vector<Case> cases = [] {
    std::vector<Case> out;
    for (const auto& [toolkit, program] : {std::pair{"GTK3", RAVO_GTK3_FIELD}, std::pair{"GTK4", RAVO_GTK4_FIELD}})
        for (const auto mode : {Mode::english, Mode::chinese, Mode::japanese}) out.push_back({toolkit, program, Engine::ravo, mode});
    // The same English keys with the engine out of the path: IBus's own keyboard engine, and no engine.
    out.push_back({"GTK3", RAVO_GTK3_FIELD, Engine::ibusOwn, Mode::english});
    out.push_back({"GTK3", RAVO_GTK3_FIELD, Engine::none, Mode::english});
    return out;
}();

INSTANTIATE_TEST_SUITE_P(GTK, KeyOrder, ::testing::ValuesIn(cases), nameOf);

// GTK 4's IBus module (ibus-gtk4 1.5.27, asynchronous as it ships) swaps keys
// with no engine at all, so these fail; run them with
// --gtest_also_run_disabled_tests to see it.
INSTANTIATE_TEST_SUITE_P(DISABLED_GTK4IBusModuleAlone, KeyOrder,
                         ::testing::Values(Case{"GTK4", RAVO_GTK4_FIELD, Engine::ibusOwn, Mode::english},
                                           Case{"GTK4", RAVO_GTK4_FIELD, Engine::none, Mode::english}),
                         nameOf);

}  // namespace
