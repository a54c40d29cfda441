/*
 * Passes the English title of an input mode or Chinese script through localizable, which takes it
 * as the key.
 */
#include "core/display_names.h"

#include "core/localization.h"

namespace ravo {

std::string displayName(InputMode mode) {
    switch (mode) {
        case InputMode::chinese: return localizable("Chinese");
        case InputMode::japanese: return localizable("Japanese");
        case InputMode::english: return localizable("English");
    }
    // Reached only for a value outside the enumerators; the title is then left unlocalised.
    return "English";
}

std::string displayName(ChineseScript script) {
    switch (script) {
        case ChineseScript::simplified: return localizable("Simplified");
        case ChineseScript::traditional: return localizable("Traditional");
        case ChineseScript::traditionalTaiwan: return localizable("Traditional (Taiwan)");
        case ChineseScript::traditionalHongKong: return localizable("Traditional (Hong Kong)");
        case ChineseScript::japanese: return localizable("Japanese Kanji");
    }
    // As above, but the result is an empty string.
    return {};
}

}  // namespace ravo
