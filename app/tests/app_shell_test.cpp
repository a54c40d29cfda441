/*
 * Checks the small functions that a start of the program relies on: the launch record that detects
 * crash loops, the choice of interface language, the values read from the bundle and the folders
 * derived from it. The launch record is a JSON array of start times that recordLaunch adds to and
 * clearLaunch takes from, so those tests write it, call one or both and read the file back.
 * Damaged, missing or mistyped input appears throughout, since a start has to get an answer from
 * it all the same.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "app/app_shell.h"
#include "app/bundle_info.h"
#include "core/computed_candidates/date.h"
#include "platform/testing/temporary_folder.h"

namespace ravo {
namespace {

// Works at one fixed instant, 800000000, in the same seconds the record holds. Ages therefore turn
// into exact numbers that can be compared without tolerance.
class LaunchGuard : public ::testing::Test {
protected:
    platform::testing::TemporaryFolder folder;
    std::filesystem::path support = folder / "support";
    platform::TimePoint now = Date{800000000}.timePoint();

    // Takes raw text rather than JSON values, so that tests can also put damaged records in place.
    void store(const std::string& json) { platform::atomicWrite(support / launchRecordFile, json); }
    // Turns ages in seconds into stored times: 30 becomes 799999970, and a negative age gives a
    // time in the future. The order given is the order stored.
    void storeAgo(std::vector<double> ago) {
        nlohmann::json times = nlohmann::json::array();
        for (double a : ago) times.push_back(800000000 - a);
        store(times.dump());
    }
    // Throws when the file does not hold valid JSON, so a record that should have been repaired
    // fails the test here too.
    nlohmann::json stored() { return nlohmann::json::parse(platform::readFile(support / launchRecordFile)); }
};

TEST_F(LaunchGuard, ThreeLaunchesWithinAMinuteMakeACrashLoop) {
    // The number kept includes the launch being recorded. For ages 60 and 10 the first is dropped,
    // and the second with this launch makes 2; for 30 and 10 all 3 stay and the answer is a crash
    // loop.
    struct Case {
        const char* name;
        std::vector<double> ago;
        bool loop;
        std::size_t kept;
    } cases[] = {
        {"10 s and 30 s ago", {30, 10}, true, 3},
        {"59 s ago", {59}, false, 2},
        {"exactly 60 s ago is dropped", {60, 10}, false, 2},
        {"a time in the future is dropped", {-60, 10}, false, 2},
    };
    for (const auto& c : cases) {
        storeAgo(c.ago);
        EXPECT_EQ(recordLaunch(support, now), c.loop) << c.name;
        EXPECT_EQ(stored().size(), c.kept) << c.name;
        // This launch is appended last, whatever was dropped before it.
        EXPECT_EQ(stored().back(), 800000000.0) << c.name;
    }
}

TEST_F(LaunchGuard, AnUnreadableRecordIsReplacedByThisLaunch) {
    store("{\"not\": \"an array\"}");
    EXPECT_FALSE(recordLaunch(support, now));
    EXPECT_EQ(platform::readFile(support / launchRecordFile), "[800000000.0]");
    // An array, but with an entry that is not a number. The 1 lies far outside the minute, so only
    // this launch may remain.
    store("[1, \"x\"]");
    EXPECT_FALSE(recordLaunch(support, now));
    EXPECT_EQ(stored().size(), 1u);
    // Nesting deep enough to overflow the stack when parsed or freed, and a pipe in the
    // record's place, are damage too.
    store(std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_FALSE(recordLaunch(support, now));
    EXPECT_EQ(stored().size(), 1u);
    std::filesystem::remove(support / launchRecordFile);
    // Opening a pipe that has no writer for reading normally blocks, so recordLaunch has to notice
    // it rather than wait. The check after it reads an ordinary file: the pipe has been replaced.
    ASSERT_EQ(::mkfifo((support / launchRecordFile).c_str(), 0600), 0);
    EXPECT_FALSE(recordLaunch(support, now));
    EXPECT_EQ(stored().size(), 1u);
    // A missing folder is made.
    std::filesystem::remove_all(support);
    EXPECT_FALSE(recordLaunch(support, now));
    EXPECT_TRUE(std::filesystem::exists(support / launchRecordFile));
}

TEST_F(LaunchGuard, AnUnwritableRecordStillAnswers) {
    // The support path is a file: nothing can be written below it.
    platform::atomicWrite(folder / "blocked", "");
    EXPECT_FALSE(recordLaunch(folder / "blocked", now));
    // The second call gives the same answer, because the first could not leave anything behind.
    EXPECT_FALSE(recordLaunch(folder / "blocked", now));
}

TEST_F(LaunchGuard, ACleanEndTakesOnlyItsOwnStartOut) {
    struct Case {
        const char* name;
        std::vector<double> ago;  // the record before; the start cleared is 20 s ago
        std::vector<double> left;
    } cases[] = {
        {"its own start among others", {40, 20, 5}, {40, 5}},
        {"two starts at one instant: one goes", {20, 20}, {20}},
        {"a start the record no longer holds", {40, 5}, {40, 5}},
    };
    // The start to be cleared, 799999980. In the first case it is removed from between 799999960
    // and 799999995, and those two keep their order.
    const auto launched = now - std::chrono::seconds(20);
    for (const auto& c : cases) {
        storeAgo(c.ago);
        // Removes at most one entry equal to the given time, so two starts at the same instant
        // still count as two until both have ended.
        clearLaunch(support, launched);
        nlohmann::json left = nlohmann::json::array();
        for (double a : c.left) left.push_back(800000000 - a);
        EXPECT_EQ(stored(), left) << c.name;
    }
    // Started and ended cleanly three times within a minute: never a crash loop.
    std::filesystem::remove_all(support);
    // The starts come 5 seconds apart. If clearing left them in the record, the third would
    // already be taken for a crash loop.
    for (int start = 0; start < 4; ++start) {
        const auto at = now + std::chrono::seconds(start * 5);
        EXPECT_FALSE(recordLaunch(support, at)) << start;
        clearLaunch(support, at);
    }
    // Clearing the last entry leaves an empty array in the file; the file itself stays.
    EXPECT_EQ(stored(), nlohmann::json::array());
    // A damaged record, or none, is left as it is.
    store("{\"not\": \"an array\"}");
    clearLaunch(support, now);
    // Recording replaces a damaged record, but clearing must not touch it, nor create one where
    // there is none.
    EXPECT_EQ(platform::readFile(support / launchRecordFile), "{\"not\": \"an array\"}");
    std::filesystem::remove(support / launchRecordFile);
    clearLaunch(support, now);
    EXPECT_FALSE(std::filesystem::exists(support / launchRecordFile));
}

TEST_F(LaunchGuard, StartsAndEndsAtTheSameTimeKeepEachOthersEntries) {
    // Processes starting and ending together (here threads, each with its own
    // lock): every change is made on what the others wrote, never on a copy
    // read before they wrote it. Each round leaves one start more.
    constexpr int processes = 8, rounds = 25;
    std::vector<std::thread> threads;
    for (int p = 0; p < processes; ++p)
        threads.emplace_back([&] {
            for (int r = 0; r < rounds; ++r) {
                // All threads use the same instant, so no entry is dropped for its age, and a
                // clear may remove an equal entry that another thread wrote.
                recordLaunch(support, now);
                recordLaunch(support, now);
                clearLaunch(support, now);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored().size(), static_cast<std::size_t>(processes * rounds));
}

TEST(AppLanguage, TheFirstEntryOfTheProgramsOwnDomain) {
    platform::testing::TemporaryFolder folder;
    platform::Bundle bundle;
    bundle.info = {{"CFBundleIdentifier", "com.vessmark.inputmethod.Ravo"}};
    // The same domain and folder that current() is given below, since it reads the stored value
    // from there and not from this object.
    platform::UserDefaults defaults("com.vessmark.inputmethod.Ravo", folder.path());
    // Braces around a value make a JSON list, so {"zh-Hans"} is accepted while the bare "zh-Hans"
    // is a string and falls back to system. A list with an entry that is not a string falls back
    // too, even when its first entry is a known language.
    struct Case {
        nlohmann::json stored;
        AppLanguage language;
    } cases[] = {
        {{"ja", "en"}, AppLanguage::japanese}, {{"fr"}, AppLanguage::system},
        {nlohmann::json::array(), AppLanguage::system}, {{"zh-Hant", 3}, AppLanguage::system},
        {"zh-Hans", AppLanguage::system}, {{"zh-Hans"}, AppLanguage::simplifiedChinese},
    };
    for (const auto& c : cases) {
        defaults.set("AppleLanguages", c.stored);
        EXPECT_EQ(AppLanguages::current(bundle, folder.path()), c.language) << c.stored;
    }
    AppLanguages::setCurrent(AppLanguage::traditionalChinese, defaults);
    EXPECT_EQ(defaults.value("AppleLanguages"), nlohmann::json::array({"zh-Hant"}));
    AppLanguages::setCurrent(AppLanguage::system, defaults);
    // Choosing the system language removes the key instead of storing a value, and a missing key
    // is read as system again.
    EXPECT_FALSE(defaults.value("AppleLanguages"));
    EXPECT_EQ(AppLanguages::current(bundle, folder.path()), AppLanguage::system);
    // Without an identifier there is no domain to read.
    EXPECT_EQ(AppLanguages::current(platform::Bundle{}, folder.path()), AppLanguage::system);
    for (auto l : AppLanguages::allCases()) EXPECT_EQ(AppLanguages::fromRaw(AppLanguages::rawValue(l)), l);
    EXPECT_EQ(AppLanguages::fromRaw("de"), std::nullopt);
}

TEST(Bundle, VersionsAndConnectionNameFallBackWhenMissingOrOfAnotherKind) {
    platform::Bundle bundle;
    EXPECT_EQ(shortVersion(bundle), "0");
    EXPECT_EQ(buildVersion(bundle), "0");
    EXPECT_EQ(connectionName(bundle), "Ravo_Connection");
    // The build version and the connection name are numbers here, not strings. They count as
    // missing and are not converted, so 7 does not become "7".
    bundle.info = {{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", 7}, {"InputMethodConnectionName", 5}};
    EXPECT_EQ(shortVersion(bundle), "1.2");
    EXPECT_EQ(buildVersion(bundle), "0");
    EXPECT_EQ(connectionName(bundle), "Ravo_Connection");
    bundle.info["InputMethodConnectionName"] = "Other_Connection";
    EXPECT_EQ(connectionName(bundle), "Other_Connection");
}

TEST(AppLocations, FoldersFromTheXDGFoldersAndTheResources) {
    const auto folders = platform::Locations::under("/tmp/r", "/opt/ravo/resources");
    platform::Bundle bundle;
    const auto locations = AppLocations::make(folders, bundle);
    EXPECT_EQ(locations.support, folders.applicationSupport);
    EXPECT_EQ(locations.bundledRime, std::filesystem::path("/opt/ravo/resources/Rime"));
    EXPECT_EQ(locations.bundledLexicon, std::filesystem::path("/opt/ravo/resources/Lexicon"));
    EXPECT_EQ(locations.bundledLanguageModels, std::filesystem::path("/opt/ravo/resources/LM"));
    // Once the bundle names its own resource folder, that one is used in place of the resources
    // given with the folders.
    bundle.resources = "/elsewhere";
    EXPECT_EQ(AppLocations::make(folders, bundle).bundledRime, std::filesystem::path("/elsewhere/Rime"));
}

}  // namespace
}  // namespace ravo

namespace ravo {
namespace {

TEST(AppLanguage, TheChosenLanguageOrTheUsersOwnPicksTheCatalogue) {
    using Languages = std::vector<std::string>;
    // A chosen language decides alone and the preferred list is ignored; that list matters only
    // when the choice is system.
    struct Case {
        AppLanguage chosen;
        Languages preferred, expected;
    };
    // For system, names are collected up to the first language that has a catalogue, followed by
    // its fallback. So "fr-FR", "zh-SG", "ja" gives fr_FR, zh_SG and zh_CN, and "ja" is no longer
    // reached. If English comes first, or no language has a catalogue, the list is empty.
    const Case cases[] = {
        {AppLanguage::japanese, {"zh-TW"}, {"ja"}},
        {AppLanguage::simplifiedChinese, {}, {"zh_CN"}},
        {AppLanguage::traditionalChinese, {"en-US"}, {"zh_TW"}},
        {AppLanguage::english, {"ja-JP"}, {"en"}},
        {AppLanguage::system, {"ja-JP", "en"}, {"ja_JP", "ja"}},
        {AppLanguage::system, {"zh-HK"}, {"zh_HK", "zh_TW"}},   // the toolkit keeps Hong Kong's own texts
        {AppLanguage::system, {"zh-Hant"}, {"zh_TW"}},           // a script stands for its usual region
        {AppLanguage::system, {"zh"}, {"zh", "zh_CN"}},
        {AppLanguage::system, {"zh_CN"}, {"zh_CN"}},
        {AppLanguage::system, {"fr-FR", "zh-SG", "ja"}, {"fr_FR", "zh_SG", "zh_CN"}},
        {AppLanguage::system, {"en-GB", "ja"}, {}},               // English first: no catalogue
        {AppLanguage::system, {"de", "fr"}, {}},                  // none the program has
        {AppLanguage::system, {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLanguages::catalogueLanguages(c.chosen, c.preferred), c.expected)
            << rawValue(c.chosen) << " " << (c.preferred.empty() ? "" : c.preferred.front());
}

}  // namespace
}  // namespace ravo
