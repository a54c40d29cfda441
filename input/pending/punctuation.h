#pragma once
// Temporary stand-in until the text-analysis punctuation lands in core.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings_values.h"

namespace ravo {
// Its own namespace keeps it from clashing with the real one at link time.
namespace standin {

struct ChinesePunctuator {
    PunctuationWidth width;
    ChineseScript script = ChineseScript::simplified;

    explicit ChinesePunctuator(PunctuationWidth width) : width(width) {}
    static bool handles(std::string_view character);
    std::string output(std::string_view character, std::optional<std::string_view> after);
    void reset() { doubleQuoteOpen_ = singleQuoteOpen_ = false; }

private:
    bool doubleQuoteOpen_ = false;
    bool singleQuoteOpen_ = false;
};

std::string_view comma(JapanesePunctuationStyle style);
std::string_view period(JapanesePunctuationStyle style);
std::string romajiInput(JapanesePunctuationStyle style, std::string_view character);
const std::map<std::string, std::string, std::less<>>& zSymbols();

}  // namespace standin
using standin::ChinesePunctuator;
using standin::comma;
using standin::period;
using standin::romajiInput;
using standin::zSymbols;
}  // namespace ravo
