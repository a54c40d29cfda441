#pragma once
// Whether typed Latin letters are pinyin still being typed or an English word.

#include <string_view>

#include "core/text_analysis/lexicon.h"

namespace ravo {

struct LatinInference {
    // Where the typed letters go among the engine's candidates.
    enum class Placement { first, last };

    LatinInference(WordSet syllables, WordSet englishWords, WordSet allowList = {});
    LatinInference(WordSet syllables, PackedWordSet englishWords, WordSet allowList = {});
    LatinInference() : LatinInference(WordSet{}, WordSet{}) {}

    WordSet syllables;           // as loaded: consonant-only syllables count
    PackedWordSet englishWords;  // lower case
    WordSet allowList;           // lowercased words always taken as English
    int longestSyllable = 0;
    WordSet syllablePrefixes;

    Placement placement(std::string_view typed) const;
    // In the allow list, or an English word of 3 or more characters (lowercased).
    bool isEnglishWord(std::string_view text) const;
    // Cuts into syllables (apostrophes between them), the last one possibly unfinished.
    bool isPinyin(std::string_view text) const;
    // Cuts into complete syllables.
    bool isFullSyllables(std::string_view text) const;

    bool operator==(const LatinInference& other) const {
        return syllables == other.syllables && englishWords == other.englishWords && allowList == other.allowList;
    }

private:
    bool segments(std::string_view text, bool unfinishedLast) const;
};

}  // namespace ravo
