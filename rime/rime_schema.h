#pragma once
// The settings librime's one schema ("ravo") is generated from, and its text.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/settings_values.h"

namespace ravo {

struct RimeSchema {
    ChineseKeyboard keyboard = ChineseKeyboard::pinyin;
    PinyinScheme scheme = PinyinScheme::fullPinyin;
    std::set<FuzzyPinyin> fuzzy;
    std::optional<std::string> grammar;
    ChineseDictionary dictionary = ChineseDictionary::wanxiang;

    static constexpr std::string_view schemaID = "ravo";
    // The tables with tone marks, which the zhuyin keyboard types with tone keys.
    static constexpr std::string_view dictionaryName = "ravo";
    // The same tables without tone marks, for the pinyin keyboards: one typed
    // spelling then names one syllable instead of up to five, which makes
    // librime's lookups several times cheaper on abbreviated input.
    static constexpr std::string_view tonelessDictionaryName = "ravo_toneless";
    static constexpr std::string_view rimeIceDictionaryName = "ravo_ice";
    static constexpr std::string_view rimeIceFolder = "rime-ice";
    static constexpr std::array<std::string_view, 5> rimeIceTables = {"8105", "base", "ext", "tencent", "others"};
    static constexpr std::string_view grammarLanguage = "wanxiang-lts-zh-hans";
    // librime switch and OpenCC configuration of every script but simplified.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> scriptOptions = {{
        {"s2t", "s2t.json"},
        {"s2tw", "s2twp.json"},
        {"s2hk", "s2hk.json"},
        {"s2jp", "s2jp.json"},
    }};

    // The whole "ravo.schema.yaml".
    std::string yaml(std::string_view version) const;
    // The dictionary (and prism) the translator uses.
    std::string_view translatorDictionary() const;
    // Spelling-algebra references ("file:/node/path"), in the order the speller applies them.
    std::vector<std::string> algebraRules() const;

    static std::string rimeIceManifest(std::string_view version);
    // The switch that turns on a script's conversion; none for simplified.
    static std::optional<std::string_view> option(ChineseScript script);

    bool operator==(const RimeSchema&) const = default;
};

// Node names in the pinyin algebra file.
std::string_view algebraNode(FuzzyPinyin pair);
std::string_view algebraNode(PinyinScheme scheme);

// Whether a double-pinyin scheme types a final on the semicolon key.
bool usesSemicolon(PinyinScheme scheme);

// A YAML double-quoted scalar: backslashes doubled, then quotes escaped.
std::string quotedYAML(std::string_view text);

}  // namespace ravo
