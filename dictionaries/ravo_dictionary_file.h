#pragma once
// The program's own dictionary file: UTF-8 text, one tab-separated row per
// learned word and one per word deletion, under the header "# Ravo dictionary 2"
// and a column line. It carries learned words between devices (the sync
// folder), to and from the user's exports, and into imports. Pure functions:
// no state, no files, no logging.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/learned_word.h"
#include "dictionaries/dictionary_entry.h"

namespace ravo::RavoDictionaryFile {

inline constexpr int formatVersion = 2;
inline constexpr std::string_view header = "# Ravo dictionary 2";
inline constexpr std::string_view columns =
    "# mode\treading\ttext\tkind\tpinned\tcount\tfirst used\tlast used\tshown\tscript";

struct Contents {
    std::vector<LearnedWord> words;        // in file order, each with id 0
    std::vector<WordDeletion> deletions;  // in file order
    bool operator==(const Contents&) const = default;
};

// The bytes of a complete file: words, then deletions, each sorted by mode,
// reading and text. Tabs and line breaks inside a word become spaces. Cannot fail.
std::string encode(std::span<const LearnedWord> words, std::span<const WordDeletion> deletions);

// Every valid row; rows that break a rule are left out, and bytes that are no
// text give empty contents. Cannot fail.
Contents decodeContents(std::string_view bytes);
// decodeContents reduced to its words.
std::vector<LearnedWord> decode(std::string_view bytes, ReadReport* report = nullptr);

// The rows one at a time, in file order, for readers that must not hold a
// whole large file's words; a callback returning false ends the read.
void decodeRows(std::string_view bytes, const std::function<bool(LearnedWord&&)>& word,
                const std::function<bool(WordDeletion&&)>& deletion, ReadReport* report = nullptr);

}  // namespace ravo::RavoDictionaryFile
