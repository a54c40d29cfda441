/*
 * Tests the settings model between the fake services and its listeners, without any controls. The
 * fixture records the changes the model announces, so a test can check what was stored and also
 * how often listeners were told. Edits go through the model or straight into the store, and both
 * must end in the same working copy. Learned words are reloaded on a later turn of the fixture's
 * loop, so those tests run the loop before counting reads.
 */
#include <gtest/gtest.h>

#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

using Change = SettingsModel::Change;

struct SettingsModelTest : ::testing::Test {
    testing::SettingsFixture f;
    // Needs f to be constructed already, so f has to stay declared above it.
    std::shared_ptr<SettingsModel> model = f.makeModel();
    std::vector<Change> changes;
    void SetUp() override {
        model->addListener([this](Change c) { changes.push_back(c); });
    }
};

TEST_F(SettingsModelTest, CommitsOnlyChangedValuesAndAnnouncesOnce) {
    int posts = 0;
    auto token = f.center.addObserver(std::string(PreferencesStore::didChangeNotification), nullptr,
                                      [&](const platform::Notification&) { ++posts; });
    // Setting an equal value is no change: no listener is called and no notification is posted.
    model->setPreferences(model->preferences());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(posts, 0);
    model->edit([](Preferences& p) { p.readingHints = !p.readingHints; });
    EXPECT_EQ(changes, std::vector<Change>{Change::preferences});
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(f.store.preferences(), model->preferences());
}

TEST_F(SettingsModelTest, ChangesFromOutsideReachTheWorkingCopy) {
    // Goes past the model on purpose; the model has to pick the change up from the store.
    f.store.update([](Preferences& p) { p.candidatesPerPage = 9; });
    EXPECT_EQ(model->preferences().candidatesPerPage, 9);
    EXPECT_EQ(changes, std::vector<Change>{Change::preferences});
}

TEST_F(SettingsModelTest, LearnedStoreBurstsCoalesceIntoOneReload) {
    // Reads are counted from here, so any made while the model was built do not matter.
    int before = f.wordReads;
    model->setVisible(true);
    f.center.post("RavoLearnedStoreDidChange");
    f.center.post("RavoLearnedStoreDidChange");
    // A post only schedules the reload. Both are pending when the loop runs, and together they
    // cause one read.
    EXPECT_EQ(f.wordReads, before);
    f.loop.runUntilIdle();
    EXPECT_EQ(f.wordReads, before + 1);
    model->setHidden();
    f.center.post("RavoLearnedStoreDidChange");
    f.center.post("RavoLearnedStoreDidChange");
    // A hidden model reads nothing and just marks its words stale. Showing it again reads them at
    // once, without a turn of the loop.
    f.loop.runUntilIdle();
    EXPECT_EQ(f.wordReads, before + 1);
    EXPECT_TRUE(model->wordsStale());
    model->setVisible(true);
    EXPECT_EQ(f.wordReads, before + 2);
    EXPECT_FALSE(model->wordsStale());
}

TEST_F(SettingsModelTest, ShowingChecksForUpdatesUnlessTheUpdaterSaysNo) {
    model->setVisible(true);
    EXPECT_EQ(f.library.requests, std::vector<std::string>{"check"});
    auto env = f.environment();
    env.updateChecksOff = [] { return true; };
    auto quiet = SettingsModel::make(env);
    // Both models share the fixture's library, so the first model's "check" has to be cleared
    // away.
    f.library.requests.clear();
    quiet->setVisible(true);
    EXPECT_TRUE(f.library.requests.empty());
}

TEST_F(SettingsModelTest, ModesKeepTheDefaultOrderAndOneOfChineseAndJapanese) {
    model->edit([](Preferences& p) { p.enabledModes = {InputMode::japanese, InputMode::chinese, InputMode::english}; });
    EXPECT_EQ(model->orderedModes(), (std::vector<InputMode>{InputMode::japanese, InputMode::chinese, InputMode::english}));
    model->setMode(InputMode::chinese, false);
    EXPECT_EQ(model->preferences().enabledModes, (std::vector<InputMode>{InputMode::japanese, InputMode::english}));
    changes.clear();
    // Japanese is now the only one left of Chinese and Japanese, so switching it off is refused,
    // even with English still enabled.
    model->setMode(InputMode::japanese, false);
    EXPECT_EQ(model->preferences().enabledModes, (std::vector<InputMode>{InputMode::japanese, InputMode::english}));
    // The refusal is announced although no value changed: a checkbox that has already flipped
    // needs the refresh to go back.
    EXPECT_EQ(changes, std::vector<Change>{Change::preferences});
    model->setMode(InputMode::chinese, true);
    // Adding Chinese puts the list in the default order, not the order Japanese, Chinese, English
    // stored at the start.
    auto defaults = Preferences(std::vector<std::string>{"en-US"}).enabledModes;
    EXPECT_EQ(model->preferences().enabledModes, defaults);
}

TEST_F(SettingsModelTest, ServiceCallbacksBecomeChanges) {
    f.library.set(ModelLibrary::Item::rimeIce, ModelLibrary::State::downloading(0.5));
    EXPECT_EQ(model->downloads().at(ModelLibrary::Item::rimeIce), ModelLibrary::State::downloading(0.5));
    f.engines.fail("broken");
    EXPECT_EQ(changes, (std::vector<Change>{Change::downloads, Change::engines}));
    // The fixture's library outlives the model, so the set() below still calls back after the
    // model's release.
    model.reset();  // a gone model's callbacks do nothing
    f.library.set(ModelLibrary::Item::rimeIce, ModelLibrary::State::installed());
}

TEST_F(SettingsModelTest, RemovingRimeIceFallsBackToWanxiang) {
    model->edit([](Preferences& p) { p.chineseDictionary = ChineseDictionary::rimeIce; });
    // Removing another download must leave the dictionary choice alone; only rimeIce itself
    // triggers the fallback.
    model->removeDownload(ModelLibrary::Item::grammarModel);
    EXPECT_EQ(model->preferences().chineseDictionary, ChineseDictionary::rimeIce);
    model->removeDownload(ModelLibrary::Item::rimeIce);
    EXPECT_EQ(model->preferences().chineseDictionary, ChineseDictionary::wanxiang);
    EXPECT_EQ(f.library.requests, (std::vector<std::string>{"remove grammarModel", "remove rimeIce"}));
    EXPECT_FALSE(model->updateSize(ModelLibrary::Item::rimeIce));
}

}  // namespace
}  // namespace ravo
