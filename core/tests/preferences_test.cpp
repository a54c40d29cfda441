/*
 * Covers the Preferences value itself, without a store: its defaults, the queries made per
 * application, encoding to JSON and decoding back, and the initial values taken from the system's
 * languages. Decoding is tolerant by design: text that is not a JSON object throws, but within an
 * object each setting is judged alone and falls back or is repaired. Encoding is strict and throws
 * on values JSON cannot carry. The language tests run in two stages, from locale variables to
 * language tags and from tags to a script and an order of modes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/core_utilities.h"
#include "core/preferences.h"

using namespace ravo;
using nlohmann::json;

namespace {
// Goes through text on purpose, so the parser is part of what is tested.
Preferences decoded(const json& j) { return Preferences::decode(j.dump()); }
}  // namespace

TEST(Preferences, DefaultsAndEnumerations) {
    const Preferences p;
    EXPECT_EQ(p.enabledModes, (std::vector{InputMode::chinese, InputMode::japanese, InputMode::english}));
    EXPECT_EQ(p.candidatesPerPage, 7);
    EXPECT_EQ(p.candidateFontSize, 16.0);
    EXPECT_EQ(p.learnedWordExpiryDays, 180);
    EXPECT_EQ(p.noLearnApps, Preferences::defaultNoLearnApps());
    // This desktop's identifiers of the password managers, none of the other platform's.
    EXPECT_EQ(std::vector(Preferences::defaultNoLearnApps().begin(), Preferences::defaultNoLearnApps().begin() + 5),
              (std::vector<std::string>{"1password", "bitwarden", "com.bitwarden.desktop", "org.keepassxc.KeePassXC",
                                        "keepassxc"}));
    for (const auto& app : Preferences::defaultNoLearnApps())
        EXPECT_FALSE(app.starts_with("com.apple.") || app.starts_with("com.agilebits.") || app == "com.1password.1password")
            << app;
    // The order counts: values are rounded up to the next option, and 0 stands last to take
    // whatever lies above 365.
    EXPECT_EQ(Preferences::expiryOptions, (std::array<std::int64_t, 5>{30, 90, 180, 365, 0}));

    EXPECT_EQ(fromRaw<ChineseScript>("traditionalHongKong"), ChineseScript::traditionalHongKong);
    // Raw names are matched with their exact case; anything else gives nullopt, which decoding
    // treats as a bad value.
    EXPECT_EQ(fromRaw<ChineseScript>("TraditionalHongKong"), std::nullopt);
    EXPECT_EQ(fromRaw<EnglishToggle>("none"), EnglishToggle::none);
    // Adding a case to the enumeration means changing this number.
    EXPECT_EQ(allCases<FuzzyPinyin>().size(), 10u);
    EXPECT_EQ(allCases<PinyinScheme>().back(), PinyinScheme::pinyinPlusPlus);
    EXPECT_TRUE(usesCornerQuotes(ChineseScript::traditionalTaiwan));
    EXPECT_FALSE(usesCornerQuotes(ChineseScript::japanese));

    Preferences q;
    q.fuzzyPinyin = {FuzzyPinyin::kG, FuzzyPinyin::zZh};
    Preferences r;
    r.fuzzyPinyin = {FuzzyPinyin::zZh, FuzzyPinyin::kG};
    EXPECT_EQ(q, r);  // a set, not a list
    r.latinAllowList = {"b", "a"};
    q.latinAllowList = {"a", "b"};
    // The allow list keeps its order, so the same two words the other way round make the
    // preferences unequal and count as a change.
    EXPECT_NE(q, r);
}

// A rule is looked up in three steps: the stored rules by exact identifier, then the built-in rule
// for terminals, then an empty rule. No identifier at all gives the empty rule directly.
TEST(Preferences, RulesForApplications) {
    const AppRule terminal{InputMode::english, true, std::nullopt};
    Preferences p;
    p.appRules[""] = AppRule{InputMode::japanese, false, std::nullopt};
    p.appRules["com.googlecode.iterm2"] = AppRule{};
    p.appRules["org.example.editor"] = AppRule{std::nullopt, false, ChineseScript::traditional};

    EXPECT_EQ(p.rule(std::nullopt), AppRule{});  // not the entry under ""
    EXPECT_EQ(p.rule(""), (AppRule{InputMode::japanese, false, std::nullopt}));
    EXPECT_EQ(p.rule("com.googlecode.iterm2"), AppRule{});  // a stored empty rule wins
    EXPECT_EQ(p.rule("com.apple.Terminal"), terminal);
    EXPECT_EQ(p.rule("com.apple.terminal"), AppRule{});  // exact strings
    EXPECT_EQ(p.rule("org.example.editor").chineseScript, ChineseScript::traditional);
    EXPECT_TRUE(p.rule("org.example.other").isEmpty());

    // Terminals on Linux desktops get the same rule.
    for (const char* linux : {"org.gnome.Terminal", "org.kde.konsole", "kitty", "Alacritty", "org.gnome.Console",
                              "xfce4-terminal", "org.wezfurlong.wezterm", "com.mitchellh.ghostty", "foot"})
        EXPECT_EQ(p.rule(linux), terminal) << linux;
}

// Two questions with different inputs. Learning needs the general switch on and the application
// absent from noLearnApps; reading context depends on that list alone.
TEST(Preferences, LearningAndContextQueries) {
    Preferences p;
    EXPECT_TRUE(p.learns(std::nullopt));
    EXPECT_FALSE(p.readsContext("com.bitwarden.desktop"));
    // By desktop-file id and by program name.
    for (const char* linux : {"org.keepassxc.KeePassXC", "keepassxc", "1password", "bitwarden", "org.gnome.World.Secrets",
                              "org.gnome.seahorse.Application", "seahorse", "org.kde.kwalletmanager5"}) {
        EXPECT_FALSE(p.learns(linux)) << linux;
        EXPECT_FALSE(p.readsContext(linux)) << linux;
    }

    p.learningEnabled = false;
    EXPECT_FALSE(p.learns(std::nullopt));
    EXPECT_FALSE(p.learns("org.example.editor"));
    // The general switch is off here, yet context may still be read, because this application is
    // not in the list.
    EXPECT_TRUE(p.readsContext("org.example.editor"));
    EXPECT_TRUE(p.readsContext(std::nullopt));

    p.learningEnabled = true;
    // Nothing is built in behind the list: once it is cleared, the password managers are treated
    // like other applications.
    p.noLearnApps.clear();
    EXPECT_TRUE(p.learns("1password"));
    EXPECT_TRUE(p.readsContext("1password"));
}

TEST(PreferencesCoding, EncodesFieldsInOrderAndRoundTrips) {
    const Preferences defaults;
    const auto text = defaults.encode();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // ordered_json keeps the order of the text. Plain json sorts its keys, so the checks on the
    // first and last key would say nothing about the encoder.
    const auto j = nlohmann::ordered_json::parse(text);
    // The count leaves out syncFolderPath, which is not written while unset. A new setting raises
    // this number.
    ASSERT_EQ(j.size(), 41u);
    EXPECT_FALSE(j.contains("syncFolderPath"));
    EXPECT_EQ(j.begin().key(), "enabledModes");
    EXPECT_EQ(std::prev(j.end()).key(), "syncLearnedWords");
    EXPECT_EQ(j["englishToggle"], "shiftTap");
    EXPECT_EQ(Preferences::decode(text), defaults);

    // Each value here is already in its repaired form (an even font size, English last, an expiry
    // that is one of the options). Decoding normalises, so anything else would not come back
    // equal. The repeated "iPhone" checks that lists keep their duplicates and order.
    Preferences p;
    p.enabledModes = {InputMode::japanese, InputMode::english};
    p.chineseScript = ChineseScript::traditionalHongKong;
    p.languageModel = LanguageModelLevel::privateCloudCompute;
    p.fuzzyPinyin = {FuzzyPinyin::enEng, FuzzyPinyin::zZh};
    p.latinAllowList = {"iPhone", "GitHub", "iPhone"};
    p.candidateFontSize = 20;
    p.appRules["org.gnome.Terminal"] = AppRule{};
    p.appRules["org.example"] = AppRule{InputMode::chinese, true, ChineseScript::japanese};
    p.noLearnApps = {"b", "a"};
    p.syncFolderPath = "/home/u/Sync/Ravo";
    p.learnedWordExpiryDays = 0;
    EXPECT_EQ(Preferences::decode(p.encode()), p);
    EXPECT_EQ(Preferences::decode(p.encode(Preferences::Formatting::prettySorted)), p);

    const auto rules = json::parse(p.encode())["appRules"];
    // The switch is written even in an empty rule, because decoding skips a rule that lacks it.
    EXPECT_EQ(rules["org.gnome.Terminal"], json::parse(R"({"escapeSwitchesToEnglish":false})"));
    EXPECT_EQ(rules["org.example"],
              json::parse(R"({"defaultMode":"chinese","escapeSwitchesToEnglish":true,"chineseScript":"japanese"})"));

    const auto pretty = p.encode(Preferences::Formatting::prettySorted);
    // Only the pretty form sorts by key. The compact one keeps the order of the fields, with
    // enabledModes first.
    EXPECT_LT(pretty.find("\"appRules\""), pretty.find("\"candidateFontSize\""));
    EXPECT_NE(pretty.find('\n'), std::string::npos);
}

// encode() does not repair anything first, so callers must normalise or catch the error.
// nlohmann::json would write NaN or infinity as null and lose the number without a word, hence the
// explicit failure.
TEST(PreferencesCoding, EncodingFailuresAreReported) {
    Preferences p;
    p.candidateFontSize = std::nan("");
    EXPECT_THROW(p.encode(), PreferencesEncodingError);
    p.candidateFontSize = INFINITY;
    EXPECT_THROW(p.encode(), PreferencesEncodingError);
    Preferences q;
    q.latinAllowList = {"\xff\xfe"};
    EXPECT_THROW(q.encode(), PreferencesEncodingError);
}

TEST(PreferencesCoding, OnlyAJSONObjectDecodes) {
    // Some of these are valid JSON, but a list, a text, a number or null holds no settings.
    for (const char* text : {"", "[]", "\"x\"", "12", "null", "{", "garbage"})
        EXPECT_THROW(Preferences::decode(std::string_view(text)), DecodingError) << text;
    EXPECT_EQ(Preferences::decode(std::string_view("{}")), Preferences{});
}

// A value of the wrong kind gives the default, while a usable number outside the range moves to
// the nearest end: "9" gives 7, but 12 gives 10 and 3 gives 5. 8.0 counts as a whole number and
// 8.5 does not. 18446744073709551615 is 2^64 − 1, too large for a signed 64-bit integer, so it
// gives 7 and not 10.
TEST(PreferencesCoding, EachBadSettingKeepsItsDefault) {
    struct Case {
        const char* json;
        std::function<bool(const Preferences&)> holds;
    } cases[] = {
        {R"({"candidatesPerPage":"9"})", [](auto& p) { return p.candidatesPerPage == 7; }},
        {R"({"candidatesPerPage":12})", [](auto& p) { return p.candidatesPerPage == 10; }},
        {R"({"candidatesPerPage":3})", [](auto& p) { return p.candidatesPerPage == 5; }},
        {R"({"candidatesPerPage":8.0})", [](auto& p) { return p.candidatesPerPage == 8; }},
        {R"({"candidatesPerPage":8.5})", [](auto& p) { return p.candidatesPerPage == 7; }},
        {R"({"candidatesPerPage":18446744073709551615})", [](auto& p) { return p.candidatesPerPage == 7; }},
        {R"({"candidateFontSize":"20"})", [](auto& p) { return p.candidateFontSize == 16; }},
        {R"({"candidateFontSize":20})", [](auto& p) { return p.candidateFontSize == 20; }},
        {R"({"showModeIndicator":0})", [](auto& p) { return p.showModeIndicator; }},
        {R"({"showModeIndicator":false})", [](auto& p) { return !p.showModeIndicator; }},
        {R"({"chineseScript":"klingon"})", [](auto& p) { return p.chineseScript == ChineseScript::simplified; }},
        {R"({"chineseScript":"traditionalTaiwan"})",
         [](auto& p) { return p.chineseScript == ChineseScript::traditionalTaiwan; }},
        {R"({"languageModel":null})", [](auto& p) { return p.languageModel == LanguageModelLevel::off; }},
        {R"({"enabledModes":["english","japanese","english","chinese"]})",
         [](auto& p) {
             // Repeats are dropped, the other modes keep the order in which they first appear, and
             // English goes last. Where English is missing it is added; where nothing but English
             // is left, the default modes return.
             return p.enabledModes == std::vector{InputMode::japanese, InputMode::chinese, InputMode::english};
         }},
        {R"({"enabledModes":["english"]})", [](auto& p) { return p.enabledModes == Preferences{}.enabledModes; }},
        {R"({"enabledModes":[]})", [](auto& p) { return p.enabledModes == Preferences{}.enabledModes; }},
        {R"({"enabledModes":["japanese"]})",
         [](auto& p) { return p.enabledModes == std::vector{InputMode::japanese, InputMode::english}; }},
        {R"({"enabledModes":["japanese","korean"]})",
         [](auto& p) { return p.enabledModes == Preferences{}.enabledModes; }},
        {R"({"fuzzyPinyin":["zZh","kG","zZh"]})",
         [](auto& p) { return p.fuzzyPinyin == std::set{FuzzyPinyin::zZh, FuzzyPinyin::kG}; }},
        {R"({"fuzzyPinyin":["zZh","xX"]})", [](auto& p) { return p.fuzzyPinyin.empty(); }},
        {R"({"latinAllowList":["a","b","a"]})",
         [](auto& p) { return p.latinAllowList == std::vector<std::string>{"a", "b", "a"}; }},
        {R"({"noLearnApps":["a",1]})", [](auto& p) { return p.noLearnApps == Preferences::defaultNoLearnApps(); }},
        {R"({"noLearnApps":[]})", [](auto& p) { return p.noLearnApps.empty(); }},
        {R"({"syncFolderPath":null})", [](auto& p) { return !p.syncFolderPath; }},
        {R"({"syncFolderPath":7})", [](auto& p) { return !p.syncFolderPath; }},
        {R"({"syncFolderPath":"/x","syncLearnedWords":true})",
         [](auto& p) { return p.syncFolderPath == "/x" && p.syncLearnedWords; }},
        {R"({"syncLearnedWords":true})", [](auto& p) { return p.syncLearnedWords && !p.syncFolderPath; }},
        {R"({"appRules":[]})", [](auto& p) { return p.appRules.empty(); }},
    };
    // In a list one bad element rejects the whole list, so "japanese" beside "korean" gives the
    // default modes. An empty noLearnApps is a valid choice and stays empty; only a missing or bad
    // one brings back the built-in names.
    for (const auto& c : cases) EXPECT_TRUE(c.holds(Preferences::decode(std::string_view(c.json)))) << c.json;
}

TEST(PreferencesCoding, OneBadRuleIsSkippedAndTheOthersKept) {
    // Rules are judged one by one, unlike the elements of a list. A missing
    // escapeSwitchesToEnglish, an unknown mode, a script of the wrong type or a value that is no
    // object drops that rule. Null for an optional field means unset, and unknown keys are
    // ignored.
    const auto p = decoded(json::parse(R"({
        "appRules": {
            "org.good": {"defaultMode": "japanese", "escapeSwitchesToEnglish": false},
            "org.noEscape": {"defaultMode": "english"},
            "org.badMode": {"defaultMode": "klingon", "escapeSwitchesToEnglish": true},
            "org.badScript": {"chineseScript": 3, "escapeSwitchesToEnglish": true},
            "org.notObject": true,
            "org.nulls": {"defaultMode": null, "chineseScript": null, "escapeSwitchesToEnglish": true,
                          "laterKey": 1}
        },
        "candidatesPerPage": 9
    })"));
    // std::less<> has to be named because a map with another comparator is a different type and
    // could not be compared with appRules.
    EXPECT_EQ(p.appRules, (std::map<std::string, AppRule, std::less<>>{
                              {"org.good", AppRule{InputMode::japanese, false, std::nullopt}},
                              {"org.nulls", AppRule{std::nullopt, true, std::nullopt}}}));
    EXPECT_EQ(p.candidatesPerPage, 9);
}

TEST(PreferencesCoding, FontSizeAndExpiryNormalisation) {
    // The size is rounded to the nearest even number, halves going up, and kept within 12 to 28:
    // 13 / 2 = 6.5 rounds to 7 and gives 14, while 12.9 / 2 = 6.45 rounds to 6 and gives 12.
    struct FontCase {
        double in, out;
    } fonts[] = {{13, 14}, {15, 16}, {11, 12}, {29, 28}, {27.5, 28}, {12.9, 12}, {-3, 12}, {1e300, 28}, {20, 20}};
    for (auto c : fonts) EXPECT_EQ(decoded({{"candidateFontSize", c.in}}).candidateFontSize, c.out) << c.in;

    // Set directly, since JSON text has no way to write NaN. It falls back to the default instead
    // of to one end of the range.
    Preferences nan;
    nan.candidateFontSize = std::nan("");
    nan.normalise();
    EXPECT_EQ(nan.candidateFontSize, 16);

    // Days go up to the next option, never down, so words are not dropped earlier than asked: 45
    // gives 90 and 200 gives 365. Above 365 the result is 0, and a negative number gives the
    // default of 180.
    struct ExpiryCase {
        std::int64_t in, out;
    } expiries[] = {{1, 30},   {29, 30},  {30, 30},   {45, 90}, {100, 180}, {180, 180},
                    {200, 365}, {365, 365}, {366, 0}, {0, 0},   {-5, 180},  {INT64_MAX, 0}};
    for (auto c : expiries) EXPECT_EQ(decoded({{"learnedWordExpiryDays", c.in}}).learnedWordExpiryDays, c.out) << c.in;
}

TEST(PreferencesCoding, OlderAndNewerFilesDecodeTolerantly) {
    // An older file lacks later settings; a newer one has keys and cases this one does not know.
    const auto older = decoded(json::parse(R"({"enabledModes":["chinese","english"],"candidatesPerPage":6})"));
    EXPECT_EQ(older.enabledModes, (std::vector{InputMode::chinese, InputMode::english}));
    EXPECT_EQ(older.candidatesPerPage, 6);
    EXPECT_TRUE(older.foreignWordKatakana);
    EXPECT_EQ(older.noLearnApps, Preferences::defaultNoLearnApps());

    // Starts from a full encoding, so the changed keys sit among valid ones and must not disturb
    // their neighbours.
    auto newer = json::parse(Preferences{}.encode());
    newer["futureSetting"] = {{"nested", true}};
    newer["pinyinScheme"] = "futureScheme";
    newer["zhuyinLayout"] = "eten";
    const auto p = decoded(newer);
    // A scheme this code does not know falls back to the default, while the valid layout next to
    // it is still read.
    EXPECT_EQ(p.pinyinScheme, PinyinScheme::fullPinyin);
    EXPECT_EQ(p.zhuyinLayout, ZhuyinLayout::eten);
}

// The first Japanese or Chinese tag decides and later ones are ignored: ja-JP before zh-TW puts
// Japanese first and leaves the script simplified. For Chinese a region outranks the written
// script, so zh-Hans-HK gives the Hong Kong form. Tags for other languages, yue among them, and
// malformed ones are passed over.
TEST(PreferencesInitialValues, FromPreferredLanguages) {
    const Preferences defaults;
    const std::vector japaneseFirst{InputMode::japanese, InputMode::chinese, InputMode::english};
    struct Case {
        std::vector<std::string> languages;
        ChineseScript script;
        std::vector<InputMode> modes;
    } cases[] = {
        {{"en-US", "zh-Hant-TW"}, ChineseScript::traditionalTaiwan, defaults.enabledModes},
        {{"zh-Hans-HK"}, ChineseScript::traditionalHongKong, defaults.enabledModes},
        {{"zh-MO"}, ChineseScript::traditionalHongKong, defaults.enabledModes},
        {{"zh-Hant"}, ChineseScript::traditional, defaults.enabledModes},
        {{"zh-CN"}, ChineseScript::simplified, defaults.enabledModes},
        {{"ja-JP", "zh-TW"}, ChineseScript::simplified, japaneseFirst},
        {{"en-GB", "fr"}, ChineseScript::simplified, defaults.enabledModes},
        {{"yue-Hant-HK"}, ChineseScript::simplified, defaults.enabledModes},
        {{"not a tag!", "ja"}, ChineseScript::simplified, japaneseFirst},
        {{}, ChineseScript::simplified, defaults.enabledModes},
    };
    for (const auto& c : cases) {
        const Preferences p(c.languages);
        EXPECT_EQ(p.chineseScript, c.script) << testing::PrintToString(c.languages);
        EXPECT_EQ(p.enabledModes, c.modes) << testing::PrintToString(c.languages);
        // With the two derived fields put back, the rest must equal the defaults, which shows that
        // the languages influence nothing else.
        Preferences rest = p;
        rest.chineseScript = defaults.chineseScript;
        rest.enabledModes = defaults.enabledModes;
        EXPECT_EQ(rest, defaults);
    }
}

// The colon-separated LANGUAGE list comes first, followed by one locale, taken from LC_ALL, else
// LC_MESSAGES, else LANG. Encoding and modifier are cut off and "_" becomes "-", so fr_FR@euro
// gives fr-FR. Repeats are dropped, and C, POSIX and empty values add no language.
TEST(PreferencesInitialValues, SystemLanguagesFromTheLocaleEnvironment) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> languages;
    } cases[] = {
        {{{"LANG", "ja_JP.UTF-8"}}, {"ja-JP"}},
        {{{"LANGUAGE", "zh_TW:en"}, {"LANG", "en_US.UTF-8"}}, {"zh-TW", "en", "en-US"}},
        {{{"LC_ALL", "zh_HK.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "de_DE"}}, {"zh-HK"}},
        {{{"LC_MESSAGES", "fr_FR@euro"}, {"LANG", "de_DE"}}, {"fr-FR"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANGUAGE", ""}, {"LC_ALL", ""}, {"LANG", "POSIX"}}, {}},
        {{{"LANGUAGE", "en_GB:en_GB"}}, {"en-GB"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The lookup is passed in, so the test does not depend on the environment it runs in.
        const auto languages = systemPreferredLanguages([&](const char* name) -> std::optional<std::string> {
            if (auto it = c.environment.find(name); it != c.environment.end()) return it->second;
            return std::nullopt;
        });
        EXPECT_EQ(languages, c.languages) << testing::PrintToString(c.environment);
    }
    // Joins both stages: zh_TW.UTF-8 becomes zh-TW, which selects the Taiwan script.
    const Preferences taiwan(systemPreferredLanguages([](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "LANG") return "zh_TW.UTF-8";
        return std::nullopt;
    }));
    EXPECT_EQ(taiwan.chineseScript, ChineseScript::traditionalTaiwan);
}

TEST(CoreUtilities, SafeSubscriptAndCharacterClasses) {
    const std::vector<int> list{10, 20, 30};
    EXPECT_EQ(subscriptSafe(list, 0), 10);
    EXPECT_EQ(subscriptSafe(list, 2), 30);
    EXPECT_EQ(subscriptSafe(list, 3), std::nullopt);
    // A negative index is refused as well, so callers may subtract from an index without checking
    // it first.
    EXPECT_EQ(subscriptSafe(list, -1), std::nullopt);
    EXPECT_EQ(subscriptSafe(std::vector<int>{}, 0), std::nullopt);

    // A character is passed as a string and must be exactly one ASCII byte to belong to a class.
    // "@" and "[" are the neighbours of A and Z and catch a range that is off by one; "ab" and an
    // "e" with a combining accent catch a test that looks only at the first byte.
    struct Case {
        const char* character;
        bool letter, lowercase, digit;
    } cases[] = {
        {"a", true, true, false},       {"Z", true, false, false},      {"z", true, true, false},
        {"7", false, false, true},      {"@", false, false, false},     {"[", false, false, false},
        {"\xC3\xA9", false, false, false},  // é
        {"e\xCC\x81", false, false, false},  // e with a combining accent
        {"\xEF\xBC\xA1", false, false, false},  // full-width A
        {"\xEF\xBC\x91", false, false, false},  // full-width 1
        {"", false, false, false},      {"ab", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isASCIILetter(c.character), c.letter) << c.character;
        EXPECT_EQ(isASCIILowercaseLetter(c.character), c.lowercase) << c.character;
        EXPECT_EQ(isASCIIDigitCharacter(c.character), c.digit) << c.character;
    }
    EXPECT_EQ(asciiDigitValue("0"), 0);
    EXPECT_EQ(asciiDigitValue("9"), 9);
    // The value is the scalar minus '0' with no range check, here 65297 − 48 = 65249. Callers need
    // isASCIIDigitCharacter first if they want 0 to 9.
    EXPECT_EQ(asciiDigitValue("\xEF\xBC\x91"), 0xFF11 - '0');  // the first scalar, not the first byte
}
