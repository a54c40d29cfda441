/*
 * Maps typed ASCII punctuation to Chinese or Japanese forms. The Chinese side is stateful:
 * output() alternates opening and closing quotes until reset(). The Japanese functions keep no
 * state and depend only on their arguments.
 */
#include "input/pending/punctuation.h"

#include "core/kana_layout.h"
#include "core/width_conversion.h"

namespace ravo::standin {

namespace {
const std::map<std::string, std::string, std::less<>>& forms() {
    static const std::map<std::string, std::string, std::less<>> table{
        {",", "，"}, {".", "。"}, {"?", "？"}, {"!", "！"}, {":", "："}, {";", "；"}, {"(", "（"},
        {")", "）"}, {"[", "【"}, {"]", "】"}, {"{", "｛"}, {"}", "｝"}, {"<", "《"}, {">", "》"},
        {"\\", "、"}, {"~", "～"}, {"`", "·"}, {"^", "……"}, {"_", "——"}, {"$", "￥"}};
    return table;
}
}  // namespace

bool ChinesePunctuator::handles(std::string_view c) { return forms().contains(c) || c == "\"" || c == "'"; }

std::string ChinesePunctuator::output(std::string_view c, std::optional<std::string_view> after) {
    // Automatic width keeps ASCII only directly after a letter or digit, so "." after "3" stays
    // "."; with no preceding character it becomes "。".
    const bool keepASCII = width == PunctuationWidth::half ||
                           (width == PunctuationWidth::automatic && after && isASCIILetterOrDigit(*after));
    // Returns before the quote flags flip, so an ASCII quote does not disturb the pairing.
    // Brackets such as "[" are not in this list and are converted even at half width.
    if (keepASCII && c.size() == 1 && std::string_view(",.:;?!\"'()").find(c[0]) != std::string_view::npos)
        return std::string(c);
    const bool corner = usesCornerQuotes(script);
    if (c == "\"") {
        // Flipped first, so the flag describes the quote being returned: the first call opens, the
        // second closes. Single quotes have their own flag, which lets them nest inside double
        // ones.
        doubleQuoteOpen_ = !doubleQuoteOpen_;
        return doubleQuoteOpen_ ? (corner ? "「" : "“") : (corner ? "」" : "”");
    }
    if (c == "'") {
        singleQuoteOpen_ = !singleQuoteOpen_;
        return singleQuoteOpen_ ? (corner ? "『" : "‘") : (corner ? "』" : "’");
    }
    // Must precede the table lookup, which would give "￥".
    if (c == "$" && corner) return "＄";
    if (auto it = forms().find(c); it != forms().end()) return it->second;
    return std::string(c);
}

// Comma and period vary independently: touten gives "、" and "。", toutenPeriod "、" and "．",
// commaMaru "，" and "。".
std::string_view comma(JapanesePunctuationStyle s) {
    return s == JapanesePunctuationStyle::touten || s == JapanesePunctuationStyle::toutenPeriod ? "、" : "，";
}
std::string_view period(JapanesePunctuationStyle s) {
    return s == JapanesePunctuationStyle::touten || s == JapanesePunctuationStyle::commaMaru ? "。" : "．";
}

std::string romajiInput(JapanesePunctuationStyle style, std::string_view c) {
    if (c == ",") return std::string(comma(style));
    if (c == ".") return std::string(period(style));
    if (c == "-") return "ー";
    if (c == "[") return "「";
    if (c == "]") return "」";
    if (c == "/") return "・";
    if (c == "~") return "〜";
    // Letters, digits and anything longer than one byte pass unchanged; only the remaining single
    // bytes are widened.
    if (c.size() != 1 || isASCIILetterOrDigit(c)) return std::string(c);
    return WidthConversion::fullWidth(c);
}

const std::map<std::string, std::string, std::less<>>& zSymbols() {
    static const std::map<std::string, std::string, std::less<>> table{
        {".", "…"}, {",", "‥"}, {"-", "〜"}, {"/", "・"}, {"[", "『"}, {"]", "』"}};
    return table;
}

}  // namespace ravo::standin
