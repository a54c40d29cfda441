// The settings window as a program of its own: the requests the engine sends
// it, the link file between the two, the program over the engine's files, and
// the real program started from the menu on a private X server.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "app/settings_program.h"
#include "platform/files.h"
#include "platform/testing/mutation.h"
#include "platform/testing/recycled_stamp.h"
#include "platform/testing/temporary_folder.h"
#include "platform/x11/testing/xvfb.h"

#include <X11/Xatom.h>

namespace ravo {
namespace {

using Pane = SettingsWindow::Pane;

TEST(SettingsRequests, EachRequestIsOneLineReadBackAsItWasSent) {
    const SettingsRequest requests[] = {
        {SettingsRequest::Kind::show, std::nullopt, std::nullopt},
        {SettingsRequest::Kind::show, Pane::learning, std::nullopt},
        {SettingsRequest::Kind::addWord, std::nullopt, std::nullopt},
        {SettingsRequest::Kind::addWord, std::nullopt, WordDraft{"北京\n", "bei\"jing", InputMode::japanese}},
    };
    for (const auto& request : requests) {
        const auto line = request.encoded();
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(SettingsRequest::decode(line), request) << line;
    }
    // What is no request is passed over.
    for (const char* line : {"", "{}", "[]", "{\"show\":\"nowhere\"}", "{\"show\":3}", "{\"show\":null,\"addWord\":null}",
                             "{\"addWord\":{\"text\":\"a\",\"reading\":\"a\"}}",
                             "{\"addWord\":{\"text\":\"a\",\"reading\":\"a\",\"mode\":\"klingon\"}}", "{\"open\":1}"})
        EXPECT_EQ(SettingsRequest::decode(line), std::nullopt) << line;
}

TEST(SettingsRequests, DamagedLinesNeverBreakTheReader) {
    const std::vector<std::string> samples{
        SettingsRequest{SettingsRequest::Kind::show, Pane::apps, std::nullopt}.encoded(),
        SettingsRequest{SettingsRequest::Kind::addWord, std::nullopt, WordDraft{"本", "hon", InputMode::japanese}}.encoded()};
    platform::testing::fuzz(samples, 400, 36, [](const std::string& line, int) {
        if (auto request = SettingsRequest::decode(line)) {
            EXPECT_EQ(SettingsRequest::decode(request->encoded()), request);
        }
    });
}

TEST(SettingsRequests, TheReaderRunsEachOnTheLoopAndSaysWhenTheEngineWent) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    platform::MainLoop loop;
    std::vector<SettingsRequest> performed;
    bool ended = false;
    {
        SettingsRequestReader reader(pair[1], loop, [&](const SettingsRequest& r) { performed.push_back(r); },
                                     [&] { ended = true; });
        const std::string lines = SettingsRequest{SettingsRequest::Kind::show, Pane::apps, {}}.encoded() +
                                  "\nnot a request\n" + std::string(70000, 'x') + "\n" +
                                  SettingsRequest{SettingsRequest::Kind::addWord, {}, {}}.encoded() + "\n";
        ASSERT_EQ(::send(pair[0], lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
        ::close(pair[0]);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ended && std::chrono::steady_clock::now() < giveUp) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ASSERT_TRUE(ended);
    ASSERT_EQ(performed.size(), 2u);
    EXPECT_EQ(performed[0].pane, Pane::apps);
    EXPECT_EQ(performed[1].kind, SettingsRequest::Kind::addWord);
    // Over a pipe whose writer stays open, the reader still ends when it goes.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    { SettingsRequestReader reader(pipe[0], loop, [](const SettingsRequest&) {}); }
    ::close(pipe[1]);
}

TEST(EngineLinkTest, RequestsAreTakenOnceAndThoseMadeBeforeTheEngineStartedAreDone) {
    platform::testing::TemporaryFolder folder{"ravo-link"};
    platform::UserDefaults windowFile("com.example.link", folder.path());
    EngineLink window(windowFile);
    window.requestChineseRetry();  // before the engine started: done
    platform::UserDefaults engineFile("com.example.link", folder.path());
    EngineLink engine(engineFile);
    EXPECT_EQ(engine.takeRequests(), EngineLink::Requests{});
    window.requestChineseRetry();
    window.requestModelReload(ModelItem::pellornModel);
    window.requestModelReload(ModelItem::rimeIce);
    ASSERT_TRUE(engineFile.reloadIfChanged());
    EXPECT_EQ(engine.takeRequests(), (EngineLink::Requests{true, {ModelItem::rimeIce, ModelItem::pellornModel}}));
    EXPECT_EQ(engine.takeRequests(), EngineLink::Requests{});
    // The engine's status, read on the window's side.
    engine.publishChineseError("Rime deployment failed");
    windowFile.reloadIfChanged();
    EXPECT_EQ(window.chineseError(), "Rime deployment failed");
    LinkedChineseStatus status(window);
    int changes = 0;
    status.setOnChineseStatusChange([&] { ++changes; });
    engine.publishChineseError(std::nullopt);
    windowFile.reloadIfChanged();
    status.linkChanged();
    status.linkChanged();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(status.chineseError(), std::nullopt);
}

// The window asking and the engine publishing in turns within one tick of the
// file system's clock, every replacement reusing the inode and time of the
// one before: no request is lost and no status either.
TEST(EngineLinkTest, TurnsThatLeaveTheFileLookingUnchangedLoseNothing) {
    platform::testing::TemporaryFolder folder{"ravo-link"};
    platform::atomicWrite(folder / "com.example.link.json", "{\"chineseError\":\"a\",\"retryChinese\":0}\n");
    platform::UserDefaults windowFile("com.example.link", folder.path());
    platform::UserDefaults engineFile("com.example.link", folder.path());
    EngineLink window(windowFile), engine(engineFile);
    platform::testing::RecycledStamp recycle(engineFile.file());
    for (int i = 1; i <= 9; ++i) {
        const std::string error = i % 2 ? "b" : "a";
        window.requestChineseRetry();
        recycle();
        ASSERT_TRUE(recycle.looksKept());
        if (i % 2) {
            EXPECT_TRUE(engineFile.reloadIfChanged()) << i;  // the engine follows before a key
            EXPECT_TRUE(engine.takeRequests().retryChinese) << i;
            engine.publishChineseError(error);
        } else {
            engine.publishChineseError(error);  // without a look first
            EXPECT_TRUE(engine.takeRequests().retryChinese) << i;
        }
        recycle();
        EXPECT_TRUE(windowFile.reloadIfChanged()) << i;
        EXPECT_EQ(window.chineseError(), error);
    }
    platform::UserDefaults reread("com.example.link", folder.path());
    EXPECT_EQ(reread.integer(EngineLink::retryChineseKey), 9);
    EXPECT_EQ(reread.string(EngineLink::chineseErrorKey), "b");
}

// Counters at the end of their range go on from the other end, and each
// raise is still a request to the engine.
TEST(EngineLinkTest, ACounterAtItsLargestStillTellsTheNextRequest) {
    platform::testing::TemporaryFolder folder{"ravo-link"};
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    const nlohmann::json file{{EngineLink::retryChineseKey, largest},
                              {EngineLink::modelsKey, {{std::string(rawValue(ModelItem::rimeIce)), largest}}}};
    platform::atomicWrite(folder / "com.example.link.json", file.dump());
    platform::UserDefaults windowFile("com.example.link", folder.path());
    platform::UserDefaults engineFile("com.example.link", folder.path());
    EngineLink window(windowFile), engine(engineFile);
    for (int round = 0; round < 3; ++round) {
        window.requestChineseRetry();
        window.requestModelReload(ModelItem::rimeIce);
        ASSERT_TRUE(engineFile.reloadIfChanged());
        EXPECT_EQ(engine.takeRequests(), (EngineLink::Requests{true, {ModelItem::rimeIce}})) << round;
    }
    EXPECT_EQ(engineFile.integer(EngineLink::retryChineseKey), std::numeric_limits<std::int64_t>::min() + 2);
}

// A stand-in for the window's process that never reads a request (stopped or
// hung), started again by the launcher as one that does: it writes its id to
// "started", and what it reads to "taken-<id>".
std::filesystem::path writeStandInWindow(const std::filesystem::path& folder) {
    const auto program = folder / "window";
    std::ofstream(program) << "#!/bin/sh\n"
                              "cd \"$(dirname \"$0\")\"\n"
                              "echo $$ >> started\n"
                              "if mkdir stuck 2>/dev/null; then exec sleep 600; fi\n"
                              "exec cat <&3 > taken-$$\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

std::vector<pid_t> startedWindows(const std::filesystem::path& folder) {
    std::vector<pid_t> started;
    std::ifstream in(folder / "started");
    for (pid_t pid; in >> pid;) started.push_back(pid);
    return started;
}

// The engine asks a window that takes nothing: every request returns, the
// oversized one too, and asking again once it is stuck ends it and starts a
// window that gets the request.
TEST(SettingsLauncherTest, AWindowThatReadsNothingNeverHoldsUpTheEngineAndIsStartedAgain) {
    platform::testing::TemporaryFolder folder{"ravo-stuck-window"};
    SettingsLauncher launcher(writeStandInWindow(folder.path()));
    std::atomic<bool> done = false;
    pid_t first = -1, second = -1;
    int requests = 0;
    std::thread engine([&] {
        // One line larger than the socket holds.
        launcher.showAddWord(WordDraft{std::string(300 * 1024, 'x'), "x", InputMode::english});
        launcher.show(Pane::apps);
        first = launcher.process();
        // The first window is the one that reads nothing once it runs.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::ranges::count(startedWindows(folder.path()), first) == 0 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (; requests < 100000 && launcher.process() == first; ++requests) launcher.show(Pane::apps);
        second = launcher.process();
        done = true;
    });
    // A send that blocks is ended by ending the windows, and fails the test.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool returned = done;
    if (!returned)
        for (pid_t pid : startedWindows(folder.path())) ::kill(pid, SIGKILL);
    engine.join();
    const auto endWindows = [&] {
        for (pid_t pid : startedWindows(folder.path())) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    };
    if (!returned) {
        endWindows();
        FAIL() << "a request blocked the engine until its window was ended";
    }
    ASSERT_GT(first, 0);
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_LT(requests, 100000);
    // The stuck window was ended (and collected), the new one took the request it was started for and the next.
    launcher.show(Pane::dictionaries);
    const auto taken = folder / ("taken-" + std::to_string(second));
    const std::string expected = SettingsRequest{SettingsRequest::Kind::show, Pane::apps, {}}.encoded() + "\n" +
                                 SettingsRequest{SettingsRequest::Kind::show, Pane::dictionaries, {}}.encoded() + "\n";
    std::string contents;
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < waitUntil) {
        launcher.process();
        std::ifstream in(taken);
        contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (contents == expected && ::kill(first, 0) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(contents == expected) << contents.size() << " bytes: " << contents.substr(0, 200);
    EXPECT_NE(::kill(first, 0), 0) << "the stuck window still runs";
    endWindows();
}

// The program over the files an engine uses: its changes are the engine's to
// read, the engine's are its to show, and it leaves the launch record alone.
class SettingsProgramTest : public ::testing::Test {
protected:
    SettingsProgramTest() {
        AppLocations locations{folder / "support", RAVO_RIME_ENGINE_SHARED,
                               std::filesystem::path(RAVO_RESOURCE_DIR) / "Lexicon",
                               std::filesystem::path(RAVO_RESOURCE_DIR) / "LM"};
        platform::Bundle bundle;
        bundle.resources = RAVO_RESOURCE_DIR;
        bundle.info = {{"CFBundleIdentifier", "com.vessmark.inputmethod.Ravo"}};
        SettingsProgram::Services services{locations, bundle, defaults, link, platform::NotificationCenter::defaultCenter(),
                                           loop, {"en"}};
        program = std::make_unique<SettingsProgram>(std::move(services));
    }
    ~SettingsProgramTest() override {
        program.reset();
        loop.waitForWorkers();
        loop.runUntilIdle();
    }
    platform::testing::TemporaryFolder folder{"ravo-settings-program"};
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    platform::UserDefaults defaults{"com.vessmark.inputmethod.Ravo", folder / "config"};
    platform::UserDefaults link{EngineLink::domain("com.vessmark.inputmethod.Ravo"), folder / "config"};
    std::unique_ptr<SettingsProgram> program;
};

TEST_F(SettingsProgramTest, ItsChangesAreTheEnginesToReadAndTheEnginesAreItsToShow) {
    auto& window = program->window();
    window.show(Pane::general);
    auto* field = window.window().root()->find("Always type as English:");
    ASSERT_NE(field, nullptr);
    field->commitText("ok, lol");
    // The engine's side of the same files.
    platform::UserDefaults engineDefaults("com.vessmark.inputmethod.Ravo", folder / "config");
    platform::NotificationCenter engineCenter;
    PreferencesStore engine(engineDefaults, {"en"}, engineCenter);
    EXPECT_EQ(engine.preferences().latinAllowList, (std::vector<std::string>{"ok", "lol"}));
    // A word the engine learns shows in the Learning pane once the program looks.
    ASSERT_TRUE(program->store());
    LearnedStore engineStore(learnedStoreFile({folder / "support", {}, {}, {}}), std::nullopt, clock);
    ASSERT_TRUE(engineStore.addUserWord("bei jing", "北京", InputMode::chinese, std::nullopt));
    window.show(Pane::learning);
    program->otherProcesses().follow();
    loop.runUntilIdle();
    const auto& words = window.model().words();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "北京");
    // A setting the engine's menu changes reaches the window.
    engine.update([](Preferences& p) { p.learningEnabled = false; });
    program->otherProcesses().follow();
    EXPECT_FALSE(window.model().preferences().learningEnabled);
    // Only an engine's start is a launch.
    EXPECT_FALSE(std::filesystem::exists(folder / "support" / launchRecordFile));
}

TEST_F(SettingsProgramTest, TryAgainAsksTheEngineOverTheLink) {
    platform::UserDefaults engineFile(EngineLink::domain("com.vessmark.inputmethod.Ravo"), folder / "config");
    EngineLink engine(engineFile);
    engine.publishChineseError("deployment failed");
    program->otherProcesses().follow();
    auto& window = program->window();
    window.show(Pane::chinese);
    window.window().model().notify(SettingsModel::Change::engines);
    auto* retry = window.window().root()->find("Try Again");
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isShownIn(*window.window().root()));
    retry->click();
    engineFile.reloadIfChanged();
    EXPECT_TRUE(engine.takeRequests().retryChinese);
}

// Variables of this process's environment, which the programs it starts
// inherit, set while it lives and put back after.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* before = std::getenv(name);
            saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
            ::setenv(name, value.c_str(), 1);
        }
    }
    ~Environment() {
        for (const auto& [name, before] : saved_) {
            if (before) ::setenv(name.c_str(), before->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The titles of the display's top-level windows.
std::vector<std::string> windowTitles(const std::string& name) {
    std::vector<std::string> titles;
    Display* x = XOpenDisplay(name.c_str());
    if (!x) return titles;
    const Atom title = XInternAtom(x, "_NET_WM_NAME", False), utf8 = XInternAtom(x, "UTF8_STRING", False);
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(x, children[i], title, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
                    Success &&
                data) {
                titles.emplace_back(reinterpret_cast<const char*>(data), items);
                XFree(data);
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(x);
    return titles;
}

bool hasWindowTitled(const std::string& display, const std::string& title) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        const auto titles = windowTitles(display);
        if (std::find(titles.begin(), titles.end(), title) != titles.end()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits for the settings file to hold `pane` as the last one shown.
bool showsPane(const std::filesystem::path& folder, std::string_view pane) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < giveUp) {
        platform::UserDefaults defaults("com.vessmark.inputmethod.Ravo", folder);
        if (defaults.string(std::string(SettingsWindow::paneKey)) == pane) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The real program on a display of its own: the menu's requests start it once
// and reach the same window after; killed, it leaves the engine able to start
// it again; told to stop, it ends cleanly.
TEST(SettingsProgramProcess, TheMenuStartsTheWindowOnceAndItsEndLeavesTheEngineAsItWas) {
    std::unique_ptr<platform::x11::testing::Xvfb> display;
    try {
        display = std::make_unique<platform::x11::testing::Xvfb>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what();
    }
    platform::testing::TemporaryFolder folder{"ravo-settings-process"};
    // What the started program sees: this display, this test's folders, GTK drawing without a GPU.
    const Environment environment{{"DISPLAY", display->display()}, {"RAVO_HOME", folder.path().string()},
                                  {"GDK_BACKEND", "x11"}, {"GSK_RENDERER", "cairo"}, {"GTK_A11Y", "none"},
                                  {"NO_AT_BRIDGE", "1"}, {"GSETTINGS_BACKEND", "memory"},
                                  {"RAVO_RESOURCES", RAVO_RESOURCE_DIR}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    const auto config = folder / "config";
    // The interface language chosen in General, taken when the program starts.
    platform::UserDefaults("com.vessmark.inputmethod.Ravo", config).set("AppleLanguages", nlohmann::json{"ja"});
    SettingsLauncher launcher(RAVO_PROGRAM);
    launcher.show(Pane::learning);
    const pid_t first = launcher.process();
    ASSERT_GT(first, 0);
    EXPECT_TRUE(showsPane(config, "learning"));
    // The program's name and the Learning pane, in Japanese.
    EXPECT_TRUE(hasWindowTitled(display->display(), "Ravo 設定 \xE2\x80\x94 学習"));
    launcher.showAddWord(WordDraft{"本", "hon", InputMode::japanese});
    launcher.show(Pane::dictionaries);
    EXPECT_TRUE(showsPane(config, "dictionaries"));
    EXPECT_EQ(launcher.process(), first);  // the same window
    // The window's process dies: the next request starts it again.
    ::kill(first, SIGKILL);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (launcher.process() == first && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(launcher.process(), -1);
    launcher.show(Pane::apps);
    const pid_t second = launcher.process();
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(showsPane(config, "apps"));
    // Asked to stop, it ends with 0.
    ::kill(second, SIGTERM);
    int status = -1;
    ASSERT_EQ(::waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ravo
