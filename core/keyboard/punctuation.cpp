/*
 * Turns typed ASCII punctuation into Japanese or Chinese marks. The Japanese functions keep no
 * state and depend on the character and, for comma and full stop, the style. ChinesePunctuator
 * remembers across calls whether each kind of quote is open, so output must be called once per
 * inserted character, in typing order, and reset starts the pairing afresh.
 */
#include "core/keyboard/punctuation.h"

#include "core/keyboard/kana_layout.h"
#include "core/keyboard/width_conversion.h"

namespace ravo {
namespace {

// The string_view keys and values point at literals, which live as long as the program.
const std::unordered_map<std::string_view, std::string_view>& chineseForms() {
    static const std::unordered_map<std::string_view, std::string_view> forms = {
        {",", "，"}, {".", "。"}, {"?", "？"}, {"!", "！"}, {":", "："},  {";", "；"},  {"(", "（"},
        {")", "）"}, {"[", "【"}, {"]", "】"}, {"{", "｛"}, {"}", "｝"},  {"<", "《"},  {">", "》"},
        {"\\", "、"}, {"~", "～"}, {"`", "·"}, {"^", "……"}, {"_", "——"}, {"$", "￥"},
    };
    return forms;
}

bool isASCIIPreserved(std::string_view c) {
    return c.size() == 1 && std::string_view(",.:;?!\"'()").find(c[0]) != std::string_view::npos;
}

}  // namespace

namespace JapanesePunctuation {

std::string_view comma(JapanesePunctuationStyle style) {
    switch (style) {
        case JapanesePunctuationStyle::touten:
        case JapanesePunctuationStyle::toutenPeriod: return "、";
        case JapanesePunctuationStyle::commaPeriod:
        case JapanesePunctuationStyle::commaMaru: return "，";
    }
    return "、";
}

std::string_view period(JapanesePunctuationStyle style) {
    switch (style) {
        case JapanesePunctuationStyle::touten:
        case JapanesePunctuationStyle::commaMaru: return "。";
        case JapanesePunctuationStyle::commaPeriod:
        case JapanesePunctuationStyle::toutenPeriod: return "．";
    }
    return "。";
}


const std::unordered_map<std::string, std::string>& zSymbols() {
    static const std::unordered_map<std::string, std::string> symbols = {
        {".", "…"}, {",", "‥"}, {"-", "〜"}, {"/", "・"}, {"[", "『"}, {"]", "』"},
    };
    return symbols;
}

std::string romajiInput(JapanesePunctuationStyle style, std::string_view c) {
    if (c == ",") return std::string(comma(style));
    if (c == ".") return std::string(period(style));
    if (c == "-") return "ー";
    if (c == "[") return "「";
    if (c == "]") return "」";
    if (c == "/") return "・";
    if (c == "~") return "〜";
    // Letters, digits and anything but a single ASCII byte pass through unchanged; the size test
    // also keeps c[0] off an empty text. The marks handled above never reach the width conversion
    // below.
    if (c.size() != 1 || static_cast<unsigned char>(c[0]) >= 0x80 || isASCIILetterOrDigit(c)) return std::string(c);
    return WidthConversion::fullWidth(c);
}

}  // namespace JapanesePunctuation

bool ChinesePunctuator::handles(std::string_view c) {
    return c == "\"" || c == "'" || chineseForms().contains(c);
}

std::string ChinesePunctuator::output(std::string_view c, const std::optional<std::string>& before) {
    // Automatic width looks at the character before the caret: a full stop stays "." after "3" but
    // becomes 。 after a Han character or when nothing comes before.
    bool keepASCII = width == PunctuationWidth::half ||
                     (width == PunctuationWidth::automatic && before && isASCIILetterOrDigit(*before));
    // Returning ahead of the quote branches leaves the flags alone, so in automatic width the
    // apostrophe in "don't" opens no quote. Marks outside the preserved set take their Chinese
    // form even in half width: "[" still gives 【.
    if (keepASCII && isASCIIPreserved(c)) return std::string(c);
    bool corner = usesCornerQuotes(script);
    if (c == "\"") {
        // The flag is flipped first and then read, so the first quote opens and the second closes.
        doubleQuoteOpen = !doubleQuoteOpen;
        if (doubleQuoteOpen) return corner ? "「" : "“";
        return corner ? "」" : "”";
    }
    if (c == "'") {
        singleQuoteOpen = !singleQuoteOpen;
        if (singleQuoteOpen) return corner ? "『" : "‘";
        return corner ? "』" : "’";
    }
    // This has to come before the table lookup, which would give ￥ for every script.
    if (c == "$" && corner) return "＄";
    if (auto it = chineseForms().find(c); it != chineseForms().end()) return std::string(it->second);
    return std::string(c);
}

}  // namespace ravo
