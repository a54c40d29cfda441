#pragma once
// Reading one dictionary file of any import format into entries: the reader
// of each format, then duplicates removed and the size limit enforced. Every
// reader treats its file as untrusted and is lenient: a line or record that
// breaks its format is skipped (and counted in the report, when one is given);
// only a file that cannot be read, decoded or parsed fails.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dictionaries/dictionary_entry.h"
#include "platform/files.h"

namespace ravo::DictionaryImporter {

// The file's distinct entries in file order. Detects the format when none is
// given. Throws ImportError (unrecognizedFormat, unreadable, tooLarge),
// platform::FileError and platform::PropertyListError.
std::vector<DictionaryEntry> read(const std::filesystem::path& file, std::optional<DictionaryFormat> format,
                                  ReadReport* report = nullptr);

// The readers of the formats, given the file's bytes; each gives distinct
// entries in file order and fails with tooLarge past maximumEntries.
std::vector<DictionaryEntry> readTextReplacements(std::string_view bytes, ReadReport* report = nullptr);
// Google Japanese Input, Microsoft IME and ATOK exports.
std::vector<DictionaryEntry> readImeList(std::string_view bytes, ReadReport* report = nullptr);
std::vector<DictionaryEntry> readSogouText(std::string_view bytes, ReadReport* report = nullptr);
std::vector<DictionaryEntry> readRime(std::string_view bytes, ReadReport* report = nullptr);
std::vector<DictionaryEntry> readWordList(std::string_view bytes, ReadReport* report = nullptr);
// The program's own format: each word's mode, reading and text.
std::vector<DictionaryEntry> readRavo(std::string_view bytes, ReadReport* report = nullptr);

// The most bytes one file may hold: room for maximumEntries in any format,
// with comments and skipped lines besides.
inline constexpr std::size_t maximumFileBytes = std::size_t{64} << 20;

// The whole file copied into memory, never mapped (the file is the user's, and
// may shrink while it is read); only regular files, so a pipe or a device never
// stalls a read. Throws platform::FileError, and ImportError (tooLarge) past
// maximumFileBytes.
std::string readContents(const std::filesystem::path& file);

}  // namespace ravo::DictionaryImporter
