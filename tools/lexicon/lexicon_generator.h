#pragma once
// The lexicon resources from packaged data: the pinyin syllables and words from a
// Rime dictionary, the English words from a plain word list, and the loanword
// table from EDICT's katakana headwords and their English glosses.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_analysis/loanword_table.h"

namespace lexicon_generator {

struct Sources {
    std::filesystem::path rimeDictionary;  // e.g. pinyin_simp.dict.yaml
    std::filesystem::path wordList;        // one word per line, e.g. wamerican
    std::filesystem::path edict;           // EUC-JP
    // Licence notices copied beside the generated files: (file name, source).
    std::vector<std::pair<std::string, std::filesystem::path>> notices;
};

struct Summary {
    std::size_t syllables = 0;
    std::size_t englishWords = 0;
    std::size_t pinyinWords = 0;
    std::size_t loanwordKeys = 0;
};

// Multi-character pinyin words are kept from this weight up (single characters always).
inline constexpr long long pinyinWordMinimumWeight = 1;
// The most loanwords kept for one spelling.
inline constexpr std::size_t wordsPerSpelling = 6;

// Text in a legacy encoding to UTF-8 through ICU; throws std::runtime_error.
std::string decode(std::string_view bytes, const char* charset);

// A plain word list in the shape of Rime dictionary text (word, word, weight 0),
// so that the list reader of the lexicon applies to it unchanged.
std::string wordListAsRimeDictionary(std::string_view wordList);

// Whether a folded Latin spelling and a katakana word could be one word written
// two ways (their consonant outlines agree for the most part), as opposed to a
// translation.
bool soundsAlike(std::string_view spelling, std::string_view katakana);

// One katakana form of an EDICT entry beside the folded spelling of one of its
// short English glosses; a gloss may translate the word rather than spell it.
struct LoanwordPair {
    std::string spelling;
    std::string katakana;
    bool common = false;  // the entry is marked (P)
    bool operator==(const LoanwordPair&) const = default;
};

// Every such pair of EDICT text (UTF-8), in file order, each once.
std::vector<LoanwordPair> loanwordPairs(std::string_view edict);

// Loanword entries from EDICT text (UTF-8): each katakana headword under the
// folded spelling of each of its short English glosses that sounds like it.
std::vector<ravo::LoanwordTable::Entry> loanwordEntries(std::string_view edict);

// Reads the sources and writes the four lexicon files and the notices into `output`.
// The dictionary's lines through OpenCC's t2s: the word table is in the
// script the engine composes in, and a traditional entry meets its simplified twin.
std::string simplifiedDictionary(std::string_view rimeDictionary);

Summary generate(const Sources& sources, const std::filesystem::path& output);

}  // namespace lexicon_generator
