/*
 * Checks the input menu and the main menu as data: which items are built, how they are marked, and
 * what choosing one does. A scripted host supplies the coordinator, preferences and session; the
 * tests build a menu, perform an item through the controller or the menu itself, then read the
 * changed state or build the menu again. Items are identified by tag, so a bare item with only its
 * tag set is enough to make a choice. The main menu needs no host and is checked by position.
 */
#include <gtest/gtest.h>

#include "frontend/main_menu.h"
#include "frontend/testing/scripted_host.h"

namespace ravo {
namespace {

using testing::ScriptedHost;

// Lists the top level only and drops separators, so positions in the result can be lower than
// those in menu.items. A submenu shows up as its parent item.
std::vector<std::pair<std::string, int>> titled(const platform::Menu& menu) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& i : menu.items)
        if (!i.isSeparator) out.emplace_back(i.title, i.tag);
    return out;
}

// Activates a client before returning, so each test starts with a current one.
std::unique_ptr<ScriptedHost> hostWith(std::vector<InputMode> modes) {
    Preferences p;
    p.enabledModes = std::move(modes);
    auto host = std::make_unique<ScriptedHost>(p);
    host->activate("com.example.editor");
    return host;
}

TEST(InputMenu, ModeItemsFollowTheEnabledModesWithEnglishLast) {
    // English is listed first here but must come last among the modes, and the one Japanese mode
    // must give two items, one for each kana.
    auto host = hostWith({InputMode::english, InputMode::japanese});
    auto menu = host->controller->menu();
    EXPECT_EQ(titled(*menu), (std::vector<std::pair<std::string, int>>{{"Hiragana", 10}, {"Katakana", 11},
                                                                      {"English", 3}, {"Reconvert Selection", 4},
                                                                      {"Learn from Typing", 5}, {"Learned Words…", 6},
                                                                      {"Add Word…", 7}, {"Settings…", 8}}));
    // Only the kana items carry key equivalents.
    for (const auto& i : menu->items) EXPECT_EQ(!i.keyEquivalent.empty(), i.tag == 10 || i.tag == 11) << i.title;
    EXPECT_EQ(menu->find(10)->keyEquivalent, "j");
    // Hiragana is the checked item at the start, even though English comes first in the enabled
    // modes.
    EXPECT_TRUE(menu->find(10)->checked);

    // English is not in this list, yet its item is still expected after the others.
    host = hostWith({InputMode::chinese, InputMode::japanese});
    menu = host->controller->menu();
    const auto items = titled(*menu);
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[0], (std::pair<std::string, int>{"Chinese", 1}));
    EXPECT_EQ(items[3], (std::pair<std::string, int>{"English", 3}));
    EXPECT_EQ(items[4].first, "Chinese Characters");
    EXPECT_TRUE(menu->find(1)->checked);
    // Position 5 here is position 4 in the titled list, because one separator comes before it. The
    // reference points into the submenu, so the menu has to stay alive while it is used.
    const auto& scripts = *menu->items[5].submenu;
    ASSERT_EQ(scripts.items.size(), 5u);
    EXPECT_EQ(scripts.items[3].title, "Traditional (Hong Kong)");
    // Script tags are 100 plus the position in the submenu, so position 3 has tag 103.
    EXPECT_EQ(scripts.items[3].tag, 103);
    EXPECT_TRUE(scripts.items[0].checked);
    // No assistant here: no translate or rewrite submenus, and no updater: no update item.
    EXPECT_EQ(menu->find(200), nullptr);
    EXPECT_EQ(menu->find(9), nullptr);
}

// Desktops that tell kinds of items apart show the modes and the scripts as
// two radio groups, learning as a check box, the rest as plain actions, and
// the current mode's glyph beside the menu.
TEST(InputMenu, ItemsSayTheirKindAndTheMenuTheModesGlyph) {
    using Kind = platform::MenuItem::Kind;
    auto host = hostWith({InputMode::chinese, InputMode::japanese});
    auto menu = host->controller->menu();
    for (int tag : {1, 10, 11, 3}) {
        EXPECT_EQ(menu->find(tag)->kind, Kind::choice) << tag;
        EXPECT_EQ(menu->find(tag)->group, menu->find(1)->group) << tag;
    }
    // The scripts need a group apart from the modes, since one of each is checked at the same
    // time.
    for (int tag = 100; tag <= 104; ++tag) {
        EXPECT_EQ(menu->find(tag)->kind, Kind::choice) << tag;
        EXPECT_NE(menu->find(tag)->group, menu->find(1)->group) << tag;
    }
    EXPECT_EQ(menu->find(5)->kind, Kind::toggle);
    for (int tag : {4, 6, 7, 8}) EXPECT_EQ(menu->find(tag)->kind, Kind::action) << tag;
    EXPECT_EQ(menu->symbol, "中");

    // The symbol is read from a menu built after the action, because a menu built earlier would
    // still describe the old mode.
    const auto glyph = [&](int tag) {
        platform::MenuItem item;
        item.tag = tag;
        host->controller->performMenuAction(item);
        return host->controller->menu()->symbol;
    };
    // Each choice differs from the mode before it, starting from Chinese, so no check can pass on
    // a leftover glyph.
    EXPECT_EQ(glyph(10), "あ");
    EXPECT_EQ(glyph(11), "ア");
    EXPECT_EQ(glyph(3), "A");
    EXPECT_EQ(glyph(1), "中");
}

TEST(InputMenu, ChoicesArePerformedByTag) {
    auto host = hostWith({InputMode::chinese, InputMode::japanese});
    auto choose = [&](int tag) {
        platform::MenuItem item;
        item.tag = tag;
        host->controller->performMenuAction(item);
    };
    choose(11);
    EXPECT_EQ(host->session->mode(), InputMode::japanese);
    EXPECT_TRUE(host->session->typesKatakana());
    choose(10);
    EXPECT_FALSE(host->session->typesKatakana());
    choose(3);
    EXPECT_EQ(host->session->mode(), InputMode::english);
    choose(1);
    EXPECT_EQ(host->session->mode(), InputMode::chinese);
    // Tag 104 is the last of the five scripts.
    choose(104);
    EXPECT_EQ(host->preferences->preferences().chineseScript, ChineseScript::japanese);
    // Learning is a toggle and starts switched on, so choosing it once turns it off.
    choose(5);
    EXPECT_FALSE(host->preferences->preferences().learningEnabled);
    // Tags 2 and 12 do nothing; neither does a sender that names no item.
    const auto before = host->preferences->preferences();
    choose(2);
    choose(12);
    // A sender can be an item, a dictionary or nothing. A dictionary without the command key must
    // be ignored just like an empty sender.
    host->controller->performMenuAction(platform::MenuSenderDictionary{{"other", std::string("x")}});
    host->controller->performMenuAction(std::monostate{});
    EXPECT_EQ(host->preferences->preferences(), before);
    EXPECT_EQ(host->session->mode(), InputMode::chinese);
    // The dictionary form names the item under the command key.
    platform::MenuItem item;
    item.tag = 3;
    host->controller->performMenuAction(platform::MenuSenderDictionary{{platform::commandMenuItemName, item}});
    EXPECT_EQ(host->session->mode(), InputMode::english);
}

TEST(InputMenu, SettingsItemsOpenTheWindowOnTheirPanes) {
    auto host = hostWith({InputMode::chinese});
    platform::MenuItem item;
    item.tag = 6;
    host->controller->performMenuAction(item);
    ASSERT_TRUE(host->settings);
    EXPECT_TRUE(host->settings->isVisible());
    using Pane = SettingsWindowController::Pane;
    // A pane the window has no tab for leaves the current one shown.
    const Pane learning = host->settings->window().hasPane(Pane::learning) ? Pane::learning : Pane::general;
    EXPECT_EQ(host->settings->pane(), learning);
    // Japanese is neither the first pane nor the learning one, so the next check proves that the
    // plain settings item keeps whichever pane was last shown.
    host->settings->show(Pane::japanese);
    item.tag = 8;
    host->controller->performMenuAction(item);
    EXPECT_EQ(host->settings->pane(), Pane::japanese);
    item.tag = 7;
    host->controller->performMenuAction(item);
    // Without a learning tab the fallback is now Japanese, the pane shown last, where the first
    // opening above fell back to general.
    EXPECT_EQ(host->settings->pane(), host->settings->window().hasPane(Pane::learning) ? Pane::learning : Pane::japanese);
    EXPECT_TRUE(host->settings->addWordSheet());
}

// Counts update checks and ignores the rest. The count lives in the test and is reached by
// pointer, because the updater owns the backend.
class FakeUpdaterBackend final : public UpdaterBackend {
public:
    int* checks;
    explicit FakeUpdaterBackend(int* c) : checks(c) {}
    void setHTTPHeaders(const std::map<std::string, std::string>&) override {}
    void start() override {}
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    void checkForUpdates() override { ++*checks; }
};

TEST(InputMenu, TheUpdateItemShowsWhenAnUpdaterExists) {
    auto host = hostWith({InputMode::chinese});
    int checks = 0;
    host->updater = std::make_unique<Updater>(nlohmann::json{{"SUPublicEDKey", "key"}},
                                              [&](Updater&) { return std::make_unique<FakeUpdaterBackend>(&checks); });
    // The menu refers to this updater and reads its state at each build, so the updater has to be
    // made first. The settings window comes through a callable that is not evaluated here, as this
    // test chooses no settings item.
    host->menu = std::make_unique<InputMenu>(*host->coordinator, *host->preferences, *host->updater,
                                             [&]() -> SettingsWindowController& { return *host->settings; });
    auto menu = host->menu->build();
    ASSERT_NE(menu.find(9), nullptr);
    EXPECT_EQ(menu.find(9)->title, "Check for Updates…");
    host->updater->standardUserDriverWillHandleShowingUpdate(false);
    // Built again because the title is fixed when the menu is built. Pointers found in the earlier
    // menu are not valid after this assignment.
    menu = host->menu->build();
    EXPECT_EQ(menu.find(9)->title, "Update Available…");
    host->menu->perform(*menu.find(9));
    // Exactly one check also shows that creating the updater and building the menus started none.
    EXPECT_EQ(checks, 1);
}

TEST(MainMenu, StandardCommandsWithTheirShortcuts) {
    std::shared_ptr<platform::Menu> windows;
    // Fills the pointer passed in with the window submenu, the same object that the third item
    // holds, not a copy.
    const auto menu = makeMainMenu(windows);
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].title, "File");
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows, menu.items[2].submenu);
    const auto& edit = *menu.items[1].submenu;
    // Separators count here, so the seven entries include the one at position 2.
    ASSERT_EQ(edit.items.size(), 7u);
    EXPECT_TRUE(edit.items[2].isSeparator);
    EXPECT_EQ(edit.items[1].action, "redo:");
    EXPECT_EQ(edit.items[1].keyEquivalentModifierMask, platform::ModifierFlag::command | platform::ModifierFlag::shift);
    EXPECT_EQ(edit.items[0].keyEquivalentModifierMask, platform::ModifierFlag::command);
    EXPECT_EQ(windows->items[0].action, "performMiniaturize:");
    EXPECT_EQ(menu.items[0].submenu->items[0].keyEquivalent, "w");
}

}  // namespace
}  // namespace ravo
