/*
 * Folds a typed Latin spelling to a lookup key, or refuses it. Pure ASCII goes straight to a
 * filter on each character; other text first passes through a replacement table and compatibility
 * decomposition, then through the same filter. The filter lower-cases letters, keeps digits, drops
 * separators and non-spacing marks, and stops at anything else.
 */
#include "core/text_analysis/loanword_spelling.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"

namespace ravo::LoanwordSpelling {
namespace {

// Letters that compatibility decomposition leaves outside ASCII.
const std::unordered_map<std::string, std::string>& foldingTable() {
    static const std::unordered_map<std::string, std::string> table = {
        {"ß", "ss"}, {"ẞ", "ss"}, {"æ", "ae"}, {"Æ", "ae"}, {"œ", "oe"}, {"Œ", "oe"}, {"ø", "o"},
        {"Ø", "o"},  {"ð", "d"},  {"Ð", "d"},  {"þ", "th"}, {"Þ", "th"}, {"ł", "l"},  {"Ł", "l"},
        {"đ", "d"},  {"Đ", "d"},  {"ı", "i"},  {"ħ", "h"},  {"ŋ", "n"},
    };
    return table;
}

const std::unordered_set<char32_t>& separators() {
    static const std::unordered_set<char32_t> set = {
        0x0020, 0x0009, 0x002D, 0x0027, 0x2019, 0x02BB, 0x02BC, 0x002E, 0x2010, 0x00B7, 0x30FB, 0x0026, 0x005F, 0x3000,
    };
    return set;
}

}  // namespace

std::optional<std::string> key(std::string_view typed) {
    std::string folded;
    std::string_view text = typed;
    const bool ascii =
        std::none_of(typed.begin(), typed.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (!ascii) {
        // "Straße" becomes "Strasse" here. An é is not in the table: NFKD splits it into e and
        // U+0301, and the filter below drops the mark.
        const auto& table = foldingTable();
        std::string replaced;
        for (const std::string& c : platform::text::characters(typed)) {
            auto it = table.find(c);
            replaced += it != table.end() ? it->second : c;
        }
        folded = platform::text::nfkd(replaced);
        // A view into `folded`, which is therefore declared outside this block.
        text = folded;
    }

    const auto& separatorSet = separators();
    std::string out;
    out.reserve(text.size());
    bool letter = false;
    auto take = [&](char32_t c) {
        if (c >= U'A' && c <= U'Z') {
            out.push_back(static_cast<char>(c - U'A' + U'a'));
            letter = true;
        } else if (c >= U'a' && c <= U'z') {
            out.push_back(static_cast<char>(c));
            letter = true;
        } else if (c >= U'0' && c <= U'9') {
            out.push_back(static_cast<char>(c));
        } else if (!separatorSet.contains(c) && u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) {
            // One such character refuses the whole text instead of being dropped, so "c++" does
            // not end up under the key "c".
            return false;
        }
        return true;
    };
    if (ascii) {
        for (char c : text)
            if (!take(static_cast<unsigned char>(c))) return std::nullopt;
    } else {
        for (char32_t c : platform::text::scalars(text))
            if (!take(c)) return std::nullopt;
    }
    // Digits do not count as letters: "3d" has a key, while "123", "--" and the empty text have
    // none.
    if (!letter) return std::nullopt;
    return out;
}

}  // namespace ravo::LoanwordSpelling
