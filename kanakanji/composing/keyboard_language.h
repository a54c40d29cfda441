#pragma once
// The keyboard language of a conversion request.

#include "kanakanji/coding.h"

namespace kanakanji {

enum class KeyboardLanguage { en_US, ja_JP, el_GR, none };

KANAKANJI_RAW_VALUES(KeyboardLanguage, std::string_view,
                     {KeyboardLanguage::en_US, "en_US"}, {KeyboardLanguage::ja_JP, "ja_JP"},
                     {KeyboardLanguage::el_GR, "el_GR"}, {KeyboardLanguage::none, "none"});

}  // namespace kanakanji
