#pragma once
// One line of the pinyin word list "pinyin-words.txt": word, tab, syllables
// separated by single spaces, tab, weight. Every reader of the list parses
// lines here, so that all agree on which lines count.

#include <optional>
#include <string_view>
#include <vector>

namespace ravo {

struct WordListLine {
    std::string_view word;
    std::string_view reading;
    double weight = 0;

    // `line` without its line feed; a carriage return before it is not part of
    // the line. None unless there are exactly three fields and the weight is the
    // whole third field, a finite number above zero in C notation.
    static std::optional<WordListLine> parse(std::string_view line);
    // Number of syllables of the reading (0 for an empty one).
    int syllableCount() const;
    // The reading split at spaces, empty pieces dropped.
    std::vector<std::string_view> syllables() const;
};

// Calls `visit` with every line (line feeds end lines; the last needs none).
template <typename Visit>
void forEachLine(std::string_view data, Visit&& visit) {
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        if (end == std::string_view::npos) end = data.size();
        visit(data.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace ravo
