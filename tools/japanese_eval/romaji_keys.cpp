/*
 * Spells a hiragana reading as the Latin keys that type it. A table built on first use maps one or
 * two kana to their keys, and romajiKeys walks the reading from left to right, looking up one
 * piece at a time. ん and っ depend on what follows: ん looks one kana ahead, while っ leaves a flag
 * that the next kana looked up acts on.
 */
#include "tools/japanese_eval/romaji_keys.h"

#include <map>

#include "platform/text.h"

namespace ravo::japaneseeval {
namespace {

const std::map<std::u32string, std::string>& table() {
    static const std::map<std::u32string, std::string> keys = [] {
        std::map<std::u32string, std::string> t;
        const char32_t* rows[] = {U"あいうえお", U"かきくけこ", U"さしすせそ", U"たちつてと", U"なにぬねの", U"はひふへほ",
                                  U"まみむめも", U"らりるれろ", U"がぎぐげご", U"ざじずぜぞ", U"だぢづでど", U"ばびぶべぼ",
                                  U"ぱぴぷぺぽ", U"ぁぃぅぇぉ"};
        const char* consonants[] = {"", "k", "s", "t", "n", "h", "m", "r", "g", "z", "d", "b", "p", "x"};
        const char* vowels[] = {"a", "i", "u", "e", "o"};
        // rows and consonants pair by index, so a row added to one needs its consonant at the same
        // place in the other.
        for (std::size_t r = 0; r < std::size(rows); ++r)
            for (int v = 0; v < 5; ++v) t[std::u32string(1, rows[r][v])] = std::string(consonants[r]) + vowels[v];
        const std::pair<const char32_t*, const char*> special[] = {
            {U"し", "shi"}, {U"ち", "chi"}, {U"つ", "tsu"}, {U"ふ", "fu"}, {U"じ", "ji"}, {U"や", "ya"}, {U"ゆ", "yu"},
            {U"よ", "yo"}, {U"わ", "wa"}, {U"を", "wo"}, {U"ゃ", "xya"}, {U"ゅ", "xyu"}, {U"ょ", "xyo"}, {U"ゎ", "xwa"},
            {U"っ", "xtu"}, {U"ゔ", "vu"}, {U"ー", "-"}, {U"、", ","}, {U"。", "."}, {U"しぇ", "she"}, {U"ちぇ", "che"},
            {U"じぇ", "je"}, {U"ふぁ", "fa"}, {U"ふぃ", "fi"}, {U"ふぇ", "fe"}, {U"ふぉ", "fo"}, {U"てぃ", "thi"},
            {U"でぃ", "dhi"}, {U"でゅ", "dhu"}, {U"とぅ", "twu"}, {U"うぃ", "whi"}, {U"うぇ", "whe"}, {U"うぉ", "who"},
            {U"ゔぁ", "va"}, {U"ゔぃ", "vi"}, {U"ゔぇ", "ve"}, {U"ゔぉ", "vo"}, {U"つぁ", "tsa"}, {U"ちゃ", "cha"},
            {U"ちゅ", "chu"}, {U"ちょ", "cho"}, {U"しゃ", "sha"}, {U"しゅ", "shu"}, {U"しょ", "sho"}, {U"じゃ", "ja"},
            {U"じゅ", "ju"}, {U"じょ", "jo"}, {U"ぢゃ", "dya"}, {U"ぢゅ", "dyu"}, {U"ぢょ", "dyo"}};
        // Runs after the rows so that these replace the regular spellings: し was entered as si and
        // becomes shi.
        for (const auto& [kana, romaji] : special) t[kana] = romaji;
        // きゃ, にゅ, ぴょ and the like.
        const std::pair<char32_t, const char*> yRows[] = {{U'き', "k"}, {U'に', "n"}, {U'ひ', "h"}, {U'み', "m"},
                                                          {U'り', "r"}, {U'ぎ', "g"}, {U'び', "b"}, {U'ぴ', "p"}};
        const std::pair<char32_t, const char*> small[] = {{U'ゃ', "ya"}, {U'ゅ', "yu"}, {U'ょ', "yo"}};
        for (const auto& [kana, consonant] : yRows)
            for (const auto& [s, tail] : small) t[std::u32string{kana, s}] = std::string(consonant) + tail;
        for (char32_t d = U'0'; d <= U'9'; ++d) t[std::u32string(1, d)] = std::string(1, static_cast<char>(d));
        return t;
    }();
    return keys;
}

// Letters that would change the reading after a single n: a vowel or y would join it into one
// syllable, and a second n would spell ん itself.
bool isVowelOrYOrN(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o' || c == 'y' || c == 'n'; }

}  // namespace

std::optional<std::string> romajiKeys(std::string_view hiragana) {
    const std::u32string text = platform::text::scalars(hiragana);
    std::string out;
    bool doubleNext = false;  // a っ waiting for the next consonant
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text[i];
        if (c == U'ん') {
            // n alone before a consonant; nn before a vowel, y, n or at the end.
            std::string next;
            if (i + 1 < text.size())
                if (const auto it = table().find(std::u32string(1, text[i + 1])); it != table().end()) next = it->second;
            // Digits, the long mark and punctuation sort below 'a' and also take nn. ほんや gives ho,
            // nn, ya; しんぶ gives shi, n, bu.
            out += (next.empty() || isVowelOrYOrN(next[0]) || next[0] < 'a') ? "nn" : "n";
            ++i;
            continue;
        }
        // A っ at the end or before another っ is left to the table, which spells it xtu: っっか gives
        // xtu, then kka.
        if (c == U'っ' && i + 1 < text.size() && text[i + 1] != U'っ') {
            doubleNext = true;
            ++i;
            continue;
        }
        std::string romaji;
        // Two kana are tried first, or しゃ would come out as shixya instead of sha.
        for (const std::size_t length : {2u, 1u}) {
            if (i + length > text.size()) continue;
            if (const auto it = table().find(text.substr(i, length)); it != table().end()) {
                romaji = it->second;
                i += length;
                break;
            }
        }
        // One character without an entry, such as a kanji or katakana, fails the whole reading
        // rather than being dropped.
        if (romaji.empty()) return std::nullopt;
        // まっちゃ doubles the c of cha into maccha; before あ, な, や or ー the っ is typed out as xtu.
        if (doubleNext) {
            const char first = romaji[0];
            if (first >= 'a' && first <= 'z' && !isVowelOrYOrN(first)) out += first;
            else out += "xtu";
            doubleNext = false;
        }
        out += romaji;
    }
    if (doubleNext) out += "xtu";
    return out;
}

}  // namespace ravo::japaneseeval
