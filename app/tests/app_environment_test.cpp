/*
 * Builds a whole AppEnvironment over a temporary folder, a hand-moved clock and a hand-run main
 * loop, then drives it as the platform would: by key events, notifications, preference changes and
 * menu commands. Effects are read back from the session, the learned store, the log and files on
 * disk. Environments built one after another in a test share the folder and the defaults, so a
 * rebuild acts as a relaunch of the program. Work that is posted or done by workers shows only
 * after the loop has been run, so tests drain it before checking such results.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <thread>

#include "app/app_environment.h"
#include "core/log.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "platform/files.h"
#include "frontend/testing/scripted_host.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

// Counts fault entries of this subsystem whose message begins with the prefix. The log is shared
// by the whole process, so the number belongs to one test only because the fixture's constructor
// clears it.
int faults(std::string_view prefix) {
    int n = 0;
    for (const auto& e : platform::LogStore::shared().entries(Log::subsystem))
        if (e.level == platform::LogLevel::fault && e.message.starts_with(prefix)) ++n;
    return n;
}

class CompositionRoot : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder{"ravo-app"};
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    platform::NotificationCenter center;
    platform::UserDefaults defaults{"com.vessmark.inputmethod.Ravo", folder / "config"};
    platform::ScriptedEventState events;
    testing::RecordingCandidatePanel candidates;
    testing::RecordingModeIndicator indicator;
    // How many openings of the store still fail. With 2 the third attempt succeeds; 5 outlasts the
    // three attempts the environment makes.
    int failuresLeft = 0;
    // The waits asked for between attempts. They are recorded rather than slept, so retries cost
    // no real time.
    std::vector<platform::Duration> waits;
    std::unique_ptr<AppEnvironment> environment;

    CompositionRoot() { platform::LogStore::shared().clear(); }
    // The environment goes first, then workers it started are waited for, and last the work they
    // posted is run. All of this must happen while the loop, clock and defaults still exist, which
    // is why it is not left to member destruction.
    ~CompositionRoot() override {
        environment.reset();
        loop.waitForWorkers();
        loop.runUntilIdle();
    }

    // Makes a fresh set of services over the same folder, defaults and loop at each call. The
    // callbacks capture the fixture, so neither the services nor an environment built from them
    // may outlive it.
    AppEnvironment::Services services() {
        AppLocations locations{folder / "support", RAVO_RIME_ENGINE_SHARED, std::filesystem::path(RAVO_RESOURCE_DIR) / "Lexicon",
                               std::filesystem::path(RAVO_RESOURCE_DIR) / "LM"};
        platform::Bundle bundle;
        bundle.resources = RAVO_RESOURCE_DIR;
        bundle.info = {{"CFBundleIdentifier", "com.vessmark.inputmethod.Ravo"}, {"CFBundleShortVersionString", "9.9"}};
        AppEnvironment::Services s{locations, bundle, defaults, center, loop, {"en"}, events, events, &candidates,
                                   &indicator};
        // Replaces the opening of the store: it throws while failures are left, counting each down
        // first, and otherwise opens a real store at the given path on the manual clock.
        s.openStore = [this](const std::filesystem::path& path, std::optional<PinyinSyllabary> syllabary) {
            if (failuresLeft > 0) {
                --failuresLeft;
                throw std::runtime_error("disk I/O error");
            }
            return std::make_shared<LearnedStore>(path, std::move(syllabary), clock);
        };
        s.block = [this](platform::Duration d) { waits.push_back(d); };
        return s;
    }
    // The new environment is constructed before the assignment destroys an old one. A test that
    // simulates a relaunch therefore resets the old one first, or two would be alive over the same
    // files.
    void build() { environment = std::make_unique<AppEnvironment>(services()); }
};

TEST_F(CompositionRoot, ALearnedStoreThatFailsTwiceOpensOnTheThirdAttempt) {
    failuresLeft = 2;
    build();
    EXPECT_TRUE(environment->store());
    EXPECT_EQ(faults("Learned store unavailable"), 2);
    // Two failures mean two waits of the same length; the successful third attempt adds none.
    EXPECT_EQ(waits, (std::vector<platform::Duration>{AppEnvironment::storeRetryWait, AppEnvironment::storeRetryWait}));
    EXPECT_TRUE(std::filesystem::exists(folder / "support" / "Learning" / "learned.sqlite"));
}

TEST_F(CompositionRoot, WithoutALearnedStoreTheProgramStillTypes) {
    failuresLeft = 5;
    build();
    EXPECT_FALSE(environment->store());
    // Of the five prepared failures three are used up, one fault for each attempt. There are only
    // two waits because nothing follows the last attempt.
    EXPECT_EQ(faults("Learned store unavailable"), 3);
    EXPECT_EQ(waits.size(), 2u);
    auto buffer = std::make_shared<platform::TextBuffer>();
    buffer->bundle = "com.example.editor";
    auto controller = environment->makeController();
    controller->activateServer(buffer);
    environment->session().setMode(InputMode::english, true);
    environment->startObserving();
    platform::Event e;
    e.keyCode = 0;
    e.characters = "a";
    e.timestamp = 1;
    // English passes letters to the client: nothing crashes without a store.
    EXPECT_FALSE(controller->handleEvent(&e, buffer));
}

TEST_F(CompositionRoot, SettingsChangesReachTheSessionAndExpiryRunsOnlyWhenItsSettingChanged) {
    build();
    environment->startObserving();
    // The store remembers the days it was last told to expire by. The test uses that as a probe: a
    // value it sets by hand survives unless the environment runs expiry again.
    auto& store = *environment->store();
    EXPECT_EQ(store.expiryDays(), 180);
    EXPECT_EQ(environment->expiryDays(), 180);
    // Another setting changes: expiry is not run again (the store keeps what it was told last).
    store.expire(365);
    environment->preferences().update([](Preferences& p) {
        p.candidateFontSize = 20;
        p.candidatesPerPage = 9;
    });
    // The loop is not run between the update and these checks, so a preference change has to reach
    // the session, the indicator and the store before update returns.
    EXPECT_EQ(environment->session().preferences().candidatesPerPage, 9);
    EXPECT_EQ(indicator.textSize, 20);
    EXPECT_EQ(store.expiryDays(), 365);
    // This time the expiry setting itself changes, so the 365 set by hand gives way to 30.
    environment->preferences().update([](Preferences& p) { p.learnedWordExpiryDays = 30; });
    EXPECT_EQ(store.expiryDays(), 30);
    EXPECT_EQ(environment->expiryDays(), 30);
    // A day change runs expiry with the current setting even when it did not change.
    store.expire(365);
    center.post(AppEnvironment::calendarDayChanged);
    EXPECT_EQ(store.expiryDays(), 30);
}

// The launches fall at 0, 10 and 20 seconds, and none is reported as cleanly ended. The third
// finds two earlier starts less than a minute old, and the engine hub begins in recovery.
TEST_F(CompositionRoot, TheThirdLaunchWithinAMinuteMakesTheHubRecover) {
    for (int launch = 1; launch <= 3; ++launch) {
        build();
        EXPECT_EQ(environment->launchedInCrashLoop(), launch == 3) << launch;
        EXPECT_EQ(environment->engines().isRecovering(), launch == 3) << launch;
        environment.reset();
        // Draining here keeps work of the ended launch from running into the next one, which uses
        // the same loop.
        loop.waitForWorkers();
        loop.runUntilIdle();
        clock.advance(std::chrono::seconds(10));
    }
    // The loop above left the clock at 30 seconds. At 90 the earlier starts are 90, 80 and 70
    // seconds old, all beyond the minute, so this launch counts alone.
    clock.advance(std::chrono::seconds(60));
    build();
    EXPECT_FALSE(environment->launchedInCrashLoop());
}

TEST_F(CompositionRoot, LaunchesThatEndedCleanlyAreNoCrashLoop) {
    for (int launch = 1; launch <= 4; ++launch) {
        build();
        EXPECT_FALSE(environment->launchedInCrashLoop()) << launch;
        EXPECT_FALSE(environment->engines().isRecovering()) << launch;
        // Takes this start out of the launch record. Without it the starts at 0, 5 and 10 seconds
        // would already make the third launch a crash loop.
        environment->endedCleanly();
        environment.reset();
        loop.waitForWorkers();
        loop.runUntilIdle();
        clock.advance(std::chrono::seconds(5));
    }
    // Two that did not end cleanly count with the next start.
    for (int launch = 1; launch <= 3; ++launch) {
        build();
        EXPECT_EQ(environment->launchedInCrashLoop(), launch == 3) << launch;
        environment.reset();
        loop.waitForWorkers();
        loop.runUntilIdle();
        clock.advance(std::chrono::seconds(5));
    }
}

TEST_F(CompositionRoot, AClosedSettingsWindowIsBuiltAfreshButAVisibleOneStays) {
    build();
    // settingsWindow() builds a window when there is none, while settings() only reports the
    // present one and may return null. The two are used side by side here to tell reuse from
    // rebuilding.
    auto& window = environment->settingsWindow();
    window.show(SettingsWindowController::Pane::chinese);
    EXPECT_EQ(&environment->settingsWindow(), &window);
    // The close action runs while the window is still visible: it stays.
    window.onClose();
    loop.runUntilIdle();
    EXPECT_EQ(environment->settings(), &window);
    window.close();
    // Discarding a closed window waits for the loop, so the window is not destroyed inside its own
    // close call. After this the reference taken above no longer refers to a live window.
    loop.runUntilIdle();
    EXPECT_EQ(environment->settings(), nullptr);
    // The next request builds a fresh window, on the pane the last one remembered.
    EXPECT_NE(&environment->settingsWindow(), nullptr);
    // The pane is read without any show() on the new window, so Chinese can only come from what
    // was remembered.
    EXPECT_EQ(environment->settingsWindow().pane(), SettingsWindowController::Pane::chinese);
}

TEST_F(CompositionRoot, LaunchingWithShowSettingsOpensGeneralAndReopeningShowsTheLastPane) {
    build();
    std::shared_ptr<platform::Menu> mainMenu, windowsMenu;
    // Both menus are handed back through the last two arguments. The windows menu is the same
    // object as the submenu of the main menu's third item, not a copy.
    AppDelegate::finishLaunching(*environment, {"--show-settings"}, mainMenu, windowsMenu);
    ASSERT_TRUE(mainMenu);
    EXPECT_EQ(windowsMenu, mainMenu->items[2].submenu);
    ASSERT_TRUE(environment->settings());
    EXPECT_EQ(environment->settings()->pane(), SettingsWindowController::Pane::general);
    // A pane other than General, so that the check after reopening can tell a remembered pane from
    // the one a launch opens.
    environment->settings()->show(SettingsWindowController::Pane::japanese);
    environment->settings()->close();
    EXPECT_FALSE(AppDelegate::reopen(*environment));
    EXPECT_EQ(environment->settingsWindow().pane(), SettingsWindowController::Pane::japanese);
}

// Runs posted work and waits for workers until nothing is left.
void settle(platform::MainLoop& loop) {
    // One pass is not enough: work run on the loop can start a worker, and a worker can post more
    // work. It returns only when a pass ran nothing and no worker is active.
    for (;;) {
        loop.waitForWorkers();
        if (loop.runUntilIdle() == 0 && loop.activeWorkers() == 0) return;
    }
}

// Lets librime finish deploying on its own thread, so that moving the clock past the
// deployment's time limit does not leave it running when the process ends.
void finishChineseDeployment(AppEnvironment& environment, platform::ManualClock& clock, platform::MainLoop& loop) {
    // The sleep gives librime's thread real time, while the small clock steps let timed work on
    // the loop come due. The steps stay at 10 ms because a large jump would pass the deployment's
    // time limit.
    while (environment.engines().isDeployingChinese()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        clock.advance(std::chrono::milliseconds(10));
        settle(loop);
    }
}

// Plays the part of another device by leaving a dictionary with one Japanese word in the shared
// folder, encoded in the format the sync reads.
void writeDeviceFile(const std::filesystem::path& file, const std::string& reading, const std::string& text) {
    const LearnedWord word = LearnedWord::make(0, InputMode::japanese, reading, text, LearnedWord::Kind::user, 2,
                                               false, Date{100}, Date{200});
    platform::atomicWrite(file, RavoDictionaryFile::encode(std::vector{word}, {}));
}

TEST_F(CompositionRoot, TheLearnedWordSyncPullsAtStartAndOnActivationAndWritesAfterStoreChanges) {
    const auto shared = folder / "shared";
    std::filesystem::create_directories(shared);
    {
        // Sync is switched on through a separate preferences store before the environment exists,
        // so the environment finds the folder already set when it is built. The block ends this
        // store before the environment opens its own on the same defaults.
        PreferencesStore settings(defaults, {"en"});
        settings.update([&](Preferences& p) {
            p.syncFolderPath = shared.string();
            p.syncLearnedWords = true;
        });
    }
    writeDeviceFile(shared / "OTHER.ravodict", "umi", "海");
    build();
    ASSERT_TRUE(environment->sync());
    // Looks in the environment's own store, so a word is found only once a pull has merged it, not
    // merely because its file lies in the folder.
    auto has = [&](const std::string& reading, const std::string& text) {
        for (const LearnedWord& w : environment->store()->allWords(InputMode::japanese))
            if (w.reading == reading && w.text == text) return true;
        return false;
    };
    environment->startObserving();
    settle(loop);
    EXPECT_TRUE(has("umi", "海"));
    EXPECT_FALSE(environment->sync()->lastError());
    // This device's file is named after an identifier kept in the defaults. It can be read here
    // because the first sync has already run and stored it.
    const auto ownFile = shared / (*defaults.string(std::string(DictionarySync::deviceIDKey)) + ".ravodict");
    ASSERT_TRUE(std::filesystem::exists(ownFile));

    // Activations pull only once the interval has passed.
    writeDeviceFile(shared / "THIRD.ravodict", "yama", "山");
    auto buffer = std::make_shared<platform::TextBuffer>();
    buffer->bundle = "com.example.editor";
    auto controller = environment->makeController();
    controller->activateServer(buffer);
    // Hardly any time has passed on the manual clock since the pull at start, so this activation
    // must leave the third device's file unread.
    settle(loop);
    EXPECT_FALSE(has("yama", "山"));
    // Has to come before the next clock step: a jump of 301 seconds during a deployment would run
    // past its time limit.
    finishChineseDeployment(*environment, clock, loop);
    clock.advance(std::chrono::seconds(301));
    controller->activateServer(buffer);
    settle(loop);
    EXPECT_TRUE(has("yama", "山"));

    // A store change rewrites this device's file after the export delay.
    ASSERT_TRUE(environment->store()->addUserWord("sora", "空", InputMode::japanese, std::nullopt));
    // The test posts the change itself, naming the store as sender, and that starts the export
    // delay on the manual clock.
    center.post(LearnedStore::didChangeNotification, environment->store().get());
    // Brackets the delay: after 19 seconds the file must still lack the word, and after 21 it must
    // hold it. A shorter or longer delay fails one of the two checks.
    clock.advance(std::chrono::seconds(19));
    settle(loop);
    EXPECT_EQ(platform::readFile(ownFile).find("空"), std::string::npos);
    clock.advance(std::chrono::seconds(2));
    settle(loop);
    EXPECT_NE(platform::readFile(ownFile).find("空"), std::string::npos);

    // A new folder in the settings is taken over and synced at once.
    const auto moved = folder / "moved";
    std::filesystem::create_directories(moved);
    environment->preferences().update([&](Preferences& p) { p.syncFolderPath = moved.string(); });
    // The clock is not moved here, so the sync into the new folder cannot be waiting for the
    // export delay or the pull interval.
    settle(loop);
    // The file keeps its name in the new folder, since the device identifier does not depend on
    // where the folder is.
    EXPECT_TRUE(std::filesystem::exists(moved / ownFile.filename()));
}

TEST_F(CompositionRoot, WithoutALearnedStoreThereIsNoSync) {
    failuresLeft = 5;
    build();
    EXPECT_FALSE(environment->sync());
}

// The host's presenter draws each new window and answers its alerts; the
// window's model reads the root's real services.
class RecordingPresenter final : public SettingsPresenter, public Dialogs {
public:
    // Keeps only a pointer to the caller's log, which must be alive whenever a window is presented
    // or an alert shown.
    explicit RecordingPresenter(std::vector<std::string>* log) : log_(log) {}
    // The presenter serves as its own dialogs, so windows drawn and alerts shown land in one log
    // in the order they happened.
    Dialogs& dialogs() override { return *this; }
    void present(SettingsWindowController& controller) override {
        log_->push_back("present " + std::string(SettingsWindowController::title(controller.pane())));
    }
    // The alert's callback is never called, so code that continues only on an answer does not go
    // on in this test.
    void present(const Alert& alert, std::function<void(int)>) override { log_->push_back("alert " + alert.message); }

private:
    std::vector<std::string>* log_;
};

TEST_F(CompositionRoot, TheSettingsWindowIsDrawnByTheHostsPresenterOverTheRootsServices) {
    std::vector<std::string> log;
    int made = 0;
    auto s = services();
    // Counts the presenters made, which shows that one is made for each window rather than for
    // each show().
    s.settingsPresenter = [&]() -> std::unique_ptr<SettingsPresenter> {
        ++made;
        return std::make_unique<RecordingPresenter>(&log);
    };
    environment = std::make_unique<AppEnvironment>(std::move(s));
    auto& window = environment->settingsWindow();
    window.show(SettingsWindowController::Pane::chinese);
    // Showing without a pane keeps the current one, hence the second "present Chinese" in the log
    // from the same presenter.
    window.show(std::nullopt);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"present Chinese", "present Chinese"}));
    // The pane's controls reach the real store and the real library.
    auto* keyboard = window.window().root()->find("Keyboard:");
    ASSERT_NE(keyboard, nullptr);
    // Choosing the second entry must travel from the control through the window's model to the
    // environment's preferences; the test touches no store directly.
    keyboard->choose(1);
    EXPECT_EQ(environment->preferences().preferences().chineseKeyboard, ChineseKeyboard::zhuyin);
    // Compares only whether a library is present, so the check holds both with and without one.
    EXPECT_EQ(window.model().environment().library != nullptr, environment->library() != nullptr);
    // Alerts go to the presenter's dialogs.
    window.window().pane(SettingsWindowController::Pane::chinese).showWarning("x");
    EXPECT_EQ(log.back(), "alert x");
    // A window built after a close gets a presenter of its own.
    window.close();
    // The closed window is let go on the loop. Without this run the next request could still find
    // the old one and no second presenter would be made.
    loop.runUntilIdle();
    environment->settingsWindow().show(std::nullopt);
    EXPECT_EQ(made, 2);
}

TEST(Relaunch, TheProgramPathGoesAsOneArgumentWithNoShellBetween) {
    platform::testing::TemporaryFolder folder;
    // A path a shell would split and expand.
    const auto program = folder / "my $(touch pwned) prog";
    const auto out = folder / "args";
    // The script writes its own path and then each argument, ending each with a bar, so an
    // argument that had been split would show as an extra field.
    platform::atomicWrite(program, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"" + out.string() + "\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    bool terminated = false;
    // The terminate callback has run by the time relaunch returns, and the returned process is a
    // child that this test must wait for.
    const auto child = AppLanguages::relaunch(program, [&] { terminated = true; }, std::chrono::seconds(0));
    EXPECT_TRUE(terminated);
    int status = 0;
    // Waiting for the child also makes sure that the script has finished writing before its output
    // is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(platform::readFile(out), program.string() + "|--show-settings|");
    // A shell would expand the path and run touch in the current folder, so both that folder and
    // the temporary one are checked.
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

}  // namespace
}  // namespace ravo

namespace ravo {
namespace {

// The engine beside the settings window's process: what that process saves
// shows in the next key, and the menu starts it as a program, without a shell.
TEST_F(CompositionRoot, WhatTheSettingsWindowsProcessSavesShowsInTheNextKey) {
    platform::UserDefaults link{EngineLink::domain("com.vessmark.inputmethod.Ravo"), folder / "config"};
    // A stand-in for the program that writes down what it was given.
    const auto program = folder / "settings-stand-in";
    // Writes the arguments to one file, a line for each, then reads a single line from descriptor
    // 3 into another. The two files show both ways in which the program is told what to do.
    platform::atomicWrite(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\nhead -n 1 <&3 > \"$0.request\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    auto s = services();
    s.link = &link;
    s.settingsProgram = program;
    environment = std::make_unique<AppEnvironment>(std::move(s));
    environment->startObserving();
    auto buffer = std::make_shared<platform::TextBuffer>();
    buffer->bundle = "com.example.editor";
    auto controller = environment->makeController();
    controller->activateServer(buffer);
    environment->session().setMode(InputMode::english, true);
    // The window's process: its own objects over the same files.
    platform::UserDefaults windowDefaults{"com.vessmark.inputmethod.Ravo", folder / "config"};
    platform::NotificationCenter windowCenter;
    PreferencesStore window(windowDefaults, {"en"}, windowCenter);
    window.update([](Preferences& p) { p.candidatesPerPage = 9; });
    LearnedStore windowStore(folder / "support" / "Learning" / "learned.sqlite", std::nullopt, clock);
    ASSERT_TRUE(windowStore.addUserWord("bei jing", "北京", InputMode::chinese, std::nullopt));
    // Nothing has told the engine yet: it still has 7 candidates per page and does not know the
    // word. This proves that the key below makes the difference.
    EXPECT_EQ(environment->session().preferences().candidatesPerPage, 7);
    EXPECT_TRUE(environment->store()->lookup("beijing", InputMode::chinese).empty());
    platform::Event e;
    e.keyCode = 0;
    e.characters = "a";
    e.timestamp = 1;
    // Handling a key is when the engine looks for what other processes saved. Both the preferences
    // and the learned words are current once the call returns.
    controller->handleEvent(&e, buffer);
    EXPECT_EQ(environment->session().preferences().candidatesPerPage, 9);
    // The word was saved with the reading "bei jing" and is found under "beijing", so the lookup
    // does not depend on the space.
    EXPECT_EQ(environment->store()->lookup("beijing", InputMode::chinese).size(), 1u);

    // The menu's "Learned Words…": the program is started with the request.
    platform::MenuItem item;
    item.tag = 6;
    environment->inputMenu().perform(item);
    const pid_t child = environment->settingsLauncher()->process();
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The number in the second argument is the descriptor the script reads from, so the two must
    // agree for the request to arrive.
    EXPECT_EQ(platform::readFile(folder / "settings-stand-in.arguments"),
              "--show-settings\n--settings-requests=3\n");
    EXPECT_EQ(platform::readFile(folder / "settings-stand-in.request"), "{\"show\":\"learning\"}\n");
}

// The settings window asks through the link for what only the engine does,
// and reads the engine's Chinese status there.
TEST_F(CompositionRoot, TheEnginePublishesItsStatusAndTakesTheWindowsRequests) {
    platform::UserDefaults link{EngineLink::domain("com.vessmark.inputmethod.Ravo"), folder / "config"};
    auto s = services();
    s.link = &link;
    environment = std::make_unique<AppEnvironment>(std::move(s));
    environment->startObserving();
    // A separate object over the link's domain and folder, as the window's process would have, so
    // the request has to pass through the file.
    platform::UserDefaults windowFile{EngineLink::domain("com.vessmark.inputmethod.Ravo"), folder / "config"};
    EngineLink window(windowFile);
    EXPECT_EQ(window.chineseError(), std::nullopt);
    // A model the window installed: the engine loads its tables again, once.
    const auto before = environment->engines().foreignWords();
    // Asking only leaves a request in the link. The engine acts on it when it next follows other
    // processes, which the test triggers by hand.
    window.requestModelReload(ModelItem::loanwordDictionary);
    environment->followOtherProcesses();
    const auto after = environment->engines().foreignWords();
    EXPECT_NE(after, before);
    // The request is still the same one, so following again must not load the tables a second
    // time; the unchanged result shows that.
    environment->followOtherProcesses();
    EXPECT_EQ(environment->engines().foreignWords(), after);
}

}  // namespace
}  // namespace ravo
