#pragma once
// Character counts and the written form of word lists, as the engine and the
// refiner measure clauses.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/dictionary/dicdata_element.h"
#include "platform/text.h"

namespace ravo::clause_text {

inline int characterCount(std::string_view s) { return static_cast<int>(platform::text::characterCount(s)); }

// The words from..to joined.
inline std::string joinedWords(const std::vector<kanakanji::DicdataElement>& data, std::size_t from = 0,
                               std::size_t to = std::string::npos) {
    std::string out;
    for (std::size_t i = from; i < std::min(to, data.size()); ++i) out += data[i].word;
    return out;
}

}  // namespace ravo::clause_text
