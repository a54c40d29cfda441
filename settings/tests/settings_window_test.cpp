/*
 * Tests the settings window around the panes: which pane it opens, how it remembers the choice,
 * its single sheet and its closing. The chosen pane is kept by name in the defaults, and a new
 * window reads it from there. Closing has two steps: the model is hidden at once, and onClose runs
 * from the loop later. The last tests run text scripts through the driver, which finds controls by
 * label as a user would and reports a failing line by its number.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "settings/settings_driver.h"
#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

using Pane = SettingsWindow::Pane;

struct SettingsWindowTest : ::testing::Test {
    testing::SettingsFixture f;
    std::shared_ptr<SettingsModel> model = f.makeModel();
    // Reads the window's own key, and is empty as long as no pane has been chosen.
    std::optional<std::string> storedPane() { return f.defaults.string(std::string(SettingsWindow::paneKey)); }
};

TEST_F(SettingsWindowTest, FirstOpeningShowsGeneralAndStoresNothing) {
    SettingsWindow window(model, f.defaults);
    EXPECT_EQ(window.selectedPane(), Pane::general);
    // Opening on the default pane is not a choice, so nothing is stored yet.
    EXPECT_FALSE(storedPane());
    EXPECT_EQ(window.visiblePanes(), (std::vector<Pane>{Pane::general, Pane::chinese, Pane::japanese, Pane::apps,
                                                        Pane::learning, Pane::dictionaries, Pane::languageModel,
                                                        Pane::advanced}));
    // Only the shown pane is built.
    EXPECT_TRUE(window.pane(Pane::general).isLoaded());
    EXPECT_FALSE(window.pane(Pane::chinese).isLoaded());
}

TEST_F(SettingsWindowTest, EveryPaneBuildsInTheWindowWithItsTitle) {
    SettingsWindow window(model, f.defaults);
    for (auto pane : window.visiblePanes()) {
        window.select(pane);
        // The root has two children: the tabs at 0 and the content of the selected pane at 1. It
        // is fetched anew for each pane, after select().
        auto& content = *window.root()->children[1];
        EXPECT_EQ(content.title, SettingsWindow::title(pane));
        ASSERT_EQ(content.children.size(), 1u);
        // A pane's first child is its grid, also for the Dictionaries pane, whose view is itself a
        // drop target.
        EXPECT_EQ(content.children[0]->children.at(0)->kind, Control::Kind::grid);
        EXPECT_GE(content.children[0]->width, 560);
        EXPECT_FALSE(describe(*window.root()).empty());
    }
    EXPECT_EQ(window.pane(Pane::dictionaries).view()->kind, Control::Kind::dropTarget);
}

TEST_F(SettingsWindowTest, TheChosenPaneIsRememberedAcrossWindows) {
    {
        // Lives in its own block, so the window is gone before the next one is made and only the
        // defaults carry the choice over.
        SettingsWindow window(model, f.defaults);
        // Tab indexes follow visiblePanes(): 0 is General, 1 Chinese, 2 Japanese.
        window.root()->children[0]->choose(2);  // the Japanese tab
        EXPECT_EQ(window.selectedPane(), Pane::japanese);
        EXPECT_EQ(storedPane(), "japanese");
        // Without an argument show() keeps the current pane.
        window.show();
        EXPECT_EQ(window.selectedPane(), Pane::japanese);
        window.show(Pane::chinese);
        EXPECT_EQ(storedPane(), "chinese");
    }
    SettingsWindow again(f.makeModel(), f.defaults);
    EXPECT_EQ(again.selectedPane(), Pane::chinese);
}

TEST_F(SettingsWindowTest, AStoredPaneThatIsNotShownOpensGeneral) {
    // A valid pane name, but this window is made without that pane. It falls back to General, as
    // it does for an unknown name.
    f.defaults.set(std::string(SettingsWindow::paneKey), "languageModel");
    SettingsWindow window(model, f.defaults, /*showsLanguageModel=*/false);
    EXPECT_EQ(window.visiblePanes().size(), 7u);
    EXPECT_EQ(window.selectedPane(), Pane::general);
    f.defaults.set(std::string(SettingsWindow::paneKey), "nonsense");
    SettingsWindow other(model, f.defaults);
    EXPECT_EQ(other.selectedPane(), Pane::general);
}

TEST_F(SettingsWindowTest, SheetsNeverStack) {
    SettingsWindow window(model, f.defaults);
    auto first = std::make_shared<Control>(Control::Kind::stack, "Add Word");
    EXPECT_TRUE(window.beginSheet(first));
    // The sheet is refused, yet the pane given with it is selected all the same.
    EXPECT_FALSE(window.beginSheet(std::make_shared<Control>(Control::Kind::stack), Pane::chinese));
    EXPECT_EQ(window.sheet(), first);
    EXPECT_EQ(window.selectedPane(), Pane::chinese);
    window.endSheet();
    EXPECT_TRUE(window.beginSheet(std::make_shared<Control>(Control::Kind::stack)));
}

TEST_F(SettingsWindowTest, ClosingHidesAtOnceAndReportsOnALaterTurn) {
    // Held by pointer so that the test can destroy the window while a close is still pending.
    auto window = std::make_unique<SettingsWindow>(model, f.defaults);
    int closes = 0;
    window->onClose = [&] { ++closes; };
    window->show();
    EXPECT_TRUE(model->isVisible());
    window->close();
    EXPECT_FALSE(model->isVisible());
    EXPECT_EQ(closes, 0);
    f.loop.runUntilIdle();
    EXPECT_EQ(closes, 1);
    window->close();
    window.reset();  // gone before the close task: nothing runs
    f.loop.runUntilIdle();
    EXPECT_EQ(closes, 1);
}

TEST_F(SettingsWindowTest, DriverRunsActsByLabel) {
    // Without an installed download the script could not choose rime-ice.
    f.library.set(ModelLibrary::Item::rimeIce, ModelLibrary::State::installed(), true);
    SettingsWindow window(model, f.defaults);
    // One command per line; " = " separates a label from its value, and the label keeps its colon.
    // The answer has to come before the click that opens the confirmation.
    std::istringstream script(
        "# a comment\n"
        "toggle Show readings\n"
        "slide Text size: = 21\n"
        "type Always type as English: = git,ssh\n"
        "pane Chinese\n"
        "choose Dictionary: = rime-ice\n"
        "answer 0\n"
        "click Remove\n"
        "print\n");
    std::ostringstream out;
    runSettingsScript(window, f.dialogs, script, out);
    auto stored = f.store.preferences();
    EXPECT_TRUE(stored.readingHints);
    // The script slid to 21, midway between 20 and 22, and the size goes up.
    EXPECT_EQ(stored.candidateFontSize, 22);
    EXPECT_EQ(stored.latinAllowList, (std::vector<std::string>{"git", "ssh"}));
    EXPECT_EQ(stored.chineseDictionary, ChineseDictionary::wanxiang);  // removed again
    EXPECT_EQ(f.library.requests.back(), "remove rimeIce");
    // The asterisk marks the selected option: Wanxiang again, after the removal.
    EXPECT_NE(out.str().find("popup {*Wanxiang | rime-ice} ax=\"Dictionary\""), std::string::npos) << out.str();

    struct Bad {
        const char* script;
        int line;
    } bad[] = {{"toggle Nothing here\n", 1}, {"\npane Nowhere\n", 2}, {"choose Keyboard: = Dvorak\n", 1},
               {"click Keyboard:\n", 1}, {"slide Text size: = big\n", 1}, {"dance\n", 1}};
    for (auto b : bad) {
        std::istringstream in(b.script);
        try {
            runSettingsScript(window, f.dialogs, in, out);
            // Reached only when the bad script ran without an error.
            ADD_FAILURE() << b.script;
        } catch (const SettingsScriptError& error) {
            EXPECT_EQ(error.line, b.line) << b.script;
        }
    }
}

TEST_F(SettingsWindowTest, DisabledControlsCannotBeDriven) {
    SettingsWindow window(model, f.defaults);
    // Choosing Zhuyin disables the fuzzy pinyin boxes, so the last line has to throw instead of
    // toggling one.
    std::istringstream script("pane Chinese\nchoose Keyboard: = Zhuyin\ntoggle z = zh\n");
    std::ostringstream out;
    EXPECT_THROW(runSettingsScript(window, f.dialogs, script, out), SettingsScriptError);
    EXPECT_TRUE(f.store.preferences().fuzzyPinyin.empty());
}

}  // namespace
}  // namespace ravo
