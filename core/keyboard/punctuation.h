#pragma once
// Chinese and Japanese punctuation for keys typed in those modes.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/settings_values.h"

namespace ravo {

namespace JapanesePunctuation {
// The comma and full stop of a style.
std::string_view comma(JapanesePunctuationStyle style);
std::string_view period(JapanesePunctuationStyle style);
// The symbol for a character typed right after a "z" in romaji input.
const std::unordered_map<std::string, std::string>& zSymbols();
// What a typed character puts into the Japanese composition in romaji input.
std::string romajiInput(JapanesePunctuationStyle style, std::string_view character);
}  // namespace JapanesePunctuation

// ASCII punctuation to Chinese forms, with straight quotes paired into opening
// and closing marks; some marks stay ASCII after Latin text or in half width.
struct ChinesePunctuator {
    explicit ChinesePunctuator(PunctuationWidth width) : width(width) {}

    PunctuationWidth width;
    ChineseScript script = ChineseScript::simplified;

    // One of the 20 keys with a Chinese form, or a straight quote.
    static bool handles(std::string_view character);
    // The text to insert for a typed character, given the character before the caret.
    std::string output(std::string_view character, const std::optional<std::string>& before);
    // Closes both quotes.
    void reset() { doubleQuoteOpen = singleQuoteOpen = false; }

    bool operator==(const ChinesePunctuator&) const = default;

private:
    bool doubleQuoteOpen = false;
    bool singleQuoteOpen = false;
};

}  // namespace ravo
