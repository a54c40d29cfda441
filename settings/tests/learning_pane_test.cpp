/*
 * Runs the learning pane inside a settings window and checks its word table, search, sorting, bulk
 * deletions, expiry choice and list of applications that are never learned from. Words come from
 * f.storeWords or from a store opened with f.openStore(), in both cases prepared before open()
 * builds the model and the window. Changes to the opened store show in the table after settle()
 * has run the loop, while preferences are read back directly from f.store. Actions that need
 * confirming take their answers from f.dialogs.answers, so a test queues the answer before it
 * clicks.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/panes.h"
#include "settings/settings_window.h"
#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

using Kind = LearnedWord::Kind;

// Nothing is built until a test calls open(), which leaves room to add words or preferences first.
// Until then pane and table are null and at() has no window to search.
struct LearningPaneTest : ::testing::Test {
    testing::SettingsFixture f;
    std::shared_ptr<SettingsModel> model;
    std::unique_ptr<SettingsWindow> window;
    LearningPane* pane = nullptr;
    Control* table = nullptr;

    // The pane inside a settings window, so that its sheets and alerts attach.
    void open() {
        model = f.makeModel();
        window = std::make_unique<SettingsWindow>(model, f.defaults);
        window->show(SettingsWindow::Pane::learning);
        pane = &static_cast<LearningPane&>(window->pane(SettingsWindow::Pane::learning));
        // Both raw pointers lead into the window, so they last only as long as it does and must be
        // taken again when another window replaces it.
        table = pane->wordsEditor.table.get();
    }
    // Throws when the label is missing, so the failure names the control and no caller has to
    // check for null.
    Control& at(std::string_view label) {
        auto* found = window->root()->find(label);
        if (!found) throw std::runtime_error("no control " + std::string(label));
        return *found;
    }
    // The last use is given in days after Date{0}, so a larger number means more recent: 9 becomes
    // 777600 seconds.
    LearnedWord word(std::int64_t id, InputMode mode, std::string reading, std::string text, double lastUsedDays,
                     std::int64_t count = 1, bool pinned = false) {
        return LearnedWord::make(id, mode, std::move(reading), std::move(text), Kind::learned, count, pinned,
                                 Date{0}, Date{lastUsedDays * 86400});
    }
    // Reads the rows as the pane presents them, after search and sorting, so one comparison checks
    // both which words are there and their order.
    std::vector<std::string> shown() {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < pane->wordCount(); ++i) texts.push_back(pane->word(i).shown);
        return texts;
    }
    void search(std::string query) { pane->search->commitText(std::move(query)); }
    // Store changes reach the pane through the model's coalesced reload.
    void settle() { f.loop.runUntilIdle(); }
};

TEST_F(LearningPaneTest, SearchFindsShownTextOrReadingAnyCaseAndZhuyin) {
    // The last uses of 9, 8, 7 and 6 days put the words in this same order under the default sort.
    f.storeWords = {word(1, InputMode::english, "hello", "Hello", 9), word(2, InputMode::chinese, "zhong1guo2", "中国", 8),
                    word(3, InputMode::japanese, "にほん", "日本", 7), word(4, InputMode::english, "world", "World", 6)};
    open();
    EXPECT_EQ(shown(), (std::vector<std::string>{"Hello", "中国", "日本", "World"}));  // most recent first
    // The reading is stored as pinyin with tone numbers but displayed as zhuyin: the first tone
    // gets no mark, the second gets ˊ.
    EXPECT_EQ(cellSummary(*table->cellAt(1, 1)), "ㄓㄨㄥ ㄍㄨㄛˊ");
    // A query may match anywhere in the text or the reading: "O" finds 中国 through zhong1guo2, and
    // "ほ" sits in the middle of にほん. Blanks around a query are dropped, so one made only of blanks
    // shows the whole list. Zhuyin matches without its final tone mark.
    struct Case {
        std::string query;
        std::vector<std::string> words;
    } cases[] = {
        {"HEL", {"Hello"}},     {"  \t", {"Hello", "中国", "日本", "World"}}, {"ㄓㄨㄥ ㄍㄨㄛ", {"中国"}},
        {"zhong1", {"中国"}},   {"ほ", {"日本"}},  {"O", {"Hello", "中国", "World"}}, {"nothing", {}},
        {" world ", {"World"}},
    };
    for (const auto& c : cases) {
        search(c.query);
        EXPECT_EQ(shown(), c.words) << c.query;
    }
}

TEST_F(LearningPaneTest, SortingByAColumnIsStableAndFlipsOnTheSecondClick) {
    // The values are chosen to tie: two words share the reading "a", two have a count of 3, two
    // are chinese and two are pinned. The last uses of 5, 4, 3 and 2 days give the list's own
    // order, word10, word2, Word2, alpha.
    f.storeWords = {word(1, InputMode::japanese, "b", "word10", 5, 3, true), word(2, InputMode::chinese, "a", "word2", 4, 1),
                    word(3, InputMode::english, "c", "Word2", 3, 3), word(4, InputMode::chinese, "a", "alpha", 2, 2, true)};
    open();
    // Column 4 is the last use, and the table opens with the most recent on top.
    EXPECT_EQ(table->sortColumn, 4);
    EXPECT_FALSE(table->sortAscending);
    struct Case {
        int column;
        std::vector<std::string> words;
    } cases[] = {
        {0, {"alpha", "word2", "Word2", "word10"}},  // digits by value, case only between equals
        {2, {"word2", "alpha", "Word2", "word10"}},  // chinese, english, japanese
        {5, {"word2", "Word2", "word10", "alpha"}},  // unpinned first, ties in the list's order
        {3, {"word2", "alpha", "word10", "Word2"}},
        {1, {"word2", "alpha", "word10", "Word2"}},
        {4, {"alpha", "Word2", "word2", "word10"}},  // last used, ascending
    };
    for (const auto& c : cases) {
        // Each column differs from the one sorted before it, so every call here is a first click
        // and sorts ascending. Ties fall back to the list's order and not to the previous sort:
        // column 2 puts word2 before alpha although column 0 had just shown them the other way
        // round.
        table->sortBy(c.column);
        ASSERT_TRUE(table->sortAscending);
        EXPECT_EQ(shown(), c.words) << c.column;
    }
    // Column 4 was the last one sorted in the loop, so this is its second click and turns the
    // order round.
    table->sortBy(4);
    EXPECT_FALSE(table->sortAscending);
    EXPECT_EQ(shown(), (std::vector<std::string>{"word10", "word2", "Word2", "alpha"}));
    // Keys kept from an earlier list follow a word whose text or reading changed.
    table->sortBy(0);
    // The table is sorted by text at this point, so the renamed word must move from the first row
    // to the last. The new reading does not affect this order and is used by the zhuyin search
    // further down.
    f.storeWords[3].shown = "zulu";
    f.storeWords[1].reading = "zhong1";
    f.storeWords.push_back(word(5, InputMode::english, "d", "word3", 1));
    // The vector was edited directly, so the model has to be told to read it again. The new word3
    // lands between Word2 and word10 because digits compare by value.
    model->reloadWords();
    EXPECT_EQ(shown(), (std::vector<std::string>{"word2", "Word2", "word3", "word10", "zulu"}));
    // Index 2 holds Word2, whose removal must leave the other rows in their sorted order.
    f.storeWords.erase(f.storeWords.begin() + 2);
    model->reloadWords();
    EXPECT_EQ(shown(), (std::vector<std::string>{"word2", "word3", "word10", "zulu"}));
    f.storeWords.pop_back();
    // Matches through the edited reading zhong1, so the search must not use what it knew of the
    // old reading "a".
    search("ㄓㄨㄥ");
    EXPECT_EQ(shown(), (std::vector<std::string>{"word2"}));
    search("");
    EXPECT_TRUE(LearningPane::precedes(f.storeWords[1], f.storeWords[0], "text"));
    EXPECT_FALSE(LearningPane::precedes(f.storeWords[1], f.storeWords[3], "reading"));
}

TEST_F(LearningPaneTest, WordOperationsGoToTheStoreAndTheSelectionFollowsTheWords) {
    auto& store = f.openStore();
    store.addUserWord("nihao", "你好", InputMode::chinese, ChineseScript::simplified);
    // The steps of ten seconds give the three words different times, which fixes their order in
    // the table as newest first.
    f.clock.advance(platform::seconds(10));
    store.addUserWord("にほん", "日本", InputMode::japanese, std::nullopt);
    f.clock.advance(platform::seconds(10));
    store.addUserWord("hello", "hello", InputMode::english, std::nullopt);
    open();
    ASSERT_EQ(shown(), (std::vector<std::string>{"hello", "日本", "你好"}));
    EXPECT_FALSE(pane->wordsEditor.removeEnabled());
    table->selectRows({0, 2});
    EXPECT_TRUE(pane->wordsEditor.removeEnabled());
    // Pinning through the cell; the reload keeps the selected words selected.
    table->cellAt(1, 5)->toggle();
    settle();
    // Row 1 is 日本, which is not among the selected rows 0 and 2, so pinning it must leave the
    // selection alone.
    EXPECT_TRUE(pane->word(1).pinned);
    table->sortBy(5);
    EXPECT_EQ(shown(), (std::vector<std::string>{"hello", "你好", "日本"}));
    // The selection belongs to the words and not to the row numbers: hello and 你好 were in rows 0
    // and 2 and are now in rows 0 and 1, since sorting by the pin moves 日本 last.
    EXPECT_EQ(table->selection, (std::vector<int>{0, 1}));
    // Segment 1 is the remove button, and it takes out both selected words without a dialog.
    pane->wordsEditor.buttons->choose(1);
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string>{"日本"}));
    EXPECT_TRUE(table->selection.empty());
    EXPECT_FALSE(pane->wordsEditor.removeEnabled());
    // Each removed word leaves a deletion record in the store.
    EXPECT_EQ(store.allDeletions().size(), 2u);
    EXPECT_EQ(cellSummary(*table->cellAt(0, 2)), "Japanese");
    EXPECT_EQ(cellSummary(*table->cellAt(0, 3)), "0");  // added, never typed
    // 日本 was added after the first step of ten seconds, and the clock has advanced by one more
    // since.
    EXPECT_EQ(cellSummary(*table->cellAt(0, 4)), "10 seconds ago");

    // The two bulk actions run only when confirmed.
    f.dialogs.answers = {1};
    at("Delete All\xE2\x80\xA6").click();
    EXPECT_EQ(f.dialogs.lastMessage(), "Delete all learned and added words, and learned phrases?");
    settle();
    EXPECT_EQ(pane->wordCount(), 1u);
    f.dialogs.answers = {0};
    at("Delete All\xE2\x80\xA6").click();
    settle();
    // The remaining word was pinned and added by hand, and neither keeps it from being deleted.
    EXPECT_EQ(pane->wordCount(), 0u);

    store.learn(Commit("学习", "xuexi", {}, true), InputMode::chinese, ChineseScript::simplified);
    // Two hours lie between the two words, so the last hour covers 东西 and leaves 学习 out.
    f.clock.advance(platform::seconds(7200));
    store.learn(Commit("东西", "dongxi", {}, true), InputMode::chinese, ChineseScript::simplified);
    settle();
    ASSERT_EQ(pane->wordCount(), 2u);
    f.dialogs.answers = {0};
    at("Forget Last Hour\xE2\x80\xA6").click();
    EXPECT_EQ(f.dialogs.lastMessage(), "Forget what was learned in the last hour?");
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string>{"学习"}));
}

TEST_F(LearningPaneTest, ExpiryAsksOnlyWhenWordsWouldGo) {
    auto& store = f.openStore();
    store.learn(Commit("学习", "xuexi", {}, true), InputMode::chinese, ChineseScript::simplified);
    // An age of 40 days lies between the 30 and 365 days chosen below, so only the shorter limit
    // has a word to delete.
    f.clock.advance(platform::seconds(40 * 86400.0));
    open();
    auto& expiry = at("Forget unused words:");
    EXPECT_EQ(expiry.selectedTitle(), "After 180 Days");
    expiry.choose(3);  // a year: nothing that old
    EXPECT_TRUE(f.dialogs.shown.empty());
    EXPECT_EQ(f.store.preferences().learnedWordExpiryDays, 365);
    f.dialogs.answers = {1};
    expiry.choose(0);  // 30 days would delete the word: asked, cancelled
    EXPECT_EQ(f.dialogs.lastMessage(), "Delete learned words not used in the last 30 days?");
    EXPECT_EQ(f.dialogs.shown.back().buttons, (std::vector<std::string>{"Delete", "Cancel"}));
    EXPECT_TRUE(f.dialogs.shown.back().asSheet);
    // Cancelling must undo the choice in both places: the stored number stays at 365 and the menu
    // goes back to its former title.
    EXPECT_EQ(f.store.preferences().learnedWordExpiryDays, 365);
    EXPECT_EQ(expiry.selectedTitle(), "After a Year");
    f.dialogs.answers = {0};
    expiry.choose(0);
    EXPECT_EQ(f.store.preferences().learnedWordExpiryDays, 30);
    // The last entry stores 0, which deletes nothing and so must not ask. The count of two dialogs
    // comes from choosing 30 days twice.
    expiry.choose(4);
    EXPECT_EQ(f.store.preferences().learnedWordExpiryDays, 0);
    EXPECT_EQ(f.dialogs.shown.size(), 2u);
    // "Learn phrases" follows "Learn from typing".
    at("Learn from typing").toggle();
    EXPECT_FALSE(at("Learn phrases").enabled);
}

// No store is opened and no words are given, so what works on words is disabled. The list of
// applications and the expiry live in the preferences and can still be changed.
TEST_F(LearningPaneTest, WithoutAStoreTheWordControlsAreOffAndTheSettingsStayUsable) {
    open();
    EXPECT_FALSE(table->enabled);
    EXPECT_FALSE(pane->search->enabled);
    EXPECT_FALSE(pane->wordsEditor.buttons->enabled);
    EXPECT_FALSE(at("Forget Last Hour\xE2\x80\xA6").enabled);
    EXPECT_FALSE(at("Delete All\xE2\x80\xA6").enabled);
    EXPECT_TRUE(pane->appsEditor.buttons->enabled);
    // Choosing 30 days saves at once here, as there are no words whose loss would need confirming.
    at("Forget unused words:").choose(0);
    EXPECT_EQ(f.store.preferences().learnedWordExpiryDays, 30);
    EXPECT_TRUE(f.dialogs.shown.empty());
}

TEST_F(LearningPaneTest, NeverLearnAppsAddOnceAndRemoveKeepingTheOrder) {
    f.store.update([](Preferences& p) { p.noLearnApps = {"one", "two", "three"}; });
    open();
    auto& apps = *pane->appsEditor.table;
    EXPECT_EQ(apps.accessibleName, "Never learn in");
    EXPECT_EQ(apps.rowCount, 3);
    EXPECT_FALSE(pane->appsEditor.removeEnabled());
    // "two" is already listed and "four" comes twice, so only "four" and "five" are added, at the
    // end and in the order given.
    pane->addNeverLearnApps({"two", "four", "four", "five"});
    EXPECT_EQ(f.store.preferences().noLearnApps, (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_EQ(apps.rowCount, 5);
    // Rows 0 and 2 are "one" and "three"; both go in a single removal and the rest keep their
    // order.
    apps.selectRows({0, 2});
    EXPECT_TRUE(pane->appsEditor.removeEnabled());
    pane->appsEditor.buttons->choose(1);
    EXPECT_EQ(f.store.preferences().noLearnApps, (std::vector<std::string>{"two", "four", "five"}));
    EXPECT_EQ(cellSummary(*apps.cellAt(0, 0)), "two");
}

// The desktop's data folders for one test: the user's and one system folder.
struct DataFolders {
    // Copies the present values before overwriting them. A variable that is not set is not
    // recorded, which is how the destructor knows to leave it unset.
    DataFolders(const std::filesystem::path& user, const std::filesystem::path& system) {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS"})
            if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
        ::setenv("XDG_DATA_HOME", user.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", system.c_str(), 1);
    }
    // Clears both variables first and then restores the saved ones, so that one which was unset
    // before the test does not keep the test's folder.
    ~DataFolders() {
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_DATA_DIRS");
        for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> saved;
};

// "Never learn in" takes applications from the user's entries as well as the
// system's, and any program named by hand, by the identifier it runs under.
TEST_F(LearningPaneTest, NeverLearnTakesTheUsersEntriesAndAnyProgramByName) {
    // Three entries cover the ways a program is named: a command behind env and a variable
    // assignment, a quoted command with a separate window class, and a file without the [Desktop
    // Entry] group, which does not count as an entry.
    const auto user = f.folder / "home-data", system = f.folder / "system-data";
    testing::writeFileFor(user / "applications/my-editor.desktop",
                          "[Desktop Entry]\nType=Application\nName=My Editor\nExec=env LANG=C /opt/bin/myedit %F\n");
    testing::writeFileFor(system / "applications/org.example.Term.desktop",
                          "[Desktop Entry]\nName=Example Terminal\nExec=\"exterm-launch\" --new\nStartupWMClass=ExTerm\n");
    testing::writeFileFor(system / "applications/broken.desktop", "Name=No group\nExec=broken\n");
    // Has to be in place before the pane and the workspace look up the data folders, and stays
    // until the end of the test.
    DataFolders folders(user, system);

    // The chooser starts in the system's folder and offers the user's and the other data folders'.
    f.store.update([](Preferences& p) { p.noLearnApps.clear(); });
    open();
    f.dialogs.choices.push_back(std::vector<std::filesystem::path>{user / "applications/my-editor.desktop"});
    pane->chooseNeverLearnApps();
    ASSERT_EQ(f.dialogs.panels.size(), 1u);
    EXPECT_EQ(f.dialogs.panels[0].directory, std::filesystem::path("/usr/share/applications"));
    EXPECT_EQ(f.dialogs.panels[0].shortcuts, (std::vector<std::filesystem::path>{user / "applications", system / "applications"}));
    // The identifier is the entry's file name without .desktop, not its Name.
    EXPECT_EQ(f.store.preferences().noLearnApps, std::vector<std::string>{"my-editor"});

    // By name, through the desktop's own entries.
    DesktopWorkspace desktop;
    // Builds a second model whose workspace is the desktop's, so that typed names are looked up in
    // the entries written above.
    auto environment = f.environment();
    environment.workspace = &desktop;
    model = SettingsModel::make(environment);
    window = std::make_unique<SettingsWindow>(model, f.defaults);
    window->show(SettingsWindow::Pane::learning);
    // Assigning the new window destroyed the old one, so the pane has to be fetched again.
    pane = &static_cast<LearningPane&>(window->pane(SettingsWindow::Pane::learning));
    f.store.update([](Preferences& p) { p.noLearnApps.clear(); });
    settle();
    struct Case {
        std::string typed;
        std::optional<std::string> added;  // none: Add Program stays off
    };
    const Case cases[] = {
        {"myedit", "my-editor"},               // the command an entry starts
        {"exterm", "org.example.Term"},        // its window class, in any case
        {"exterm-launch", "org.example.Term"},  // a quoted command
        {"/usr/bin/xterm", "xterm"},           // a path: its program, which has no entry
        {"  foot ", "foot"},
        {"my-editor", "my-editor"},            // the entry's own identifier: already there
        {"broken", "broken"},                  // no application entry names it
        {"", std::nullopt},
        {"a\tb", std::nullopt},
        {"/usr/bin/", std::nullopt},
    };
    // Grows from case to case because the preferences are not cleared in between. At the end it
    // holds my-editor, org.example.Term, xterm, foot and broken.
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        pane->programField->commitText(c.typed);
        EXPECT_EQ(pane->addProgramButton->enabled, c.added.has_value()) << c.typed;
        // Clicked even when the button is disabled, so the cases without a result also prove that
        // such a click adds nothing.
        pane->addProgramButton->click();
        // Several names lead to the same identifier, as exterm and exterm-launch do, and the
        // second must not add it again.
        if (c.added && std::find(expected.begin(), expected.end(), *c.added) == expected.end())
            expected.push_back(*c.added);
        EXPECT_EQ(f.store.preferences().noLearnApps, expected) << c.typed;
        if (c.added) EXPECT_FALSE(pane->addProgramButton->enabled) << c.typed;  // the field is emptied
    }
    // The list shows an entry's name and a bare program as itself.
    EXPECT_EQ(cellSummary(*pane->appsEditor.table->cellAt(0, 0)), "My Editor");
    // Row 2 is the third identifier added, after my-editor and org.example.Term; no entry exists
    // for it, so there is no other name to show.
    EXPECT_EQ(cellSummary(*pane->appsEditor.table->cellAt(2, 0)), "xterm");
}

}  // namespace
}  // namespace ravo
