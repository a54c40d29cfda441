/*
 * Formats words and floats as text and holds the two sentence-boundary words, each built once on
 * first use and shared by reference.
 */
#include "kanakanji/dictionary/dicdata_element.h"

#include <charconv>
#include <cmath>

namespace kanakanji {

std::string formatFloat(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    // The shortest form of a float fits well within 64 characters, so the error code needs no
    // check.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // to_chars writes 3 as "3" and 1e20 as "1e+20": only a text with neither point nor exponent
    // gets ".0".
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string DicdataElement::debugDescription() const {
    auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
    return "(ruby: " + ruby + ", word: " + word + ", cid: (" + std::to_string(lcid) + ", " +
           std::to_string(rcid) + "), mid: " + std::to_string(mid) +
           ", value: " + formatFloat(baseValue) + "+" + formatFloat(adjust) + "=" +
           formatFloat(value()) + ", metadata: (isLearned: " +
           flag(metadata.contains(DicdataElementMetadata::isLearned)) +
           ", isFromUserDictionary: " +
           flag(metadata.contains(DicdataElementMetadata::isFromUserDictionary)) + "))";
}

const DicdataElement& DicdataElement::bosElement() {
    // Meaning id 500, which the end word carries too, makes the meaning cost 0 on either side of a
    // pair.
    static const DicdataElement element("", "", 0, 0, 500, 0);
    return element;
}

const DicdataElement& DicdataElement::eosElement() {
    static const DicdataElement element("", "", 1316, 1316, 500, 0);
    return element;
}

}  // namespace kanakanji
