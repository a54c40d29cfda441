/*
 * Drives the table of per-application rules through its controls and checks the preferences behind
 * it. Edits travel from a cell or button to the preferences store, and a change in which rules
 * exist brings the rows back in line. Adding or removing several rules reloads the table once,
 * while editing a cell doesn't reload it. Cells are held past their rule's removal and even past
 * the pane's end, to check that a late choice writes nothing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "settings/panes.h"
#include "settings/settings_window.h"
#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

struct AppsPaneTest : ::testing::Test {
    testing::SettingsFixture f;
    std::shared_ptr<SettingsModel> model;
    std::shared_ptr<AppsPane> pane;
    Control* table = nullptr;

    // `view()` runs before the table is taken from the editor. `table` is a plain pointer that
    // doesn't keep the pane's table alive, so a test that drops the pane has to fetch its cells
    // first.
    void open() {
        model = f.makeModel();
        pane = std::make_shared<AppsPane>(model);
        pane->inWindow = true;
        pane->view();
        table = pane->editor.table.get();
    }
    Preferences stored() { return f.store.preferences(); }
    std::string cellText(int row, int column) { return cellSummary(*table->cellAt(row, column)); }
};

TEST_F(AppsPaneTest, RowsAreSortedByDisplayNameAndNewRulesAreEmpty) {
    f.workspace.names = {{"org.gnome.Terminal", "Terminal"}, {"firefox-esr", "Firefox ESR"}, {"app10", "Editor 10"},
                         {"app2", "Editor 2"}};
    open();
    auto& root = *pane->view();
    EXPECT_EQ(root.find("App rules")->kind, Control::Kind::table);
    EXPECT_EQ(table->options, (std::vector<std::string>{"App", "Mode", "Chinese Characters", "Esc to English"}));
    EXPECT_FALSE(pane->editor.removeEnabled());
    // One commit per new application; an existing rule stays as it was.
    f.store.update([](Preferences& p) { p.appRules["app2"] = AppRule{InputMode::japanese, true, std::nullopt}; });
    int commits = 0;
    auto token = f.center.addObserver(std::string(PreferencesStore::didChangeNotification), &f.store,
                                      [&](const platform::Notification&) { ++commits; });
    int reloads = pane->reloads();
    pane->addApps({"org.gnome.Terminal", "app10", "app2", "not.installed", "firefox-esr"});
    // Five identifiers are passed but `app2` already has a rule, so four are written. The four
    // commits still lead to a single reload.
    EXPECT_EQ(commits, 4);
    EXPECT_EQ(pane->reloads(), reloads + 1);
    // Digits compare as numbers, so Editor 2 precedes Editor 10, and case is ignored: byte order
    // would put Terminal ahead of `not.installed`, which has no display name and sorts by its
    // identifier.
    EXPECT_EQ(pane->apps(),
              (std::vector<std::string>{"app2", "app10", "firefox-esr", "not.installed", "org.gnome.Terminal"}));
    EXPECT_EQ(stored().appRules.at("app2"), (AppRule{InputMode::japanese, true, std::nullopt}));
    // A terminal stores an explicit empty rule, which then wins over the built-in one.
    EXPECT_EQ(stored().appRules.at("org.gnome.Terminal"), AppRule{});
    EXPECT_EQ(stored().rule("org.gnome.Terminal"), AppRule{});
    EXPECT_EQ(table->rowCount, 5);
    EXPECT_EQ(cellText(0, 0), "Editor 2");
    EXPECT_EQ(cellText(3, 0), "not.installed");
    EXPECT_EQ(cellText(4, 1), "{Automatic}");
    EXPECT_EQ(cellText(4, 2), "{Default}");
    EXPECT_EQ(cellText(4, 3), "[ ]");
    EXPECT_EQ(cellText(0, 1), "{Japanese}");
    EXPECT_EQ(table->cellAt(0, 3)->accessibleName, "Esc to English");
}

TEST_F(AppsPaneTest, CellsEditTheirRuleWithoutReloadingAndNeverRecreateARemovedOne) {
    open();
    pane->addApps({"a", "b"});
    int reloads = pane->reloads();
    auto mode = table->cellAt(1, 1);
    mode->choose(3);
    EXPECT_EQ(stored().appRules.at("b").defaultMode, InputMode::english);
    table->cellAt(1, 2)->choose(3);  // Traditional (Taiwan)
    EXPECT_EQ(stored().appRules.at("b").chineseScript, ChineseScript::traditionalTaiwan);
    table->cellAt(0, 3)->toggle();
    EXPECT_TRUE(stored().appRules.at("a").escapeSwitchesToEnglish);
    EXPECT_EQ(pane->reloads(), reloads);
    EXPECT_EQ(mode->selectedTitle(), "English");
    // Row 1 shows `b`. Its cell is kept while the rule is erased directly in the store, and its
    // later choice must not insert `b` again.
    auto stale = table->cellAt(1, 1);
    f.store.update([](Preferences& p) { p.appRules.erase("b"); });
    EXPECT_EQ(pane->apps(), (std::vector<std::string>{"a"}));
    stale->choose(2);
    EXPECT_FALSE(stored().appRules.contains("b"));
    // A cell outlives its pane harmlessly.
    auto orphan = table->cellAt(0, 1);
    pane.reset();
    orphan->choose(2);
    EXPECT_EQ(stored().appRules.at("a").defaultMode, std::nullopt);
}

// Removing several rows must remove the rules those rows showed, though the
// table reloads when the rules change.
TEST_F(AppsPaneTest, RemovingThreeSelectedRowsRemovesExactlyThoseThree) {
    open();
    pane->addApps({"a", "b", "c", "d", "e", "f"});
    int reloads = pane->reloads();
    // Rows 0, 2 and 4 show `a`, `c` and `e`, given here out of order. Removing by row number one
    // at a time would go wrong after a reload: with `a` gone, row 2 shows `d`.
    table->selectRows({4, 0, 2});
    EXPECT_TRUE(pane->editor.removeEnabled());
    pane->editor.buttons->choose(1);
    std::vector<std::string> left;
    for (const auto& [identifier, rule] : stored().appRules) left.push_back(identifier);
    EXPECT_EQ(left, (std::vector<std::string>{"b", "d", "f"}));
    EXPECT_EQ(pane->apps(), left);
    EXPECT_EQ(pane->reloads(), reloads + 1);
    EXPECT_TRUE(table->selection.empty());
    EXPECT_FALSE(pane->editor.removeEnabled());
    // The Delete key removes too, and only while the remove button could.
    table->selectRows({1});
    EXPECT_TRUE(table->pressDelete());
    EXPECT_EQ(pane->apps(), (std::vector<std::string>{"b", "f"}));
    // Set directly, like a selection left over from a longer table. The key press is still taken,
    // but row 7 of a two-row table maps to no rule.
    table->selection = {7};  // a row the table no longer has
    EXPECT_TRUE(table->pressDelete());
    EXPECT_EQ(pane->apps().size(), 2u);
}

TEST_F(AppsPaneTest, AddingThroughThePanelTakesOnlyApplicationEntries) {
    auto entries = f.folder.path() / "applications";
    std::filesystem::create_directories(entries);
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(entries / name) << text;
        return entries / name;
    };
    auto editor = write("org.example.Editor.desktop", "[Desktop Entry]\nName=Editor\nType=Application\n");
    auto notEntry = write("notes.desktop", "just text\n");
    auto other = write("picture.png", "[Desktop Entry]\n");
    open();
    // Only the first path counts: `notes.desktop` has no `[Desktop Entry]` group, `picture.png`
    // has the group but the wrong extension, and `gone.desktop` doesn't exist. The rule's
    // identifier is the file name without its extension.
    f.dialogs.choices.push_back(std::vector<std::filesystem::path>{editor, notEntry, other, entries / "gone.desktop"});
    pane->editor.buttons->choose(0);
    ASSERT_EQ(f.dialogs.panels.size(), 1u);
    EXPECT_EQ(f.dialogs.panels[0].allowedTypes, (std::vector<std::string>{"desktop"}));
    EXPECT_TRUE(f.dialogs.panels[0].multiple);
    EXPECT_EQ(pane->apps(), (std::vector<std::string>{"org.example.Editor"}));
    // A cancelled panel leaves the pane untouched.
    pane->editor.buttons->choose(0);
    EXPECT_EQ(pane->apps().size(), 1u);
    EXPECT_EQ(DesktopWorkspace({f.folder.path()}).applicationName("org.example.Editor"), "Editor");
    EXPECT_EQ(DesktopWorkspace({f.folder.path()}).applicationName("../applications/notes"), std::nullopt);
    // `Name` is taken from the `[Desktop Entry]` group, not from an earlier one, and the carriage
    // return is dropped.
    EXPECT_EQ(desktopEntryName("[Other]\nName=No\n[Desktop Entry]\r\nName=Yes\r\n"), "Yes");
}

}  // namespace
}  // namespace ravo
