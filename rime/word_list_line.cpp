/*
 * Turns one line of a tab-separated word list into three fields and counts or splits the syllables
 * of its reading. The fields are views into the caller's buffer, which must outlive them.
 */
#include "rime/word_list_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/core_utilities.h"

namespace ravo {

std::optional<WordListLine> WordListLine::parse(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t first = line.find('\t');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = line.find('\t', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    std::string_view number = line.substr(second + 1);
    // from_chars takes no plus sign; C notation allows one before the digits.
    if (number.starts_with('+')) number.remove_prefix(1);
    // One plus sign is already gone here, so "+-1" and "++1" are refused.
    if (number.empty() || number.front() == '-' || number.front() == '+') return std::nullopt;
    double weight = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), weight);
    // A fourth field fails here, because its tab stops from_chars before the end.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which the finite test refuses.
    if (!std::isfinite(weight) || !(weight > 0)) return std::nullopt;
    return WordListLine{line.substr(0, first), line.substr(first + 1, second - first - 1), weight};
}

// One more than the number of spaces, so "ni hao" gives 2.
int WordListLine::syllableCount() const {
    if (reading.empty()) return 0;
    return static_cast<int>(std::count(reading.begin(), reading.end(), ' ')) + 1;
}

}  // namespace ravo

namespace ravo {

std::vector<std::string_view> WordListLine::syllables() const { return spaceSeparated(reading); }

}  // namespace ravo
