/*
 * Runs the Dictionaries and Advanced panes inside a real settings window and checks what their
 * controls do to preferences, files and the learned-word store, then tests the diagnostics report
 * by itself. A test prepares the store and the sync controller first, because `open` hands them to
 * the model, then finds controls by label and clicks them. Panels and alerts take their answers
 * from queues that have to be filled before the click. Work done on worker threads is waited for
 * with `settle`, while a folder or settings file picked in a panel has changed the preferences
 * when the click returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "core/log.h"
#include "dictionaries/dictionary_sync.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "platform/files.h"
#include "settings/diagnostics.h"
#include "settings/file_drop_view.h"
#include "settings/panes.h"
#include "settings/settings_window.h"
#include "settings/testing/settings_fixture.h"
#include "updates/updater.h"

namespace ravo {
namespace {

using Pane = SettingsWindow::Pane;

// Members are destroyed in reverse order, so the window and model go before the updater, the sync
// controller and the fixture whose addresses they were given.
struct PaneWindowTest : ::testing::Test {
    testing::SettingsFixture f;
    std::unique_ptr<DictionarySync> sync;
    Updater updater;  // this platform's: unavailable
    std::shared_ptr<SettingsModel> model;
    std::unique_ptr<SettingsWindow> window;

    // Call it after `openStore` and after `sync` is set: the environment is filled from them here,
    // and a later store wouldn't reach this model. With `sync` unset the model gets a null
    // controller.
    void open(Pane pane) {
        auto environment = f.environment();
        environment.sync = sync.get();
        environment.updater = &updater;
        environment.shortVersion = "1.4";
        environment.buildVersion = "87";
        environment.thirdPartyNotices = f.folder.path() / "ThirdPartyNotices.txt";
        model = SettingsModel::make(environment);
        window = std::make_unique<SettingsWindow>(model, f.defaults);
        window->show(pane);
    }
    // Throws instead of returning null, so a wrong label fails with its name. The search starts at
    // the window's root, so the label must belong to the tab switcher or the selected pane.
    Control& at(std::string_view label) {
        auto* found = window->root()->find(label);
        if (!found) throw std::runtime_error("no control " + std::string(label));
        return *found;
    }
    bool shown(std::string_view label) { return at(label).isShownIn(*window->root()); }
    // A worker can post to the loop and a turn of the loop can start another worker, so both are
    // drained until a pass runs no turn and finds no worker active.
    void settle() {
        for (;;) {
            f.loop.waitForWorkers();
            if (f.loop.runUntilIdle() == 0 && f.loop.activeWorkers() == 0) return;
        }
    }
    // Queues one choice, used up by the next panel. A panel opened with the queue empty counts as
    // cancelled.
    void answerPanel(std::filesystem::path path) {
        f.dialogs.choices.push_back(std::vector<std::filesystem::path>{std::move(path)});
    }
};

using DictionariesPaneTest = PaneWindowTest;

TEST_F(DictionariesPaneTest, SyncRowsFollowTheFolderAndTheController) {
    auto& store = f.openStore();
    sync = std::make_unique<DictionarySync>(store, f.store, f.defaults, f.loop, 20, "machine");
    // As the composition root does on every change of the settings.
    auto token = f.center.addObserver(std::string(PreferencesStore::didChangeNotification), &f.store,
                                      [&](const platform::Notification&) { sync->preferencesDidChange(); });
    open(Pane::dictionaries);
    EXPECT_EQ(at("Last synced:").children[0]->text, "Never");
    EXPECT_FALSE(shown("Stop Syncing"));
    EXPECT_FALSE(at("Sync learned words").enabled);
    EXPECT_FALSE(at("Sync Now").enabled);
    auto shared = f.folder.path() / "Cloud" / "Ravo Sync";
    std::filesystem::create_directories(shared);
    answerPanel(shared);
    // The scripted panel answers inside `click`, so the folder is in the preferences by the next
    // line.
    at("Choose\xE2\x80\xA6").click();
    ASSERT_EQ(f.dialogs.panels.size(), 1u);
    EXPECT_TRUE(f.dialogs.panels[0].directories);
    EXPECT_FALSE(f.dialogs.panels[0].files);
    EXPECT_EQ(f.store.preferences().syncFolderPath, shared.string());
    EXPECT_EQ(at("Sync folder:").children[2]->text, "Ravo Sync");
    EXPECT_TRUE(shown("Stop Syncing"));
    EXPECT_TRUE(at("Sync Now").enabled);
    at("Sync learned words").toggle();
    EXPECT_TRUE(f.store.preferences().syncLearnedWords);
    EXPECT_FALSE(at("Include learned words").on);  // the export box is the pane's own

    at("Sync Now").click();
    settle();
    ASSERT_TRUE(model->lastSync());
    EXPECT_FALSE(model->syncFailed());
    // 300 seconds on the manual clock make the 5 minutes expected below. The toggle that refreshes
    // the row also turns learned-word syncing off again.
    f.clock.advance(platform::seconds(300));
    at("Sync learned words").toggle();  // any change refreshes the rows
    EXPECT_EQ(at("Last synced:").children[0]->text, "5 minutes ago");

    // A folder that went away: the run fails and the status says so in red.
    std::filesystem::remove_all(shared);
    at("Sync Now").click();
    settle();
    EXPECT_TRUE(model->syncFailed());
    EXPECT_EQ(at("Last synced:").children[0]->text, "Failed");
    EXPECT_EQ(at("Last synced:").children[0]->color, Control::Color::red);

    at("Stop Syncing").click();
    EXPECT_EQ(f.store.preferences().syncFolderPath, std::nullopt);
    EXPECT_EQ(at("Last synced:").children[0]->text, "Never");
    EXPECT_EQ(at("Sync folder:").children[2]->text, "");
}

TEST_F(DictionariesPaneTest, ExportWritesUserWordsAndLearnedOnesWhenTicked) {
    auto& store = f.openStore();
    store.addUserWord("nihao", "你好", InputMode::chinese, std::nullopt);
    store.learn(Commit("学习", "xuexi", {}, true), InputMode::chinese, ChineseScript::simplified);
    open(Pane::dictionaries);
    auto target = f.folder.path() / "export.txt";
    answerPanel(target);
    at("Export\xE2\x80\xA6").click();
    EXPECT_EQ(f.dialogs.panels.back().kind, FilePanel::Kind::save);
    EXPECT_EQ(f.dialogs.panels.back().proposedName, "Ravo Dictionary");
    auto words = RavoDictionaryFile::decode(platform::readFile(target));
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "你好");
    at("Include learned words").toggle();
    answerPanel(target);
    at("Export\xE2\x80\xA6").click();
    // The second export goes to the same path and holds two words, the user word and the learned
    // one. Three would mean it was appended to the first.
    EXPECT_EQ(RavoDictionaryFile::decode(platform::readFile(target)).size(), 2u);
    // A failed write is a warning; nothing else changes.
    answerPanel(f.folder.path() / "missing" / "export.txt");
    // The parent folder `missing` was never created, so the write can't succeed.
    at("Export\xE2\x80\xA6").click();
    EXPECT_EQ(f.dialogs.shown.back().style, Alert::Style::warning);
    // Cancel writes nothing.
    std::filesystem::remove(target);
    // The choice queue is empty, so the panel is cancelled. The earlier export was deleted first,
    // or its leftover would pass for a new one.
    at("Export\xE2\x80\xA6").click();
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DictionariesPaneTest, DroppingOnThePaneOpensTheSheetOnlyOnce) {
    f.openStore();
    open(Pane::dictionaries);
    auto& root = *window->pane(Pane::dictionaries).view();
    EXPECT_EQ(root.kind, Control::Kind::dropTarget);
    EXPECT_FALSE(root.well);
    auto a = testing::writeFileFor(f.folder.path() / "a.txt", "西安,xi'an\n");
    auto b = testing::writeFileFor(f.folder.path() / "b.txt", "你好,nihao\n");
    EXPECT_TRUE(FileDropView::performDrop(root, {a, b}));
    auto sheet = window->sheet();
    ASSERT_TRUE(sheet);
    settle();
    EXPECT_EQ(sheet->find("File:")->text, "a.txt, b.txt");
    // With the sheet attached, a second drop neither replaces it nor changes its files, so the
    // list still names both files from the first drop.
    FileDropView::performDrop(root, {a});
    EXPECT_EQ(window->sheet(), sheet);
    settle();
    EXPECT_EQ(sheet->find("File:")->text, "a.txt, b.txt");
    sheet->find("Import")->click();
    settle();
    EXPECT_EQ(at("Import:").children[1]->text, "Added 2 words.");
}

using AdvancedPaneTest = PaneWindowTest;

TEST_F(AdvancedPaneTest, UpdatesAreOffWithoutAnUpdaterAndTheLinksOpen) {
    open(Pane::advanced);
    EXPECT_FALSE(at("Check for updates automatically").enabled);
    EXPECT_FALSE(at("Check for updates automatically").on);
    EXPECT_FALSE(at("Check Now").enabled);
    EXPECT_EQ(at("Version:").text, "1.4 (87)");
    at("Website:").click();
    at("Source code:").click();
    EXPECT_EQ(at("Website:").title, "vessmark.com");
    EXPECT_EQ(at("Source code:").title, "github.com/vessmark/ravo");
    at("Show").click();  // no acknowledgements file: nothing
    // The path was given to the model before this file existed. The click above found nothing and
    // the next one finds it, so existence is checked at each click.
    testing::writeFileFor(f.folder.path() / "ThirdPartyNotices.txt", "notices\n");
    at("Show").click();
    at("Show in File Manager").click();
    // The fixture only names the folder, so it has to be created by the time it's shown.
    EXPECT_TRUE(std::filesystem::is_directory(f.folder.path() / "Support"));
    EXPECT_EQ(f.workspace.opened,
              (std::vector<std::string>{std::string(AdvancedPane::website), std::string(AdvancedPane::sourceCode),
                                        (f.folder.path() / "ThirdPartyNotices.txt").string(),
                                        "reveal " + (f.folder.path() / "Support").string()}));
}

// The acknowledgements open in the desktop's program for text; when nothing
// opens them, the settings window shows them in a window of its own.
TEST_F(AdvancedPaneTest, AcknowledgementsNothingOpensAreShownInAWindowOfTheirOwn) {
    open(Pane::advanced);
    const auto notices = testing::writeFileFor(f.folder.path() / "ThirdPartyNotices.txt", "mecab-ipadic\nIPA licence\n");
    at("Show").click();
    settle();
    EXPECT_TRUE(f.dialogs.texts.empty());  // opened
    // From here the workspace still records the address but then runs the fallback, which is why
    // `opened` lists the file twice while the text is shown once.
    f.workspace.opens = false;
    at("Show").click();
    settle();
    using Texts = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(f.dialogs.texts, (Texts{{"Acknowledgements", "mecab-ipadic\nIPA licence\n"}}));
    EXPECT_EQ(f.workspace.opened, (std::vector<std::string>{notices.string(), notices.string()}));

    // The desktop's opener, started for real: one that fails (as gio does when no application
    // handles text), one that cannot be started, and one that opens.
    struct Case {
        const char* opener;
        bool shown;
    };
    for (const auto& c : {Case{"false", true}, Case{"/nonexistent/opener", true}, Case{"true", false}}) {
        f.dialogs.texts.clear();
        // Declared before the model and window, which use it through a pointer and are destroyed
        // first.
        DesktopWorkspace desktop({}, c.opener);
        auto environment = f.environment();
        environment.workspace = &desktop;
        environment.thirdPartyNotices = notices;
        auto desktopModel = SettingsModel::make(environment);
        SettingsWindow desktopWindow(desktopModel, f.defaults);
        desktopWindow.show(Pane::advanced);
        desktopWindow.root()->find("Show")->click();
        // The opener's end is waited for on a thread of its own, which then posts to the loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Leaves as soon as the text appears; the 30 seconds only bound a run in which it never
        // does.
        while (c.shown && f.dialogs.texts.empty() && std::chrono::steady_clock::now() < deadline) {
            f.loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!c.shown) {
            // Time for `true` to end; nothing is shown after it.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            f.loop.runUntilIdle();
        }
        EXPECT_EQ(f.dialogs.texts.size(), c.shown ? 1u : 0u) << c.opener;
    }
}

TEST_F(AdvancedPaneTest, ImportedSettingsAskBeforeAnExpiryDeletesWords) {
    auto& store = f.openStore();
    store.learn(Commit("学习", "xuexi", {}, true), InputMode::chinese, ChineseScript::simplified);
    // The word is now 40 days old: past an expiry of 30 days, well inside 180 or 365. The
    // questions asked below turn on this age.
    f.clock.advance(platform::seconds(40 * 86400.0));
    open(Pane::advanced);
    auto file = [&](const std::string& name, const std::string& json) {
        return testing::writeFileFor(f.folder.path() / name, json);
    };
    // Expiry unchanged in effect: applied whole, no question.
    answerPanel(file("same.json", R"({"candidatesPerPage": 9, "learnedWordExpiryDays": 365})"));
    at("Settings file:").children[0]->click();
    EXPECT_EQ(f.dialogs.panels.back().allowedTypes, (std::vector<std::string>{"json"}));
    EXPECT_EQ(f.store.preferences().candidatesPerPage, 9);
    EXPECT_EQ(f.store.preferences().learnedWordExpiryDays, 365);
    EXPECT_TRUE(f.dialogs.shown.empty());
    // Words would expire: the rest at once, the expiry only when confirmed.
    f.dialogs.answers = {1};
    // The queued answer 1 declines. Page size 6 is taken all the same, while the expiry stays at
    // 365 until the same file is imported again and answered with 0.
    answerPanel(file("short.json", R"({"candidatesPerPage": 6, "learnedWordExpiryDays": 30})"));
    at("Settings file:").children[0]->click();
    EXPECT_EQ(f.dialogs.lastMessage(), "Delete learned words not used in the last 30 days?");
    EXPECT_EQ(f.store.preferences().candidatesPerPage, 6);
    EXPECT_EQ(f.store.preferences().learnedWordExpiryDays, 365);
    f.dialogs.answers = {0};
    answerPanel(f.folder.path() / "short.json");
    at("Settings file:").children[0]->click();
    EXPECT_EQ(f.store.preferences().learnedWordExpiryDays, 30);
    // Not JSON, or not there: the fixed sentence, nothing changed.
    for (auto bad : {file("bad.json", "not json"), f.folder.path() / "none.json"}) {
        auto before = f.store.preferences();
        answerPanel(bad);
        at("Settings file:").children[0]->click();
        EXPECT_EQ(f.dialogs.lastMessage(), "The settings file could not be read.");
        EXPECT_EQ(f.store.preferences(), before);
    }
    // Export and reset.
    answerPanel(f.folder.path() / "out.json");
    at("Settings file:").children[1]->click();
    EXPECT_EQ(f.dialogs.panels.back().proposedName, "Ravo Settings");
    EXPECT_EQ(Preferences::decode(platform::readFile(f.folder.path() / "out.json")), f.store.preferences());
    f.dialogs.answers = {1};
    at("Reset\xE2\x80\xA6").click();
    EXPECT_EQ(f.dialogs.lastMessage(), "Reset all settings to their defaults?");
    EXPECT_EQ(f.store.preferences().candidatesPerPage, 6);
    f.dialogs.answers = {0};
    at("Reset\xE2\x80\xA6").click();  // 180 days keeps the word: no question
    // Defaults are built from the preferred languages, so the expected value uses the same list as
    // the fixture's store. One answer was queued, for the reset question itself.
    EXPECT_EQ(f.store.preferences(), Preferences(std::vector<std::string>{"en-US"}));
}

// Any path may be chosen: a pipe (another program writing settings once it is
// opened) would block the main thread, a huge file fill memory.
TEST_F(AdvancedPaneTest, ImportingAPipeOrAHugeFileWarnsAndChangesNothing) {
    open(Pane::advanced);
    const auto pipe = f.folder.path() / "pipe.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The reader may close the pipe before the writer is done.
    ::signal(SIGPIPE, SIG_IGN);
    std::atomic<bool> done{false};
    // A nonblocking open for writing fails on a pipe until someone opens it for reading, so the
    // thread retries until the import does, or until `done` tells it to stop.
    std::thread writer([&] {
        while (!done) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::yield();
                continue;
            }
            const std::string json = R"({"candidatesPerPage": 7})";
            (void)::write(fd, json.data(), json.size());
            ::close(fd);
            return;
        }
    });
    // Settings, then white space past what any settings file holds.
    const auto huge =
        testing::writeFileFor(f.folder.path() / "huge.json", R"({"candidatesPerPage": 8})" + std::string(5 << 20, ' '));
    // Both sources carry valid JSON that would change the page size, to 7 or 8, so unchanged
    // preferences show that the source was refused, not that its settings were bad. The padding is
    // `5 << 20`, or 5,242,880, spaces.
    for (const auto& chosen : {pipe, huge}) {
        const auto before = f.store.preferences();
        answerPanel(chosen);
        at("Settings file:").children[0]->click();
        // The checks up to `join` are EXPECT, which goes on after a failure: returning with the
        // thread still joinable would end the whole process.
        EXPECT_EQ(f.dialogs.lastMessage(), "The settings file could not be read.") << chosen;
        EXPECT_EQ(f.store.preferences(), before) << chosen;
    }
    // Set before `join`: if the pipe was never opened for reading, the writer would otherwise
    // retry forever and `join` would never return.
    done = true;
    writer.join();
}

TEST_F(AdvancedPaneTest, DiagnosticsAreSavedWithThisSystemAndTheLog) {
    open(Pane::advanced);
    Log::app().notice("Diagnostics test line %{public}s", "visible");
    answerPanel(f.folder.path() / "report.txt");
    at("Diagnostics:").click();
    settle();
    EXPECT_EQ(f.dialogs.panels.back().proposedName, "Ravo Diagnostics");
    auto report = platform::readFile(f.folder.path() / "report.txt");
    auto system = Diagnostics::System::current();
    EXPECT_TRUE(report.starts_with("Ravo 1.4 (87)\n" + system.prettyName + ", Linux " + system.kernelRelease + "\n\n{"))
        << report.substr(0, 200);
    EXPECT_NE(report.find("[app] Diagnostics test line visible\n"), std::string::npos);
    EXPECT_NE(system.prettyName, "");
    EXPECT_NE(system.kernelRelease, "");
}

TEST(DiagnosticsTest, TheReportKeepsTheNewestLinesOfThisSubsystemInOrder) {
    using namespace std::chrono;
    std::vector<platform::LogEntry> entries;
    const auto start = sys_days(year(2025) / 3 / 1) + hours(8);
    for (int i = 0; i < 7000; ++i)
        entries.push_back({start + seconds(i), "com.vessmark.inputmethod.Ravo", "sync", platform::LogLevel::info,
                           "line " + std::to_string(i)});
    entries.push_back({start, "other.subsystem", "sync", platform::LogLevel::info, "not ours"});
    entries.push_back({start + seconds(7000), "com.vessmark.inputmethod.Ravo", "app", platform::LogLevel::error,
                       "two\nlines"});
    Diagnostics::System system{"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"};
    // The byte FF can't occur in UTF-8, so the report carries the three bytes of the replacement
    // character U+FFFD in its place.
    auto text = Diagnostics::report("{\n  \"a\": \"\xFF\"\n}", {"1.0", "5"}, system, entries,
                                    "com.vessmark.inputmethod.Ravo");
    EXPECT_TRUE(text.starts_with("Ravo 1.0 (5)\nDebian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64\n\n{\n  \"a\": "
                                 "\"\xEF\xBF\xBD\"\n}\n\n2025-03-01T08:33:21Z [sync] line 2001\n"))
        << text.substr(0, 300);
    EXPECT_TRUE(text.ends_with("[sync] line 6999\n2025-03-01T09:56:40Z [app] two\nlines\n"));
    EXPECT_EQ(text.find("not ours"), std::string::npos);
    EXPECT_EQ(text.find("line 2000\n"), std::string::npos);  // 7001 lines: the newest 5000
    // Empty version fields print as 0, and with no entries the report ends after the JSON and an
    // empty line.
    EXPECT_EQ(Diagnostics::report("{}", {}, system, {}, "x"),
              "Ravo 0 (0)\nDebian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64\n\n{}\n\n");

    struct Case {
        std::string osRelease;
        std::optional<std::string> name;
    } cases[] = {{"NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
                 {"PRETTY_NAME='Plain'\n", "Plain"},
                 {"PRETTY_NAME=Bare words\n", "Bare words"},
                 {"PRETTY_NAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
                 {"NAME=x\n", std::nullopt}};
    // Double, single and no quotes are accepted around the value, and backslash escapes are
    // undone. Without a `PRETTY_NAME` line there is no name, even when `NAME` is present.
    for (const auto& c : cases) EXPECT_EQ(Diagnostics::prettyName(c.osRelease), c.name) << c.osRelease;
}

}  // namespace
}  // namespace ravo
