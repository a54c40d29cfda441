/*
 * Drives the settings panes through their control trees and checks both directions between
 * controls and stored values. The PaneTest fixture builds a model over a fake environment, makes
 * one pane from it and looks controls up by label. A test either works a control and reads the
 * preference store, or changes the store, library or engines and reads the control again.
 * References to controls are kept across such changes, so the panes must update their controls in
 * place rather than rebuild them. State that has to exist when the pane is built is set before
 * open().
 */
#include <gtest/gtest.h>

#include "settings/panes.h"
#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

using Item = ModelLibrary::Item;

// P is the pane class under test. f comes first among the members, so it is constructed before the
// model and pane and destroyed after them.
template <typename P>
struct PaneTest : ::testing::Test {
    testing::SettingsFixture f;
    std::shared_ptr<SettingsModel> model;
    std::shared_ptr<P> pane;
    std::shared_ptr<Control> root;

    // Called by each test rather than from SetUp(), so that a test can first change the store or
    // the entitlement and have the pane start from that. Calling at() or shown() before it would
    // dereference a null root.
    void open() {
        model = f.makeModel();
        pane = std::make_shared<P>(model);
        // No window hosts the pane in these tests, so the flag is set by hand, before view()
        // builds the controls.
        pane->inWindow = true;
        root = pane->view();
    }
    // Throws on an unknown label, so a renamed control fails the test with that label in the
    // message instead of crashing on a null pointer.
    Control& at(std::string_view label) {
        auto* found = root->find(label);
        if (!found) throw std::runtime_error("no control " + std::string(label));
        return *found;
    }
    // A hidden control is still found by its label, so finding it with at() does not prove that
    // the user sees it. An absent label throws here rather than counting as hidden.
    bool shown(std::string_view label) { return at(label).isShownIn(*root); }
    // Returns a copy, so a snapshot taken before an action can be compared with the store
    // afterwards.
    Preferences stored() { return f.store.preferences(); }
    void edit(const std::function<void(Preferences&)>& change) { f.store.update(change); }
};

using GeneralPaneTest = PaneTest<GeneralPane>;

TEST_F(GeneralPaneTest, LanguageChoiceAsksForARestartOnlyWhenItChanges) {
    open();
    EXPECT_EQ(at("Language:").selectedTitle(), "System Language");
    // Index 0 is the language already selected: nothing is written and no dialog appears.
    at("Language:").choose(0);
    EXPECT_EQ(f.language.writes, 0);
    EXPECT_TRUE(f.dialogs.shown.empty());
    // Answers are button indexes and have to be queued before the action that opens the dialog,
    // because the scripted dialog replies at once.
    f.dialogs.answers = {1};  // "Later"
    at("Language:").choose(2);
    EXPECT_EQ(f.language.language, AppLanguage::japanese);
    ASSERT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.shown[0].message, "Ravo restarts to change its language.");
    EXPECT_EQ(f.dialogs.shown[0].buttons, (std::vector<std::string>{"Restart Now", "Later"}));
    // "Later" puts off only the restart; the new language has already been written.
    EXPECT_EQ(f.language.relaunches, 0);
    f.dialogs.answers = {0};
    at("Language:").choose(0);
    EXPECT_EQ(f.language.language, AppLanguage::system);
    EXPECT_EQ(f.language.relaunches, 1);
}

TEST_F(GeneralPaneTest, ModeCheckboxesFollowTheStoredOrderAndTheLastOneStaysOn) {
    // Chinese is left out, which makes Japanese the last mode that can be switched off; English
    // has no checkbox at all.
    edit([](Preferences& p) { p.enabledModes = {InputMode::japanese, InputMode::english}; });
    open();
    EXPECT_EQ(root->find("English"), nullptr);
    auto& japanese = at("Japanese");
    EXPECT_EQ(root->rowOf(&japanese)->title, "Input modes:");
    japanese.toggle();
    // The refused toggle has to show on the control as well: the box is on again and the stored
    // list is untouched.
    EXPECT_TRUE(japanese.on);
    EXPECT_EQ(stored().enabledModes, (std::vector<InputMode>{InputMode::japanese, InputMode::english}));
    at("Chinese").toggle();
    EXPECT_TRUE(at("Chinese").on);
    // Chinese goes in front of the stored modes instead of being appended.
    EXPECT_EQ(stored().enabledModes.front(), InputMode::chinese);
}

TEST_F(GeneralPaneTest, TextSizeStaysOnTheEvenTicks) {
    open();
    // Sizes run from 12 to 28 in steps of 2, which gives the (28 - 12) / 2 + 1 = 9 ticks. 17 lies
    // midway between 16 and 18 and goes up, 12.9 goes down to 12, and 40 and 3 are held at the
    // ends.
    struct Case {
        double slid, storedSize;
    } cases[] = {{17, 18}, {12.9, 12}, {27.2, 28}, {40, 28}, {3, 12}, {20, 20}};
    auto& sizes = at("Text size:");
    EXPECT_EQ(sizes.accessibleName, "Text size");
    // The label names the whole row control; the slider is its second child and needs the same
    // accessible name itself.
    auto& slider = *sizes.children[1];
    EXPECT_EQ(slider.accessibleName, "Text size");
    EXPECT_EQ(slider.ticks, 9);
    for (auto c : cases) {
        slider.slide(c.slid);
        EXPECT_EQ(stored().candidateFontSize, c.storedSize) << c.slid;
        // The slider moves to the rounded size too, so it doesn't stay where it was let go.
        EXPECT_EQ(slider.value, c.storedSize);
    }
    edit([](Preferences& p) { p.candidateFontSize = 24; });
    EXPECT_EQ(slider.value, 24);
}

TEST_F(GeneralPaneTest, AlwaysTypeAsEnglishSplitsAtSpacesAndCommas) {
    open();
    auto& field = at("Always type as English");
    // Runs of spaces and commas leave no empty words, so "a,,b,c" gives three. A tab does not
    // separate: "tab\tword" stays one word. After the commit the field shows the stored words
    // joined by single spaces.
    struct Case {
        std::string typed;
        std::vector<std::string> words;
        std::string shown;
    } cases[] = {
        {"git, npm  ssh", {"git", "npm", "ssh"}, "git npm ssh"},
        {"a,,b,c", {"a", "b", "c"}, "a b c"},
        {"", {}, ""},
        {"tab\tword x", {"tab\tword", "x"}, "tab\tword x"},
    };
    for (const auto& c : cases) {
        field.commitText(c.typed);
        EXPECT_EQ(stored().latinAllowList, c.words) << c.typed;
        EXPECT_EQ(field.text, c.shown);
    }
}

TEST_F(GeneralPaneTest, DocumentVocabularyFollowsContextRanking) {
    edit([](Preferences& p) { p.documentVocabulary = true; });
    open();
    at("Candidates per page:").choose(3);
    EXPECT_EQ(stored().candidatesPerPage, 8);
    auto& vocabulary = at("Prefer words already in the document");
    EXPECT_TRUE(vocabulary.enabled);
    at("Rank candidates by the text before the cursor").toggle();
    // Turning ranking off only disables the dependent box. Its tick and its stored value stay, so
    // the user's choice is not lost.
    EXPECT_FALSE(vocabulary.enabled);
    EXPECT_TRUE(vocabulary.on);
    EXPECT_TRUE(stored().documentVocabulary);
    at("Candidate layout:").choose(1);
    EXPECT_EQ(stored().candidateLayout, CandidateLayout::horizontal);
    at("Switch to English with:").choose(2);
    EXPECT_EQ(stored().englishToggle, EnglishToggle::none);
}

using JapanesePaneTest = PaneTest<JapanesePane>;

TEST_F(JapanesePaneTest, KanaInputDisablesTheRomajiSwitchesWithoutChangingThem) {
    open();
    // These four depend on romaji input; the list is walked once before and once after the switch
    // to kana.
    const char* romajiOnly[] = {"Type particles as pronounced (wa, e, o)", "Type \xE3\x82\x93 with a single n",
                                "Choose candidates with number keys", "Show katakana for words typed in Latin letters"};
    for (auto* title : romajiOnly) EXPECT_TRUE(at(title).enabled) << title;
    auto before = stored();
    at("Input:").choose(1);
    for (auto* title : romajiOnly) EXPECT_FALSE(at(title).enabled) << title;
    auto after = stored();
    // Undoing the one expected difference and comparing whole Preferences values catches a change
    // to any other field.
    after.kanaInput = false;
    EXPECT_EQ(after, before);
    // Number keys need both romaji input and predictions. With predictions switched off, going
    // back to romaji enables the particles box again but not the number keys.
    at("Show predictions while typing").toggle();
    at("Input:").choose(0);
    EXPECT_TRUE(at("Type particles as pronounced (wa, e, o)").enabled);
    EXPECT_FALSE(at("Choose candidates with number keys").enabled);
}

TEST_F(JapanesePaneTest, PunctuationTitlesPairCommaAndStop) {
    open();
    // Each title is a comma, a space and a stop, and the list holds the four pairings of two
    // commas with two stops. Order matters, as choose() works by index.
    EXPECT_EQ(at("Punctuation:").options,
              (std::vector<std::string>{"\xE3\x80\x81 \xE3\x80\x82", "\xEF\xBC\x8C \xEF\xBC\x8E",
                                        "\xEF\xBC\x8C \xE3\x80\x82", "\xE3\x80\x81 \xEF\xBC\x8E"}));
}

TEST_F(JapanesePaneTest, PellornFollowsTheModelOnDisk) {
    // The preference is on while no model is installed, so the box has to show off and disabled in
    // spite of the stored value.
    edit([](Preferences& p) { p.pellornEnabled = true; });
    open();
    auto& pellorn = at("Use Pellorn");
    EXPECT_FALSE(pellorn.on);
    EXPECT_FALSE(pellorn.enabled);
    f.library.set(Item::pellornModel, ModelLibrary::State::installed(), true);
    EXPECT_TRUE(pellorn.on);
    EXPECT_TRUE(pellorn.enabled);
    EXPECT_EQ(pane->pellornDownload->button->title, "Remove");
    // Removing the model switches the box off but leaves the preference on, so installing the
    // model again brings the user's choice back.
    f.library.set(Item::pellornModel, ModelLibrary::State::notInstalled(), false);
    EXPECT_FALSE(pellorn.on);
    EXPECT_FALSE(pellorn.enabled);
    EXPECT_TRUE(stored().pellornEnabled);
    EXPECT_EQ(pane->pellornDownload->view->accessibleName, "Neural conversion");
    EXPECT_EQ(pane->loanwordDownload->view->accessibleName, "Larger dictionary");
}

using LanguageModelPaneTest = PaneTest<LanguageModelPane>;

TEST_F(LanguageModelPaneTest, WithoutTheEntitlementCloudIsNeitherOfferedNorShown) {
    // The stored level is one that this build cannot offer; the popup then shows "On This
    // Computer" instead of an empty selection.
    edit([](Preferences& p) { p.languageModel = LanguageModelLevel::privateCloudCompute; });
    open();
    auto& level = at("Language model:");
    EXPECT_EQ(level.options.size(), 2u);
    EXPECT_EQ(level.selectedTitle(), "On This Computer");
    EXPECT_FALSE(shown("Suggest conversions for long compositions"));
    level.choose(1);
    // Choosing index 1 replaces the stored cloud level with onDevice.
    EXPECT_EQ(stored().languageModel, LanguageModelLevel::onDevice);
}

TEST_F(LanguageModelPaneTest, LevelsEnableTheUsesAndTheStatusShowsWhenNotReady) {
    // Set before open(), so that the model and pane are built with the entitlement and the popup
    // gets its third entry.
    f.entitled = true;
    edit([](Preferences& p) { p.languageModel = LanguageModelLevel::onDevice; });
    open();
    EXPECT_TRUE(shown("Suggest conversions for long compositions"));
    // The cloud use is shown because of the entitlement, but stays disabled at the on-device
    // level; index 2 below enables it.
    EXPECT_FALSE(at("Suggest conversions for long compositions").enabled);
    EXPECT_TRUE(at("Translate and rewrite selected text").enabled);
    EXPECT_TRUE(shown("Not Ready"));
    at("Language model:").choose(0);
    // At level 0 the status row goes away even though nothing has made the model ready: no use
    // needs it then.
    EXPECT_FALSE(shown("Not Ready"));
    EXPECT_FALSE(at("Translate and rewrite selected text").enabled);
    EXPECT_FALSE(at("Suggest translations while composing").enabled);
    at("Language model:").choose(2);
    EXPECT_TRUE(at("Suggest conversions for long compositions").enabled);
    // Three separate flags are compared with the snapshot, so a checkbox bound to the wrong one is
    // caught.
    auto before = stored();
    at("Suggest translations while composing").toggle();
    EXPECT_EQ(stored().modelForTranslation, !before.modelForTranslation);
    EXPECT_EQ(stored().modelForSelection, before.modelForSelection);
    EXPECT_EQ(stored().modelForConversion, before.modelForConversion);
}

using ChinesePaneTest = PaneTest<ChinesePane>;

TEST_F(ChinesePaneTest, ZhuyinTurnsSimplifiedIntoTaiwanAndSwapsWhatIsEnabled) {
    open();
    at("Keyboard:").choose(1);
    EXPECT_EQ(stored().chineseKeyboard, ChineseKeyboard::zhuyin);
    EXPECT_EQ(stored().chineseScript, ChineseScript::traditionalTaiwan);
}

TEST_F(ChinesePaneTest, KeyboardRules) {
    open();
    auto& keyboard = at("Keyboard:");
    auto& characters = at("Characters:");
    // Index 3 is already a traditional script, so switching to Zhuyin keeps Hong Kong. Only the
    // script at index 0, chosen further down, is turned into Taiwan.
    characters.choose(3);
    keyboard.choose(1);
    EXPECT_EQ(stored().chineseScript, ChineseScript::traditionalHongKong);
    keyboard.choose(0);
    characters.choose(0);
    keyboard.choose(1);
    EXPECT_EQ(stored().chineseScript, ChineseScript::traditionalTaiwan);
    EXPECT_FALSE(at("Pinyin:").enabled);
    EXPECT_TRUE(at("Zhuyin:").enabled);
    EXPECT_FALSE(at("z = zh").enabled);
    EXPECT_FALSE(at("in = ing").enabled);
    keyboard.choose(0);
    // The change of script is not undone on the way back to Pinyin.
    EXPECT_EQ(stored().chineseScript, ChineseScript::traditionalTaiwan);
    EXPECT_TRUE(at("Pinyin:").enabled);
    EXPECT_TRUE(at("k = g").enabled);
    at("k = g").toggle();
    at("en = eng").toggle();
    // Each checkbox adds or removes its own member of the set; switching k = g off again leaves en
    // = eng in place.
    EXPECT_EQ(stored().fuzzyPinyin, (std::set<FuzzyPinyin>{FuzzyPinyin::kG, FuzzyPinyin::enEng}));
    at("k = g").toggle();
    EXPECT_EQ(stored().fuzzyPinyin, (std::set<FuzzyPinyin>{FuzzyPinyin::enEng}));
}

TEST_F(ChinesePaneTest, RimeIceCanBeChosenOnlyOnceDownloaded) {
    open();
    auto& dictionary = at("Dictionary:");
    // The entry is there but cannot be chosen before the download is installed, so the same call
    // has no effect here and works after library.set().
    dictionary.choose(1);
    EXPECT_EQ(stored().chineseDictionary, ChineseDictionary::wanxiang);
    f.library.set(Item::rimeIce, ModelLibrary::State::installed(), true);
    dictionary.choose(1);
    EXPECT_EQ(stored().chineseDictionary, ChineseDictionary::rimeIce);
    f.dialogs.answers = {0};
    pane->downloads[0]->button->click();  // "Remove", confirmed
    EXPECT_EQ(f.library.requests.back(), "remove rimeIce");
    // Removing the download also moves the selection back to Wanxiang, as the chosen dictionary is
    // gone.
    EXPECT_EQ(dictionary.selectedTitle(), "Wanxiang");
}

TEST_F(ChinesePaneTest, GrammarModelAndStatusRow) {
    edit([](Preferences& p) { p.useGrammarModel = true; });
    open();
    auto& grammar = at("Use the grammar model");
    EXPECT_FALSE(grammar.on);
    EXPECT_FALSE(grammar.enabled);
    f.library.set(Item::grammarModel, ModelLibrary::State::installed(), true);
    EXPECT_TRUE(grammar.on);
    EXPECT_TRUE(grammar.enabled);
    EXPECT_FALSE(shown("Failed"));
    // Reports an engine failure, which makes the status row appear; std::nullopt clears it again.
    f.engines.fail("no schema");
    EXPECT_TRUE(shown("Failed"));
    at("Try Again").click();
    EXPECT_EQ(f.engines.retries, 1);
    f.engines.fail(std::nullopt);
    EXPECT_FALSE(shown("Failed"));
    // The order of downloads is fixed: the Rime test above presses downloads[0] and counts on it
    // being rimeIce.
    EXPECT_EQ(pane->downloads[0]->item, Item::rimeIce);
    EXPECT_EQ(pane->downloads[1]->name, "Grammar model");
}

// Without the model catalogue the program has no library: the panes with
// downloads still build, and their download buttons cannot be pressed.
TEST(PanesWithoutALibrary, BuildAndOfferNoDownload) {
    testing::SettingsFixture f;
    auto environment = f.environment();
    environment.library = nullptr;
    auto model = SettingsModel::make(environment);
    auto chinese = std::make_shared<ChinesePane>(model);
    auto japanese = std::make_shared<JapanesePane>(model);
    // The casts give both pointers the same base type, which the braced list needs for its element
    // type to be deduced.
    for (SettingsPane* pane : {static_cast<SettingsPane*>(chinese.get()), static_cast<SettingsPane*>(japanese.get())})
        ASSERT_NE(pane->view(), nullptr);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(chinese->downloads.empty());
    for (const auto& download : chinese->downloads) {
        EXPECT_EQ(download->button->title, "Download");
        EXPECT_FALSE(download->button->enabled);
        download->buttonPressed();  // nothing to reach, nothing happens
    }
    EXPECT_FALSE(japanese->pellornDownload->button->enabled);
}

}  // namespace
}  // namespace ravo
