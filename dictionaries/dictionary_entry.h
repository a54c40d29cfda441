#pragma once
// The shared vocabulary of dictionary import: one imported word, the rule that
// tells a Japanese from a Chinese reading, the import formats and their
// detection, the line rule of every text reader, and the counts of what a
// reader skipped and why.

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/coding.h"
#include "core/key_input.h"
#include "dictionaries/dictionary_text.h"

namespace ravo {

struct DictionaryEntry {
    InputMode mode = InputMode::chinese;
    std::string reading;  // hiragana for Japanese, lower-case pinyin for Chinese
    std::string text;

    // Japanese for kana, Chinese for ASCII letters (spaces and apostrophes
    // ignored); none for anything else. Never English.
    static std::optional<InputMode> modeForReading(std::string_view reading);
    // The entry rule: both trimmed, the text not empty, the reading's mode
    // decides; Japanese readings folded to hiragana, Chinese ones lower-cased.
    static std::optional<DictionaryEntry> make(std::string_view reading, std::string_view text);

    bool operator==(const DictionaryEntry&) const = default;
};

enum class DictionaryFormat { ravo, textReplacements, googleJapaneseInput, atok, sogouCell, sogouText, rime, wordList };
RAVO_ENUM_CASES(DictionaryFormat, RAVO_ENUM_CASE(DictionaryFormat, ravo),
                RAVO_ENUM_CASE(DictionaryFormat, textReplacements),
                RAVO_ENUM_CASE(DictionaryFormat, googleJapaneseInput), RAVO_ENUM_CASE(DictionaryFormat, atok),
                RAVO_ENUM_CASE(DictionaryFormat, sogouCell), RAVO_ENUM_CASE(DictionaryFormat, sogouText),
                RAVO_ENUM_CASE(DictionaryFormat, rime), RAVO_ENUM_CASE(DictionaryFormat, wordList));

// The format of a file, from its name or from its first 4096 bytes (however
// large the file). Never throws; none for anything unreadable or unknown.
std::optional<DictionaryFormat> detectFormat(const std::filesystem::path& file);

// Why a reader left a line or record out.
enum class SkipReason {
    comment,           // a comment, banner or header line
    malformedLine,     // does not fit the format's line grammar
    emptyText,         // no word
    unknownReading,    // the reading is neither kana nor ASCII letters
    ambiguousColumns,  // two Latin columns, or no column that can be the reading
    unknownSyllable,   // a cell dictionary group naming a syllable its table lacks
    tooLong,           // a cell dictionary reading longer than any word's
    deletion,          // a word deletion of the program's own file, which imports leave out
    duplicate,         // the same mode, reading and text as an earlier entry
};
RAVO_ENUM_CASES(SkipReason, RAVO_ENUM_CASE(SkipReason, comment), RAVO_ENUM_CASE(SkipReason, malformedLine),
                RAVO_ENUM_CASE(SkipReason, emptyText), RAVO_ENUM_CASE(SkipReason, unknownReading),
                RAVO_ENUM_CASE(SkipReason, ambiguousColumns), RAVO_ENUM_CASE(SkipReason, unknownSyllable),
                RAVO_ENUM_CASE(SkipReason, tooLong), RAVO_ENUM_CASE(SkipReason, deletion),
                RAVO_ENUM_CASE(SkipReason, duplicate));

// What a read skipped, by reason. Readers skip silently; the developer
// command shows these counts.
struct ReadReport {
    std::array<std::size_t, allCases<SkipReason>().size()> skipped{};

    void skip(SkipReason reason, std::size_t n = 1) { skipped[static_cast<std::size_t>(reason)] += n; }
    std::size_t count(SkipReason reason) const { return skipped[static_cast<std::size_t>(reason)]; }
    std::size_t total() const;
    bool operator==(const ReadReport&) const = default;
};

namespace DictionaryImporter {

enum class Error { unrecognizedFormat, unreadable, tooLarge };
RAVO_ENUM_CASES(Error, RAVO_ENUM_CASE(Error, unrecognizedFormat), RAVO_ENUM_CASE(Error, unreadable),
                RAVO_ENUM_CASE(Error, tooLarge));

class ImportError : public std::runtime_error {
public:
    explicit ImportError(Error error);
    Error error() const { return error_; }

private:
    Error error_;
};

// The most entries one import may hold, in one file or across several.
inline constexpr std::size_t maximumEntries = 100000;

// The word-list line rule: a reading and a word in either order, separated by
// tabs, else commas, else spaces (a pinyin reading may come in syllables).
std::optional<DictionaryEntry> wordListEntry(std::string_view line);

}  // namespace DictionaryImporter

namespace DictionaryLines {
// Calls `line` with every non-empty line of the text, cut at LF, VT, FF, CR,
// NEL, U+2028 and U+2029 (CR LF is one break); lines keep their spaces and
// tabs. Stops early when `line` returns false.
template <typename LineFunction>
void forEach(std::string_view text, LineFunction&& line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t breakLength = DictionaryText::lineBreakLength(text, i);
        if (breakLength == 0) {
            ++i;
            continue;
        }
        if (i > start && !line(text.substr(start, i - start))) return;
        i += breakLength;
        start = i;
    }
    if (start < text.size()) line(text.substr(start));
}
// The pieces between tabs, empty ones kept, at most `limit` of them (the
// readers look at the first few; a line of a million tabs costs nothing).
void tabFields(std::string_view line, std::vector<std::string_view>& fields, std::size_t limit);
}  // namespace DictionaryLines

}  // namespace ravo

template <>
struct std::hash<ravo::DictionaryEntry> {
    std::size_t operator()(const ravo::DictionaryEntry& e) const noexcept;
};
