#pragma once
// Every dictionary reading is katakana; hiragana is raised by 0x60 on UTF-16 units.

#include <string>
#include <string_view>

namespace kanakanji {

// UTF-16 units of the text, U+3041 to U+3096 raised by 0x60.
std::u16string hiraganaToKatakanaCodeUnits(std::string_view text);
// The text built from those units.
std::string katakanaForm(std::string_view text);

}  // namespace kanakanji
