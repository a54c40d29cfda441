/*
 * Holds the rules around the settings: per-app answers, JSON reading and writing, range repair,
 * and first values taken from the system's languages. Reading starts from the defaults, lets
 * `forEachField` overwrite each field whose JSON value has the right form, then calls `normalise`.
 * Writing walks the same field list, so keys and order have one source. One damaged value
 * therefore costs its own field, not the whole settings. On a first start, the language tags from
 * `systemPreferredLanguages` fit the constructor that picks modes and script.
 */
#include "core/preferences.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <unicode/locid.h>

#include "platform/json.h"

namespace ravo {

// ---- Built-in lists ----

const std::vector<std::string>& Preferences::defaultNoLearnApps() {
    // The password managers of Linux desktops, each by its desktop-file id
    // (the packaged one, then Flathub's where it differs) and its program name.
    static const std::vector<std::string> apps{
        "1password",                                               // 1Password
        "bitwarden", "com.bitwarden.desktop",                      // Bitwarden
        "org.keepassxc.KeePassXC", "keepassxc",                    // KeePassXC
        "keepass2",                                                // KeePass
        "org.gnome.seahorse.Application", "seahorse",              // Passwords and Keys
        "org.gnome.World.Secrets", "org.gnome.PasswordSafe", "secrets", "gnome-passwordsafe",  // Secrets
        "org.kde.kwalletmanager5", "org.kde.kwalletmanager", "kwalletmanager5", "kwalletmanager",  // KWallet
    };
    return apps;
}

// `rule` falls back on this list. The transparent comparison lets it search with a string view
// without building a string. Matching is exact and case-sensitive, so one terminal may need
// several spellings.
const std::set<std::string, std::less<>>& Preferences::terminalApps() {
    static const std::set<std::string, std::less<>> apps{
        "com.apple.Terminal",
        "com.googlecode.iterm2",
        "dev.warp.Warp-Stable",
        "org.alacritty",
        "com.mitchellh.ghostty",  // also its application id on Linux
        "net.kovidgoyal.kitty",
        "com.github.wez.wezterm",
        // Desktop-file ids of the same and the common terminals on Linux.
        "Alacritty",
        "kitty",
        "org.wezfurlong.wezterm",
        "dev.warp.Warp",
        "org.gnome.Terminal",
        "org.gnome.Console",
        "org.gnome.Ptyxis",
        "org.kde.konsole",
        "org.kde.yakuake",
        "xfce4-terminal",
        "com.gexperts.Tilix",
        "terminator",
        "foot",
        "footclient",
        "org.codeberg.dnkl.foot",
        "org.codeberg.dnkl.footclient",
        "xterm",
        "debian-xterm",
        "uxterm",
        "debian-uxterm",
        "rxvt-unicode",
        "lxterminal",
        "mate-terminal",
        "qterminal",
        "terminology",
        "guake",
        "tilda",
        "io.elementary.terminal",
        "com.raggesilver.BlackBox",
    };
    return apps;
}

// ---- Queries ----

AppRule Preferences::rule(std::optional<std::string_view> bundleIdentifier) const {
    if (!bundleIdentifier) return {};
    // A stored rule replaces the built-in terminal rule as a whole, with no merging. A rule for
    // `xterm` without a default mode therefore does not start in English.
    if (auto it = appRules.find(*bundleIdentifier); it != appRules.end()) return it->second;
    if (terminalApps().contains(*bundleIdentifier)) return AppRule{InputMode::english, true, std::nullopt};
    return {};
}

// An app that gives no identifier counts as allowed, because there is nothing to match against the
// list.
bool Preferences::readsContext(std::optional<std::string_view> bundleIdentifier) const {
    return !bundleIdentifier ||
           std::find(noLearnApps.begin(), noLearnApps.end(), *bundleIdentifier) == noLearnApps.end();
}

// Switching learning off leaves `readsContext` as it was, while listing an app in `noLearnApps`
// stops both.
bool Preferences::learns(std::optional<std::string_view> bundleIdentifier) const {
    return learningEnabled && readsContext(bundleIdentifier);
}

// ---- AppRule coding ----

namespace {
template <typename Json>
void encodeRule(Json& j, const AppRule& rule) {
    // The optional values are left out when absent, but the escape flag is always written because
    // `from_json` refuses a rule without it.
    j = Json::object();
    if (rule.defaultMode) j["defaultMode"] = std::string(rawValue(*rule.defaultMode));
    j["escapeSwitchesToEnglish"] = rule.escapeSwitchesToEnglish;
    if (rule.chineseScript) j["chineseScript"] = std::string(rawValue(*rule.chineseScript));
}

template <typename E>
std::optional<E> optionalEnum(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // An explicit null means the same as a missing key.
    if (it == object.end() || it->is_null()) return std::nullopt;
    return it->get<E>();  // throws DecodingError for a wrong type or an unknown name
}
}  // namespace

void to_json(nlohmann::json& j, const AppRule& rule) { encodeRule(j, rule); }
void to_json(nlohmann::ordered_json& j, const AppRule& rule) { encodeRule(j, rule); }

void from_json(const nlohmann::json& j, AppRule& rule) {
    if (!j.is_object()) throw DecodingError("a per-app rule must be an object");
    // Decoding goes into a local, so an exception leaves the caller's rule untouched. Unlike the
    // top-level settings, one bad value rejects the rule entirely.
    AppRule decoded;
    decoded.defaultMode = optionalEnum<InputMode>(j, "defaultMode");
    decoded.chineseScript = optionalEnum<ChineseScript>(j, "chineseScript");
    auto escape = j.find("escapeSwitchesToEnglish");
    if (escape == j.end() || !escape->is_boolean())
        throw DecodingError("a per-app rule needs \"escapeSwitchesToEnglish\"");
    decoded.escapeSwitchesToEnglish = escape->get<bool>();
    rule = decoded;
}

// ---- Tolerant decoding and encoding ----

namespace {
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Every field with its JSON key, in field order (the order of the encoded keys).
template <typename P, typename Visit>
void forEachField(P& p, Visit&& visit) {
    // `P` may be const or not, so reading and writing share this list. A field missing here would
    // be neither loaded nor saved, and a new field type needs a `read` overload and a form that
    // `write` handles.
    visit("enabledModes", p.enabledModes);
    visit("englishToggle", p.englishToggle);
    visit("showModeIndicator", p.showModeIndicator);
    visit("candidateLayout", p.candidateLayout);
    visit("candidatesPerPage", p.candidatesPerPage);
    visit("candidateFontSize", p.candidateFontSize);
    visit("readingHints", p.readingHints);
    visit("pauseGatedWindow", p.pauseGatedWindow);
    visit("leftContextRanking", p.leftContextRanking);
    visit("documentVocabulary", p.documentVocabulary);
    visit("chineseKeyboard", p.chineseKeyboard);
    visit("zhuyinLayout", p.zhuyinLayout);
    visit("pinyinScheme", p.pinyinScheme);
    visit("chineseScript", p.chineseScript);
    visit("fuzzyPinyin", p.fuzzyPinyin);
    visit("punctuationWidth", p.punctuationWidth);
    visit("useGrammarModel", p.useGrammarModel);
    visit("chineseDictionary", p.chineseDictionary);
    visit("latinAllowList", p.latinAllowList);
    visit("kanaInput", p.kanaInput);
    visit("japanesePunctuation", p.japanesePunctuation);
    visit("japanesePredictions", p.japanesePredictions);
    visit("liveConversion", p.liveConversion);
    visit("typoCorrection", p.typoCorrection);
    visit("phoneticRomaji", p.phoneticRomaji);
    visit("contextualN", p.contextualN);
    visit("fullWidthSpace", p.fullWidthSpace);
    visit("pellornEnabled", p.pellornEnabled);
    visit("foreignWordKatakana", p.foreignWordKatakana);
    visit("japaneseNumberKeysChoose", p.japaneseNumberKeysChoose);
    visit("languageModel", p.languageModel);
    visit("modelForSelection", p.modelForSelection);
    visit("modelForConversion", p.modelForConversion);
    visit("modelForTranslation", p.modelForTranslation);
    visit("rememberModePerApp", p.rememberModePerApp);
    visit("appRules", p.appRules);
    visit("learningEnabled", p.learningEnabled);
    visit("learnedWordExpiryDays", p.learnedWordExpiryDays);
    visit("learnsPhrases", p.learnsPhrases);
    visit("noLearnApps", p.noLearnApps);
    visit("syncFolderPath", p.syncFolderPath);
    visit("syncLearnedWords", p.syncLearnedWords);
}

// Each read fills `out` and says whether the value had the field's form.
bool read(const Json& j, bool& out) {
    // Numbers are not taken as booleans, so 0 or 1 leaves the field at its default.
    if (!j.is_boolean()) return false;
    out = j.get<bool>();
    return true;
}

// An integer, or a floating-point number with an integral value that fits.
bool read(const Json& j, std::int64_t& out) {
    // Unsigned values come first because `is_number_integer` is true for them as well, and one
    // above the signed maximum would turn negative in the conversion. The parser stores a plain 8
    // as unsigned.
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (j.is_number_integer()) {
        out = j.get<std::int64_t>();
        return true;
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // 8.0 is taken and 8.5 refused. The lower bound, -2^63, fits and is allowed; the upper
        // one, 2^63, is one too many. The test must come before the cast, which is undefined for
        // values out of range.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    return false;
}

// Integers pass too, so a font size written as 14 reads as 14.0.
bool read(const Json& j, double& out) {
    if (!j.is_number()) return false;
    out = j.get<double>();
    return true;
}

bool read(const Json& j, std::string& out) {
    if (!j.is_string()) return false;
    out = j.get<std::string>();
    return true;
}

template <CodedEnum E>
bool read(const Json& j, E& out) {
    if (!j.is_string()) return false;
    auto value = fromRaw<E>(j.get_ref<const std::string&>());
    // An unknown name leaves `out` alone and returns false, so the caller keeps its earlier value.
    if (value) out = *value;
    return value.has_value();
}

bool read(const Json& j, std::optional<std::string>& out) {
    std::string text;
    if (!read(j, text)) return false;
    out = std::move(text);
    return true;
}

// Lists and sets read whole or not at all.
template <typename T>
bool read(const Json& j, std::vector<T>& out) {
    if (!j.is_array()) return false;
    // Elements are read into a separate list that replaces `out` only after the last one has
    // passed. One unknown mode name in `enabledModes` thus keeps the default modes instead of a
    // shortened list.
    std::vector<T> values(j.size());
    for (std::size_t i = 0; i < j.size(); ++i)
        if (!read(j[i], values[i])) return false;
    out = std::move(values);
    return true;
}

bool read(const Json& j, std::set<FuzzyPinyin>& out) {
    // Going through a list reuses its all-or-nothing reading; repeated pairs then collapse in the
    // set.
    std::vector<FuzzyPinyin> pairs;
    if (!read(j, pairs)) return false;
    out = std::set<FuzzyPinyin>(pairs.begin(), pairs.end());
    return true;
}

// Rules that read are kept; a rule that does not is skipped alone.
bool read(const Json& j, std::map<std::string, AppRule, std::less<>>& out) {
    if (!j.is_object()) return false;
    // An empty object is a valid value and gives no rules. This differs from the lists above,
    // where one bad element refuses the whole value.
    out.clear();
    for (const auto& [bundleIdentifier, value] : j.items()) {
        try {
            out.emplace(bundleIdentifier, value.get<AppRule>());
        } catch (const std::exception&) {
        }
    }
    return true;
}

template <typename T>
OrderedJson write(const T& value) {
    // The order of the branches matters. Maps are recognised by `mapped_type` and become objects,
    // while a set has none and becomes an array. Strings can also be iterated, so the array branch
    // excludes them; otherwise they would be written character by character.
    if constexpr (CodedEnum<T>) {
        return std::string(rawValue(value));
    } else if constexpr (requires { value.begin(); typename T::key_type; typename T::mapped_type; }) {
        auto object = OrderedJson::object();
        for (const auto& [k, v] : value) object[k] = v;
        return object;
    } else if constexpr (requires { value.begin(); } && !std::is_convertible_v<T, std::string_view>) {
        auto array = OrderedJson::array();
        for (const auto& element : value) array.push_back(write(element));
        return array;
    } else {
        return value;
    }
}
}  // namespace

Preferences Preferences::decode(std::string_view json) {
    auto parsed = platform::parseJSON(json);
    // `parseJSON` reports bad input through a discarded value, which is turned into an exception
    // here.
    if (parsed.is_discarded()) throw DecodingError("the settings are not JSON, or nest too deep");
    return fromJSON(parsed);
}

Preferences Preferences::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) throw DecodingError("the settings are not a JSON object");
    Preferences p;
    forEachField(p, [&](const char* key, auto& field) {
        auto it = object.find(key);
        if (it == object.end() || it->is_null()) return;
        // The value is read into a scratch variable, and the field changes only on success. A
        // `candidatesPerPage` given as the string `8` keeps its default, and keys outside the
        // field list are ignored.
        std::remove_reference_t<decltype(field)> value{};
        if (read(*it, value)) field = std::move(value);
    });
    // Ranges are repaired after the last field is read, since the `read` functions check only
    // form: a page size of 50 passes them and becomes 10 here.
    p.normalise();
    return p;
}

nlohmann::ordered_json Preferences::toJSON() const {
    // JSON has no form for infinities and not-a-number.
    if (!std::isfinite(candidateFontSize))
        throw PreferencesEncodingError("candidateFontSize is not a finite number");
    auto j = OrderedJson::object();
    forEachField(*this, [&](const char* key, const auto& field) {
        // An unset path gets no key at all rather than a null, and reading treats both the same
        // way.
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::optional<std::string>>) {
            if (field) j[key] = *field;
        } else {
            j[key] = write(field);
        }
    });
    return j;
}

// The compact form keeps the field order. The other form is parsed again into a type with sorted
// keys and indented by two, so its order does not depend on `forEachField`. The dump throws on
// invalid UTF-8, and callers see that as a `PreferencesEncodingError`.
std::string Preferences::encode(Formatting formatting) const {
    const auto j = toJSON();
    try {
        const std::string compact = j.dump();
        if (formatting == Formatting::compact) return compact;
        return Json::parse(compact).dump(2);  // nlohmann::json keeps its keys sorted
    } catch (const nlohmann::json::exception& e) {
        // Text that is not UTF-8.
        throw PreferencesEncodingError(e.what());
    }
}

// ---- Normalisation ----

void Preferences::normalise() {
    // English is taken out, duplicates are dropped with the first one kept, and English is put
    // back at the end. English, Chinese, Chinese becomes Chinese, English. A list with nothing but
    // English falls back to the default modes.
    std::vector<InputMode> modes;
    for (auto m : enabledModes)
        if (m != InputMode::english && std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
    if (modes.empty()) {
        enabledModes = Preferences{}.enabledModes;
    } else {
        modes.push_back(InputMode::english);
        enabledModes = std::move(modes);
    }

    candidatesPerPage = std::clamp<std::int64_t>(candidatesPerPage, 5, 10);

    // A not-a-number value would slip through the clamp, as its comparisons are false, so it is
    // caught first.
    if (!std::isfinite(candidateFontSize)) {
        candidateFontSize = Preferences{}.candidateFontSize;
    } else {
        // Rounds to an even size before limiting it: 15 gives 7.5, rounds to 8 and becomes 16,
        // while 40 is cut to 28.
        candidateFontSize = std::clamp(2.0 * std::round(candidateFontSize / 2.0), 12.0, 28.0);
    }

    const auto& options = expiryOptions;
    if (std::find(options.begin(), options.end(), learnedWordExpiryDays) == options.end()) {
        if (learnedWordExpiryDays < 0) {
            learnedWordExpiryDays = Preferences{}.learnedWordExpiryDays;
        } else {
            // An unlisted value moves up to the nearest larger option, and one above the largest
            // option becomes 0. The search keeps the smallest match, so the options need not be
            // sorted.
            std::optional<std::int64_t> next;
            for (auto option : options)
                if (option > learnedWordExpiryDays && (!next || option < *next)) next = option;
            learnedWordExpiryDays = next.value_or(0);
        }
    }
}

// ---- First values from the preferred languages ----

Preferences::Preferences(const std::vector<std::string>& preferredLanguages) {
    // The first Japanese or Chinese tag decides and ends the search. Other languages are passed
    // over, so `en-US` followed by `ja-JP` still puts Japanese first. Without a match the defaults
    // stand.
    for (const auto& tag : preferredLanguages) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
        // A malformed tag is skipped, and later ones still count.
        if (U_FAILURE(status)) continue;
        const std::string_view language = locale.getLanguage();
        if (language == "ja") {
            enabledModes = {InputMode::japanese, InputMode::chinese, InputMode::english};
            return;
        }
        if (language == "zh") {
            const std::string_view region = locale.getCountry();
            const std::string_view script = locale.getScript();
            // The region is tested before the script because it is more specific: `zh-Hant-HK`
            // gets the Hong Kong form and `zh-Hant` the general traditional one. `zh-CN` matches
            // nothing here and keeps the default script.
            if (region == "TW") chineseScript = ChineseScript::traditionalTaiwan;
            else if (region == "HK" || region == "MO") chineseScript = ChineseScript::traditionalHongKong;
            else if (script == "Hant") chineseScript = ChineseScript::traditional;
            return;
        }
    }
}

std::vector<std::string> systemPreferredLanguages(
    const std::function<std::optional<std::string>(const char*)>& environment) {
    std::vector<std::string> names;
    const auto split = [&](const std::string& list) {
        std::size_t start = 0;
        // The condition includes the end of the string, so the last entry is taken even without a
        // colon after it. Empty entries get in as well and are dropped by the `base.empty()` test
        // below.
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(':', start), list.size());
            names.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    };
    // The entries of `LANGUAGE` come first, in their own order. Of the three variables after it
    // only the first non-empty one is used, so `LC_ALL` hides `LANG`.
    if (auto language = environment("LANGUAGE")) split(*language);
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = environment(variable); value && !value->empty()) {
            names.push_back(*value);
            break;
        }
    }

    std::vector<std::string> tags;
    for (const auto& name : names) {
        // POSIX names: language[_territory][.codeset][@modifier]; only the first two name a language.
        const std::string base = name.substr(0, name.find_first_of(".@"));
        if (base.empty() || base == "C" || base == "POSIX") continue;
        const icu::Locale locale = icu::Locale::createCanonical(base.c_str());
        if (locale.isBogus() || std::string_view(locale.getLanguage()).empty()) continue;
        UErrorCode status = U_ZERO_ERROR;
        auto tag = locale.toLanguageTag<std::string>(status);
        if (U_FAILURE(status) || tag.empty() || tag == "und") continue;
        // Different names can give one tag, such as `ja_JP` and `ja_JP.UTF-8`; it keeps its
        // earlier, more preferred place.
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    return tags;
}

std::vector<std::string> systemPreferredLanguages() {
    // An unset variable becomes an empty optional. A set one is copied at once, because a later
    // change to the environment may invalidate the pointer from `getenv`.
    return systemPreferredLanguages([](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    });
}

}  // namespace ravo
