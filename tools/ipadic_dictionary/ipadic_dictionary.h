#pragma once
// Builds the default Japanese dictionary from MeCab's IPADIC source files
// (EUC-JP CSV word lists, matrix.def, dicrc).

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "kanakanji/dictionary/dicdata_element.h"

namespace ipadic {

class GenerationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Summary {
    std::size_t words = 0;            // words written
    std::size_t skippedWords = 0;     // readings the character table cannot key
    std::size_t characters = 0;       // entries of the character-id table
    std::size_t costRows = 0;         // connection-cost files
    std::size_t predictionTables = 0; // follow-on word lists
};

// Words per class kept in one follow-on list, and from one left class.
inline constexpr std::size_t predictionWordsPerClass = 30;
inline constexpr std::size_t predictionWordsPerLeftClass = 3;

// Keeps each spelling with katakana and no kanji one step behind the best
// spelling of the same reading and class written in kanji that at least
// `commonKanjiWords` of the words use (the generator's reasons are in its source).
void preferCommonKanjiSpellings(std::vector<kanakanji::DicdataElement>& words, int commonKanjiWords = 150);

// Reads the source folder and writes the dictionary folder `output` (replacing
// it as a whole once everything is written). Throws GenerationError or
// platform::FileError.
Summary generate(const std::filesystem::path& source, const std::filesystem::path& output);

}  // namespace ipadic
