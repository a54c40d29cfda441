#pragma once
// The pinyin syllables with which a reading is cut into one syllable per character.

#include <string_view>
#include <vector>

#include "core/text_analysis/lexicon.h"

namespace ravo {

struct PinyinSyllabary {
    // Only syllables with a vowel letter (a e i o u v) are kept.
    explicit PinyinSyllabary(const WordSet& syllables);
    PinyinSyllabary() = default;

    WordSet syllables;
    int longest = 0;  // characters of the longest syllable

    // Up to `limit` ways of cutting `text` into `count` syllables, each the list of
    // character offsets where one syllable ends and the next begins, in ascending order.
    std::vector<std::vector<int>> splits(std::string_view text, int count, int limit) const;

    bool operator==(const PinyinSyllabary& other) const { return syllables == other.syllables; }
};

}  // namespace ravo
