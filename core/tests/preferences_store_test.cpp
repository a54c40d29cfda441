/*
 * Follows one stored settings text through its life: PreferencesStore loads it from a UserDefaults
 * object, repairs it in memory, and on update() writes it back and posts a notification. The
 * fixture supplies a temporary folder, a notification centre and a counter of posts. Tests open a
 * second defaults object over the same folder to see what really reached the file. The last test
 * adds a second store over the same file, where the defaults object must be reloaded before the
 * store is asked to take the new value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "core/log.h"
#include "core/preferences_store.h"
#include "platform/log.h"
#include "platform/testing/temporary_folder.h"

using namespace ravo;
namespace fs = std::filesystem;

namespace {

// The order of the members matters. The folder path is taken from the temporary folder, which must
// exist first, and the token comes last so that it is destroyed before the centre and the counters
// its callback writes to.
struct StoreFixture : testing::Test {
    platform::testing::TemporaryFolder temporary{"ravo-prefs"};
    fs::path folder = temporary.path();
    platform::NotificationCenter center;
    int posts = 0;
    const void* lastSender = nullptr;
    platform::ObserverToken token;

    StoreFixture() {
        // The null sender means posts from any store on this centre are counted, which is why the
        // callback also records who sent the last one.
        token = center.addObserver(std::string(PreferencesStore::didChangeNotification), nullptr,
                                   [this](const platform::Notification& n) {
                                       ++posts;
                                       lastSender = n.sender;
                                   });
    }

    // A fresh defaults object over the same file, as at the next launch.
    std::unique_ptr<platform::UserDefaults> defaults() {
        return std::make_unique<platform::UserDefaults>("com.vessmark.inputmethod.Ravo", folder);
    }
    // Gives the raw text under the store's key, so a test sees what was written and not the
    // repaired values the store holds in memory.
    static std::optional<std::string> stored(const platform::UserDefaults& d) {
        return d.string(std::string(PreferencesStore::key));
    }
};

}  // namespace

TEST_F(StoreFixture, FirstLaunchStoresInitialValuesWithoutAnnouncing) {
    auto d = defaults();
    PreferencesStore store(*d, {"ja-JP", "en-US"}, center);
    EXPECT_EQ(store.preferences().enabledModes,
              (std::vector{InputMode::japanese, InputMode::chinese, InputMode::english}));
    EXPECT_EQ(posts, 0);
    // Read through a new defaults object, so the text has to come from the file and not from the
    // memory of d.
    auto text = stored(*defaults());
    ASSERT_TRUE(text);
    EXPECT_EQ(nlohmann::json::parse(*text)["enabledModes"], nlohmann::json({"japanese", "chinese", "english"}));
    EXPECT_EQ(*text, store.preferences().encode());  // compact form
}

TEST_F(StoreFixture, LaterLaunchDecodesAndWritesNothing) {
    {
        // The inner scope ends this defaults object before the next one opens the file.
        auto d = defaults();
        d->set(std::string(PreferencesStore::key), R"({"candidatesPerPage":3,"chineseScript":"klingon"})");
    }
    auto d = defaults();
    // On a first launch zh-TW would choose a traditional script. Here something is stored, so the
    // languages are ignored and the unknown script falls back to the plain default.
    PreferencesStore store(*d, {"zh-TW"}, center);
    EXPECT_EQ(store.preferences().candidatesPerPage, 5);  // repaired in memory
    EXPECT_EQ(store.preferences().chineseScript, ChineseScript::simplified);  // not the initial value
    EXPECT_EQ(stored(*defaults()), R"({"candidatesPerPage":3,"chineseScript":"klingon"})");
    EXPECT_EQ(posts, 0);
}

TEST_F(StoreFixture, UnreadableDataSurvivesUntilTheFirstChange) {
    auto d = defaults();
    d->set(std::string(PreferencesStore::key), "\x01 not json at all");
    // Text that does not parse leaves the store with its initial values, here the script taken
    // from zh-Hant, but the text itself is not overwritten yet.
    PreferencesStore store(*d, {"zh-Hant"}, center);
    EXPECT_EQ(store.preferences().chineseScript, ChineseScript::traditional);
    EXPECT_EQ(stored(*defaults()), "\x01 not json at all");

    store.update([](Preferences& p) { p.readingHints = true; });
    EXPECT_EQ(posts, 1);
    // The first real change writes the full set of settings, so the script derived from the
    // language is now stored along with the changed one.
    const auto reread = Preferences::decode(*stored(*defaults()));
    EXPECT_TRUE(reread.readingHints);
    EXPECT_EQ(reread.chineseScript, ChineseScript::traditional);
}

TEST_F(StoreFixture, AValueThatIsNotDataCountsAsNothingStored) {
    auto d = defaults();
    // A JSON object in place of a text. Unlike unreadable text it is replaced at once by the
    // initial values, and the 9 inside it is not used.
    d->set(std::string(PreferencesStore::key), nlohmann::json{{"candidatesPerPage", 9}});
    PreferencesStore store(*d, {}, center);
    EXPECT_EQ(store.preferences(), Preferences{});
    EXPECT_EQ(stored(*defaults()), Preferences{}.encode());
}

TEST_F(StoreFixture, UpdatesThatChangeNothingNeitherWriteNorPost) {
    auto d = defaults();
    PreferencesStore store(*d, {}, center);
    // Set behind the store's back. The store compares with its own copy in memory, so it does not
    // notice the text, and any write would replace it.
    d->set(std::string(PreferencesStore::key), "marker");  // shows whether the store writes
    store.update([](Preferences&) {});
    store.update([](Preferences& p) { p.candidatesPerPage = 7; });
    // The repair comes before the comparison: 15.5 becomes 16, which equals the current value, so
    // nothing has changed.
    store.update([](Preferences& p) { p.candidateFontSize = 15.5; });  // repairs back to 16
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(stored(*defaults()), "marker");
}

TEST_F(StoreFixture, ChangesAreStoredThenAnnouncedByTheStore) {
    auto d = defaults();
    PreferencesStore store(*d, {}, center);
    Preferences seen;
    // Only posts sent by this store reach this observer. It reads the store inside the callback,
    // which would show the old scheme if the post came before the new value was in place.
    auto watch = center.addObserver(std::string(PreferencesStore::didChangeNotification), &store,
                                    [&](const platform::Notification&) { seen = store.preferences(); });
    store.update([](Preferences& p) {
        p.pinyinScheme = PinyinScheme::xiaohe;
        p.appRules["org.gnome.Terminal"] = AppRule{InputMode::chinese, false, std::nullopt};
        p.syncFolderPath = "/home/u/sync";
    });
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(lastSender, &store);
    EXPECT_EQ(seen.pinyinScheme, PinyinScheme::xiaohe);  // already current when announced

    // Survives a round trip through the store file.
    auto next = defaults();
    // Loading finds stored text, so "ja" has no effect and nothing is posted.
    PreferencesStore again(*next, {"ja"}, center);
    EXPECT_EQ(again.preferences(), store.preferences());
    EXPECT_EQ(posts, 1);
}

TEST_F(StoreFixture, OutOfRangeValuesAreRepairedBeforeTheyAreAnnounced) {
    auto d = defaults();
    PreferencesStore store(*d, {}, center);
    store.update([](Preferences& p) {
        p.candidatesPerPage = 50;
        p.learnedWordExpiryDays = 45;
        p.enabledModes = {InputMode::english, InputMode::japanese};
    });
    // One post for three repaired fields: 50 is cut to 10, 45 days go up to the next option, 90,
    // and English moves behind Japanese. Observers never see the values as they were set.
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(store.preferences().candidatesPerPage, 10);
    EXPECT_EQ(store.preferences().learnedWordExpiryDays, 90);
    EXPECT_EQ(store.preferences().enabledModes, (std::vector{InputMode::japanese, InputMode::english}));
    auto next = defaults();
    EXPECT_EQ(PreferencesStore(*next, {}, center).preferences(), store.preferences());
}

TEST_F(StoreFixture, ValuesThatCannotBeEncodedAreRepairedOrRefused) {
    auto d = defaults();
    PreferencesStore store(*d, {}, center);
    // Infinity is repaired to the default of 16, so this update changes nothing. NaN needs the
    // same treatment before the comparison, as it is unequal even to itself and would look like a
    // change each time.
    store.update([](Preferences& p) { p.candidateFontSize = INFINITY; });
    EXPECT_EQ(store.preferences().candidateFontSize, 16);
    store.update([](Preferences& p) {
        p.candidateFontSize = std::nan("");
        p.readingHints = true;
    });
    EXPECT_EQ(store.preferences().candidateFontSize, 16);
    EXPECT_TRUE(store.preferences().readingHints);
    EXPECT_EQ(posts, 1);

    // Text that is not UTF-8 cannot be stored: the change is refused and logged.
    platform::LogStore::shared().clear();
    // 0xC3 opens a two-byte sequence that "(" cannot complete. The whole update is dropped,
    // including the valid "ok". The log was cleared just before, so the last entry belongs to this
    // call.
    store.update([](Preferences& p) { p.latinAllowList = {"ok", "\xC3("}; });
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(store.preferences().latinAllowList.empty());
    const auto entries = platform::LogStore::shared().entries(Log::subsystem);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, platform::LogLevel::error);
    EXPECT_TRUE(entries.back().message.starts_with("Preferences not changed")) << entries.back().message;
    EXPECT_TRUE(Preferences::decode(*stored(*defaults())).readingHints);
}

TEST_F(StoreFixture, UpdateFromAnObserverComparesWithTheNewValue) {
    auto d = defaults();
    PreferencesStore store(*d, {}, center);
    int nested = 0;
    auto watch = center.addObserver(std::string(PreferencesStore::didChangeNotification), &store,
                                    [&](const platform::Notification&) {
                                        ++nested;
                                        // Would recurse without end if the store posted before
                                        // taking the new value. As it is, the inner update
                                        // compares true with true and stops.
                                        store.update([](Preferences& p) { p.kanaInput = true; });
                                    });
    store.update([](Preferences& p) { p.kanaInput = true; });
    EXPECT_EQ(nested, 1);  // the inner update changed nothing more
    store.update([](Preferences& p) { p.liveConversion = true; });
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(posts, 2);
}

TEST_F(StoreFixture, StoresOverOtherDefaultsShareNothing) {
    auto d = defaults();
    // Another name in the same folder keeps separate settings, and on a shared centre only the
    // sender tells the two stores apart.
    platform::UserDefaults other("other", folder);
    PreferencesStore main(*d, {}, center);
    PreferencesStore second(other, {}, center);
    second.update([](Preferences& p) { p.kanaInput = true; });
    EXPECT_EQ(lastSender, &second);
    EXPECT_FALSE(main.preferences().kanaInput);
}

// The settings window's process writes the same file: the engine's store takes
// the new value when it reads again, announcing it once.
TEST_F(StoreFixture, AValueAnotherProcessStoredBecomesCurrentWhenReadAgain) {
    auto engineDefaults = defaults();
    PreferencesStore engine(*engineDefaults, {"en-US"}, center);
    auto windowDefaults = defaults();
    // The window gets its own centre, as a separate process would, so its post is not counted in
    // posts.
    platform::NotificationCenter windowCenter;
    PreferencesStore window(*windowDefaults, {"en-US"}, windowCenter);
    window.update([](Preferences& p) { p.candidatesPerPage = 9; });
    // reloadStored looks only at what its defaults object already holds. The file has to be read
    // again with reloadIfChanged first.
    EXPECT_FALSE(engine.reloadStored());  // the engine has not read the file again yet
    ASSERT_TRUE(engineDefaults->reloadIfChanged());
    EXPECT_TRUE(engine.reloadStored());
    EXPECT_EQ(engine.preferences().candidatesPerPage, 9);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(lastSender, &engine);
    // The value now equals the current one, so a repeated call reports no change and posts
    // nothing.
    EXPECT_FALSE(engine.reloadStored());
    EXPECT_EQ(posts, 1);
    // Unreadable stored text leaves the current value.
    engineDefaults->set(std::string(PreferencesStore::key), "not json");
    EXPECT_FALSE(engine.reloadStored());
    EXPECT_EQ(engine.preferences().candidatesPerPage, 9);
}
