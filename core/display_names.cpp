#include "core/display_names.h"

namespace ravo {

std::string displayName(InputMode mode) {
    switch (mode) {
        case InputMode::chinese: return "Chinese";
        case InputMode::japanese: return "Japanese";
        case InputMode::english: return "English";
    }
    return "English";
}

std::string displayName(ChineseScript script) {
    switch (script) {
        case ChineseScript::simplified: return "Simplified";
        case ChineseScript::traditional: return "Traditional";
        case ChineseScript::traditionalTaiwan: return "Traditional (Taiwan)";
        case ChineseScript::traditionalHongKong: return "Traditional (Hong Kong)";
        case ChineseScript::japanese: return "Japanese Kanji";
    }
    return {};
}

}  // namespace ravo
