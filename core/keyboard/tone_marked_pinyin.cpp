/*
 * Converts a single syllable by splitting it into characters and looking vowels up in one table of
 * marked letters, which is read in both directions. From code to spelling, the digit chooses the
 * mark and a placement rule chooses the letter that carries it. From spelling to code, each marked
 * letter gives back its base and tone. The rule list is derived from the same table, so a letter
 * added there reaches both codeOfTonedPinyin and toneRules.
 */
#include "core/keyboard/tone_marked_pinyin.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/text.h"

namespace ravo::Zhuyin {
namespace {

struct TonedVowel {
    char base;
    std::array<const char*, 4> marked;  // tones 1 to 4
};

constexpr std::array<TonedVowel, 6> tonedVowels = {{
    {'a', {"ā", "á", "ǎ", "à"}},
    {'o', {"ō", "ó", "ǒ", "ò"}},
    {'e', {"ē", "é", "ě", "è"}},
    {'i', {"ī", "í", "ǐ", "ì"}},
    {'u', {"ū", "ú", "ǔ", "ù"}},
    {'v', {"ǖ", "ǘ", "ǚ", "ǜ"}},
}};

struct MarkedLetter {
    char base;
    int tone;
};

// Marked letter (composed form) to its base letter and tone.
const std::unordered_map<std::string, MarkedLetter>& markedLetters() {
    // Built once on first use. Six vowels with four tones and five nasals make 29 entries, and
    // toneRules adds four more rules to them.
    static const auto map = [] {
        std::unordered_map<std::string, MarkedLetter> m;
        for (const auto& v : tonedVowels)
            for (int t = 0; t < 4; ++t) m.emplace(v.marked[t], MarkedLetter{v.base, t + 1});
        // Syllabic nasals.
        m.emplace("ń", MarkedLetter{'n', 2});
        m.emplace("ň", MarkedLetter{'n', 3});
        m.emplace("ǹ", MarkedLetter{'n', 4});
        m.emplace("ḿ", MarkedLetter{'m', 2});
        m.emplace("m\xCC\x80", MarkedLetter{'m', 4});  // m + U+0300, no composed form
        return m;
    }();
    return map;
}

// Expects a tone from 1 to 4, since tone - 1 indexes the array. A base outside the table gives
// nullptr, which must not be appended to a string; tonedPinyin passes only positions that hold a
// vowel.
const char* marked(char base, int tone) {
    for (const auto& v : tonedVowels)
        if (v.base == base) return v.marked[tone - 1];
    return nullptr;
}

}  // namespace

std::optional<std::string> tonedPinyin(std::string_view code) {
    if (code.empty()) return std::nullopt;
    std::vector<std::string> characters = platform::text::characters(code);
    const std::string& last = characters.back();
    if (last.size() != 1 || last[0] < '1' || last[0] > '5') return std::nullopt;
    int tone = last[0] - '0';
    characters.pop_back();
    if (characters.empty()) return std::nullopt;
    std::string letters;
    for (const auto& c : characters) {
        if (c.size() != 1 || c[0] < 'a' || c[0] > 'z') return std::nullopt;
        letters += c;
    }

    std::optional<std::size_t> target;
    // Tone 5 has no mark, so no target is set and a vowel is not required.
    if (tone != 5) {
        // The mark goes on a, else e, else the o of "ou", else the last vowel: hao3 gives hǎo,
        // gui4 gives guì and liu2 gives liú.
        if (auto a = letters.find('a'); a != std::string::npos) target = a;
        else if (auto e = letters.find('e'); e != std::string::npos) target = e;
        else if (auto ou = letters.find("ou"); ou != std::string::npos) target = ou;
        else if (auto v = letters.find_last_of("aeoiuv"); v != std::string::npos) target = v;
        else return std::nullopt;
    }

    std::string out;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (target && i == *target) out += marked(letters[i], tone);
        else if (letters[i] == 'v') out += "ü";
        else out += letters[i];
    }
    return out;
}

std::string codeOfTonedPinyin(std::string_view toned) {
    const auto& table = markedLetters();
    std::string out;
    int tone = 5;
    for (const std::string& c : platform::text::characters(toned)) {
        // Table keys are composed letters, so a base letter followed by a combining mark has to be
        // composed before the lookup.
        std::string composed = platform::text::nfc(c);
        if (auto it = table.find(composed); it != table.end()) {
            out += it->second.base;
            tone = it->second.tone;
        } else if (composed == "ü") {
            out += 'v';
        } else {
            out += c;
        }
    }
    out += static_cast<char>('0' + tone);
    return out;
}

const std::vector<std::string>& toneRules() {
    static const auto rules = [] {
        std::vector<std::pair<std::u32string, std::string>> byLetter;
        for (const auto& [letter, value] : markedLetters())
            byLetter.emplace_back(platform::text::scalars(letter),
                                  "xform/" + letter + "/" + value.base + std::to_string(value.tone) + "/");
        // Hash map order is unspecified; sorting by scalars gives the list a fixed order.
        std::sort(byLetter.begin(), byLetter.end());
        std::vector<std::string> r;
        for (auto& [_, rule] : byLetter) r.push_back(std::move(rule));
        r.emplace_back("xlit/ü/v/");
        // Moves the digit behind the letters: zhōng has become zho1ng, and this makes it zhong1.
        r.emplace_back("xform/^([a-z]*)([1-4])([a-z]*)$/$1$3$2/");
        // Only spellings still without a digit match. The underscore keeps a 5 from directly
        // following $1, where it could be read as part of the group number.
        r.emplace_back("xform/^([a-z]+)$/$1_/");
        r.emplace_back("xform/_$/5/");
        return r;
    }();
    return rules;
}

}  // namespace ravo::Zhuyin
