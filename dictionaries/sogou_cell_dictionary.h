#pragma once
// Sogou cell dictionaries (".scel"): binary word collections whose words share
// readings through a table of pinyin syllables. Only the syllable table and
// the word groups are read; everything else is skipped unread.

#include <string_view>
#include <vector>

#include "dictionaries/dictionary_entry.h"

namespace ravo::SogouCellDictionary {

inline constexpr std::string_view signature{"\x40\x15\x00\x00\x44\x43\x53\x01", 8};
inline constexpr std::size_t syllableTableOffset = 0x1544;
inline constexpr std::size_t wordGroupsOffset = 0x2628;

// The words in file order, as Chinese entries whose reading is the syllables
// written together. A file too short or without the signature fails with
// DictionaryImporter::ImportError(unreadable); damage further in ends the read
// quietly with the words before it.
std::vector<DictionaryEntry> read(std::string_view bytes, ReadReport* report = nullptr);

}  // namespace ravo::SogouCellDictionary
