#include "frontend/localization.h"

namespace ravo {

std::string localized(std::string_view english) { return std::string(english); }

std::string displayName(ChineseScript script) {
    switch (script) {
        case ChineseScript::simplified: return localized("Simplified");
        case ChineseScript::traditional: return localized("Traditional");
        case ChineseScript::traditionalTaiwan: return localized("Traditional (Taiwan)");
        case ChineseScript::traditionalHongKong: return localized("Traditional (Hong Kong)");
        case ChineseScript::japanese: return localized("Japanese Kanji");
    }
    return {};
}

}  // namespace ravo
