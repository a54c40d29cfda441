#pragma once
// Every user setting in one plain value, its per-application rules, the
// built-in application lists, and its JSON form (tolerant when reading).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/coding.h"
#include "core/key_input.h"
#include "core/language_assistant.h"
#include "core/settings_values.h"

namespace ravo {

// A settings value that cannot be written as JSON (a non-finite number, text
// that is not UTF-8).
class PreferencesEncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct AppRule {
    std::optional<InputMode> defaultMode;
    bool escapeSwitchesToEnglish = false;
    std::optional<ChineseScript> chineseScript;

    bool isEmpty() const { return *this == AppRule{}; }
    bool operator==(const AppRule&) const = default;
};

// Strict: "escapeSwitchesToEnglish" must be a flag; the optional keys, when
// present and not null, must be known raw values. Throws DecodingError.
void to_json(nlohmann::json& j, const AppRule& rule);
void to_json(nlohmann::ordered_json& j, const AppRule& rule);
void from_json(const nlohmann::json& j, AppRule& rule);

struct Preferences {
    std::vector<InputMode> enabledModes{InputMode::chinese, InputMode::japanese, InputMode::english};
    EnglishToggle englishToggle = EnglishToggle::shiftTap;
    bool showModeIndicator = true;
    CandidateLayout candidateLayout = CandidateLayout::vertical;
    std::int64_t candidatesPerPage = 7;
    double candidateFontSize = 16.0;
    bool readingHints = false;
    bool pauseGatedWindow = false;
    bool leftContextRanking = true;
    bool documentVocabulary = false;
    ChineseKeyboard chineseKeyboard = ChineseKeyboard::pinyin;
    ZhuyinLayout zhuyinLayout = ZhuyinLayout::standard;
    PinyinScheme pinyinScheme = PinyinScheme::fullPinyin;
    ChineseScript chineseScript = ChineseScript::simplified;
    std::set<FuzzyPinyin> fuzzyPinyin;
    PunctuationWidth punctuationWidth = PunctuationWidth::automatic;
    bool useGrammarModel = true;
    ChineseDictionary chineseDictionary = ChineseDictionary::wanxiang;
    std::vector<std::string> latinAllowList;
    bool kanaInput = false;
    JapanesePunctuationStyle japanesePunctuation = JapanesePunctuationStyle::touten;
    bool japanesePredictions = true;
    bool liveConversion = false;
    bool typoCorrection = true;
    bool phoneticRomaji = false;
    bool contextualN = false;
    bool fullWidthSpace = false;
    bool pellornEnabled = false;
    bool foreignWordKatakana = true;
    bool japaneseNumberKeysChoose = true;
    LanguageModelLevel languageModel = LanguageModelLevel::off;
    bool modelForSelection = true;
    bool modelForConversion = false;
    bool modelForTranslation = false;
    bool rememberModePerApp = true;
    std::map<std::string, AppRule, std::less<>> appRules;
    bool learningEnabled = true;
    std::int64_t learnedWordExpiryDays = 180;
    bool learnsPhrases = true;
    std::vector<std::string> noLearnApps = defaultNoLearnApps();
    std::optional<std::string> syncFolderPath;
    bool syncLearnedWords = false;

    // The allowed values of learnedWordExpiryDays: 30, 90, 180 days, a year, never.
    static constexpr std::array<std::int64_t, 5> expiryOptions{30, 90, 180, 365, 0};
    // Password managers: nothing is learned and the text around the caret is not read.
    static const std::vector<std::string>& defaultNoLearnApps();
    // Terminal emulators, which get the built-in terminal rule.
    static const std::set<std::string, std::less<>>& terminalApps();

    Preferences() = default;
    // The first value for language identifiers in order of preference
    // (BCP 47 tags such as "zh-Hant-TW").
    explicit Preferences(const std::vector<std::string>& preferredLanguages);

    // The user's rule for the application, else the terminal rule for a
    // terminal, else the empty rule. No identifier: the empty rule.
    AppRule rule(std::optional<std::string_view> bundleIdentifier) const;
    bool learns(std::optional<std::string_view> bundleIdentifier) const;
    bool readsContext(std::optional<std::string_view> bundleIdentifier) const;

    // Tolerant decoding: defaults first, then each key that reads; then normalised.
    // Throws DecodingError when the input is not a JSON object.
    static Preferences decode(std::string_view json);
    static Preferences fromJSON(const nlohmann::json& object);

    enum class Formatting {
        compact,       // keys in field order, no white space (the stored form)
        prettySorted,  // indented, keys sorted (the export file)
    };
    // Throws PreferencesEncodingError.
    std::string encode(Formatting formatting = Formatting::compact) const;
    nlohmann::ordered_json toJSON() const;

    // Repairs ranges and lists: the mode list ends in English, page size
    // 5-10, an even font size 12-28, an expiry among expiryOptions.
    void normalise();

    bool operator==(const Preferences&) const = default;
};

// The user's preferred languages as BCP 47 tags, from LANGUAGE, then the first
// set of LC_ALL, LC_MESSAGES and LANG ("C" and "POSIX" name no language).
std::vector<std::string> systemPreferredLanguages(
    const std::function<std::optional<std::string>(const char*)>& environment);
std::vector<std::string> systemPreferredLanguages();

}  // namespace ravo
