#pragma once
// The request the conversion command and the conversion benchmark send: ten
// paths, Japanese predictions, the default special candidates, no learning.

#include "kanakanji/conversion/kana_kanji_converter.h"

namespace kanakanji_convert {

inline kanakanji::ConvertRequestOptions requestOptions() {
    using namespace kanakanji;
    return ConvertRequestOptions(10, false, true, false, KeyboardLanguage::ja_JP, false, false, false,
                                 LearningType::nothing, 0, false, {}, {}, TextReplacer::empty(), std::nullopt,
                                 ConvertRequestOptions::PellornMode::off(), false, std::nullopt);
}

}  // namespace kanakanji_convert
