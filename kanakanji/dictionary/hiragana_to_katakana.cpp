/*
 * Turns hiragana into katakana by adding 0x60 to the code points 0x3041 to 0x3096, so あ (0x3042)
 * becomes ア (0x30A2); one function returns UTF-16 units, the other works directly on UTF-8.
 */
#include "kanakanji/dictionary/hiragana_to_katakana.h"

#include "platform/text.h"

namespace kanakanji {

std::u16string hiraganaToKatakanaCodeUnits(std::string_view text) {
    std::u16string units = platform::text::toUTF16(text);
    for (char16_t& u : units)
        if (u >= 0x3041 && u <= 0x3096) u = static_cast<char16_t>(u + 0x60);
    return units;
}

std::string katakanaForm(std::string_view text) {
    // Done on the UTF-8 bytes: hiragana are three-byte sequences starting E3.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        if (b0 == 0xE3 && i + 2 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80) {
                char32_t cp = (char32_t{b0} & 0x0F) << 12 | (char32_t{b1} & 0x3F) << 6 | (b2 & 0x3F);
                // The shifted code point still takes three bytes, so the output is exactly as long
                // as the input.
                if (cp >= 0x3041 && cp <= 0x3096) cp += 0x60;
                out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
                out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
                i += 3;
                continue;
            }
        }
        // Other bytes, including those of a sequence that is cut short or lacks continuation
        // bytes, are copied one at a time.
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

}  // namespace kanakanji
