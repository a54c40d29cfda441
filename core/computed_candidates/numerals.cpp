/*
 * Spells a string of ASCII digits as numerals by cutting it into groups of four from the right,
 * spelling each group with its thousand, hundred and ten units, and adding the unit of the group
 * itself. The positional style skips the grouping and replaces digit by digit. Financial amounts
 * use the same speller for the yuan and add jiao and fen from the fraction digits. The digits stay
 * text throughout, so the longest input is set by the four group units, not by an integer type.
 */
#include "core/computed_candidates/numerals.h"

#include <array>
#include <vector>

namespace ravo::Numerals {
namespace {

using Digits = std::array<std::string_view, 10>;

constexpr Digits plainDigits{"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
constexpr Digits financialDigits{"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
constexpr Digits positionalDigits{"〇", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

const Digits& digitsOf(Style style) {
    switch (style) {
        case Style::chineseFinancial: return financialDigits;
        case Style::positionalKanji: return positionalDigits;
        case Style::chinese:
        case Style::kanji: break;
    }
    return plainDigits;
}

// Thousands, hundreds, tens, ones.
std::array<std::string_view, 4> placeUnits(Style style) {
    if (style == Style::chineseFinancial) return {"仟", "佰", "拾", ""};
    return {"千", "百", "十", ""};
}

// Ones, ten-thousands, hundred-millions, trillions.
std::array<std::string_view, 4> groupUnits(Style style) {
    if (style == Style::kanji) return {"", "万", "億", "兆"};
    return {"", "万", "亿", "万亿"};
}

// True for empty text too: spell tests for that case itself, and financialAmount relies on it to
// accept a missing fraction.
bool isDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Takes one to four digits; with more, 4 - group.size() would wrap around. Zeros padded on the
// left line each digit up with its unit, so "110" is read as "0110" and gives 一百一十, or 百十 in
// kanji.
std::string spellGroup(std::string_view group, Style style, bool omitLeadingOne) {
    const std::string padded = std::string(4 - group.size(), '0') + std::string(group);
    const auto& digits = digitsOf(style);
    const auto units = placeUnits(style);
    std::string out;
    bool zeroPending = false;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = padded[i] - '0';
        if (digit == 0) {
            // A zero is only remembered once something has been written, and only written when a
            // later digit follows: 1001 gives 一千零一 with a single 零, and 1100 gives 一千一百 with none.
            zeroPending = !out.empty();
            continue;
        }
        if (zeroPending && style != Style::kanji) out += digits[0];
        // Kanji drops the one before 千, 百 and 十 but keeps it in the ones place, where the unit is
        // empty. Chinese drops it only before a 十 that starts the number.
        const bool dropOne = digit == 1 && !units[i].empty() &&
                             (style == Style::kanji || (omitLeadingOne && units[i] == "十" && out.empty()));
        if (!dropOne) out += digits[digit];
        out += units[i];
        zeroPending = false;
    }
    return out;
}

}  // namespace

std::optional<std::string> spell(std::string_view digits, Style style) {
    // Sixteen digits fill the four groups that groupUnits can name; one more group would index
    // past its end. Leading zeros count towards the limit.
    if (digits.empty() || digits.size() > 16 || !isDigits(digits)) return std::nullopt;
    const auto& table = digitsOf(style);
    if (style == Style::positionalKanji) {
        std::string out;
        for (char c : digits) out += table[c - '0'];
        return out;
    }

    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string_view::npos) return std::string(style == Style::kanji ? "〇" : "零");
    digits.remove_prefix(firstNonZero);

    // Groups of four counted from the right, most significant first.
    std::vector<std::string_view> groups;
    // The first group takes the remainder: "12345" splits into "1" and "2345".
    std::size_t firstLength = digits.size() % 4 == 0 ? 4 : digits.size() % 4;
    groups.push_back(digits.substr(0, firstLength));
    for (std::size_t at = firstLength; at < digits.size(); at += 4) groups.push_back(digits.substr(at, 4));

    const auto units = groupUnits(style);
    const bool chineseStyle = style == Style::chinese || style == Style::chineseFinancial;
    std::string result;
    bool skipped = false;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        int value = 0;
        for (char c : groups[i]) value = value * 10 + (c - '0');
        if (value == 0) {
            skipped = true;
            continue;
        }
        // A 零 marks a gap between groups, either a skipped group of zeros or a group without
        // thousands, and is written once even when both hold: 100000001 gives 一亿零一, 10500 gives
        // 一万零五百.
        if (chineseStyle && !result.empty() && (skipped || value < 1000)) result += table[0];
        // Leading zeros are gone by now, so a first group of two digits starts with its tens:
        // 120000 gives 十二万, while 112 keeps its 一十.
        const bool omitLeadingOne = style == Style::chinese && i == 0 && groups[i].size() == 2;
        result += spellGroup(groups[i], style, omitLeadingOne);
        result += units[groups.size() - 1 - i];
        skipped = false;
    }
    return result;
}

std::optional<std::string> financialAmount(std::string_view decimal) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = decimal.find('.', start);
        parts.push_back(decimal.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (parts.size() > 2) return std::nullopt;

    // An amount may start with the point: ".5" gives 零元伍角.
    const std::string_view integerPart = parts[0].empty() ? std::string_view("0") : parts[0];
    auto yuan = spell(integerPart, Style::chineseFinancial);
    if (!yuan) return std::nullopt;

    const std::string_view fraction = parts.size() == 2 ? parts[1] : std::string_view();
    if (!isDigits(fraction) || fraction.size() > 2) return std::nullopt;
    const int jiao = fraction.size() > 0 ? fraction[0] - '0' : 0;
    const int fen = fraction.size() > 1 ? fraction[1] - '0' : 0;

    std::string out = *yuan + "元";
    if (jiao == 0 && fen == 0) return out + "整";
    if (jiao > 0) {
        out += financialDigits[jiao];
        out += "角";
    } else {
        // Both digits being zero has returned above, so fen is at least one here and 零 fills the
        // empty jiao place: "3.05" gives 叁元零伍分.
        out += "零";
    }
    if (fen > 0) {
        out += financialDigits[fen];
        out += "分";
    }
    return out;
}

}  // namespace ravo::Numerals
