/*
 * Turns a kana reading into keystrokes in two passes over a table built on the first call. The
 * first pass cuts the reading into syllables, taking the longer match first. The second joins
 * their keys, and needs the finished list because the keys for っ depend on the syllable after it.
 */
#pragma once
// The romaji keys that type a hiragana reading (Hepburn spellings the romaji
// table takes: ん as nn, っ by doubling, small kana with x), for benchmarks
// that type the Japanese development set's readings.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace ravo::bench {

// Gives nullopt for the whole reading as soon as one character is not in the table, such as a
// kanji or a katakana letter; an empty reading gives an empty string.
inline std::optional<std::string> romajiKeys(std::string_view hiragana) {
    static const std::map<std::string, std::string, std::less<>> table = [] {
        std::map<std::string, std::string, std::less<>> t;
        // ん takes both n's wherever it stands, so かんい becomes "kanni" and stays apart from かに,
        // "kani".
        const char* rows[][2] = {
            {"あ", "a"},   {"い", "i"},   {"う", "u"},   {"え", "e"},   {"お", "o"},   {"か", "ka"},  {"き", "ki"},
            {"く", "ku"},  {"け", "ke"},  {"こ", "ko"},  {"さ", "sa"},  {"し", "shi"}, {"す", "su"},  {"せ", "se"},
            {"そ", "so"},  {"た", "ta"},  {"ち", "chi"}, {"つ", "tsu"}, {"て", "te"},  {"と", "to"},  {"な", "na"},
            {"に", "ni"},  {"ぬ", "nu"},  {"ね", "ne"},  {"の", "no"},  {"は", "ha"},  {"ひ", "hi"},  {"ふ", "fu"},
            {"へ", "he"},  {"ほ", "ho"},  {"ま", "ma"},  {"み", "mi"},  {"む", "mu"},  {"め", "me"},  {"も", "mo"},
            {"や", "ya"},  {"ゆ", "yu"},  {"よ", "yo"},  {"ら", "ra"},  {"り", "ri"},  {"る", "ru"},  {"れ", "re"},
            {"ろ", "ro"},  {"わ", "wa"},  {"を", "wo"},  {"ん", "nn"},  {"が", "ga"},  {"ぎ", "gi"},  {"ぐ", "gu"},
            {"げ", "ge"},  {"ご", "go"},  {"ざ", "za"},  {"じ", "ji"},  {"ず", "zu"},  {"ぜ", "ze"},  {"ぞ", "zo"},
            {"だ", "da"},  {"ぢ", "di"},  {"づ", "du"},  {"で", "de"},  {"ど", "do"},  {"ば", "ba"},  {"び", "bi"},
            {"ぶ", "bu"},  {"べ", "be"},  {"ぼ", "bo"},  {"ぱ", "pa"},  {"ぴ", "pi"},  {"ぷ", "pu"},  {"ぺ", "pe"},
            {"ぽ", "po"},  {"ぁ", "xa"},  {"ぃ", "xi"},  {"ぅ", "xu"},  {"ぇ", "xe"},  {"ぉ", "xo"},  {"ゃ", "xya"},
            {"ゅ", "xyu"}, {"ょ", "xyo"}, {"ゎ", "xwa"}, {"ゔ", "vu"},  {"ー", "-"},   {"っ", "xtsu"}};
        for (const auto& [kana, keys] : rows) t.emplace(kana, keys);
        // A consonant row kana with a small ya, yu or yo: one syllable.
        const char* small[][2] = {{"ゃ", "a"}, {"ゅ", "u"}, {"ょ", "o"}};
        // The stem already holds the glide, so the bare vowel is added: き with ゃ is "ky" + "a", し
        // with ゅ is "sh" + "u".
        const char* rowsWithY[][2] = {{"き", "ky"}, {"ぎ", "gy"}, {"し", "sh"}, {"じ", "j"},  {"ち", "ch"},
                                      {"に", "ny"}, {"ひ", "hy"}, {"び", "by"}, {"ぴ", "py"}, {"み", "my"},
                                      {"り", "ry"}};
        for (const auto& [kana, stem] : rowsWithY)
            for (const auto& [y, vowel] : small) t.emplace(std::string(kana) + y, std::string(stem) + vowel);
        return t;
    }();
    const auto characters = platform::text::characters(hiragana);
    std::vector<std::string> syllables;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // Pairs are tried before single kana, or きゃ would come out as "kixya" instead of "kya".
        if (i + 1 < characters.size())
            if (auto pair = table.find(characters[i] + characters[i + 1]); pair != table.end()) {
                syllables.push_back(pair->second);
                // Steps over the small kana, which the pair has used up.
                ++i;
                continue;
            }
        const auto one = table.find(characters[i]);
        if (one == table.end()) return std::nullopt;
        syllables.push_back(one->second);
    }
    std::string keys;
    // がっこう is "ga", "xtsu", "ko", "u" here and becomes "gakkou". At the end, or before a vowel, n,
    // ー or an x spelling, っ keeps "xtsu"; a doubled n would read as ん. In っった the first っ sees the
    // x of the second, giving "xtsutta".
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        // っ before a consonant doubles it.
        if (syllables[i] == "xtsu" && i + 1 < syllables.size() && std::string_view("aiueon-x").find(syllables[i + 1][0]) == std::string_view::npos) {
            keys += syllables[i + 1][0];
            continue;
        }
        keys += syllables[i];
    }
    return keys;
}

}  // namespace ravo::bench
