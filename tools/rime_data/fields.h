#pragma once
// Splitting lines of the source data into fields.

#include <string_view>
#include <vector>

namespace ravo {

// The pieces between separators; empty pieces are kept.
inline std::vector<std::string_view> splitFields(std::string_view s, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(separator, start);
        pieces.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

}  // namespace ravo
