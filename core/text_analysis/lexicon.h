#pragma once
// The word lists of the lexicon folder, their loader, and the routines that
// derive them (and a syllable-to-character table) from Rime dictionary text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ravo {

// A set of strings that can be searched with a string_view.
struct StringViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using WordSet = std::unordered_set<std::string, StringViewHash, std::equal_to<>>;

// A read-only set of words packed in one buffer in sorted order, for the long
// lists kept for the process's life: a few bytes a word beside the word, where
// a WordSet spends some sixty on its node, string and bucket.
class PackedWordSet {
public:
    PackedWordSet() = default;
    explicit PackedWordSet(const WordSet& words);
    // Each distinct word of `words` once.
    explicit PackedWordSet(std::vector<std::string_view> words);

    bool contains(std::string_view word) const;
    std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    bool empty() const { return size() == 0; }
    bool operator==(const PackedWordSet& other) const { return text_ == other.text_ && starts_ == other.starts_; }

private:
    std::string_view at(std::size_t i) const {
        return std::string_view(text_).substr(starts_[i], starts_[i + 1] - starts_[i]);
    }
    std::string text_;                   // the words one after another, in byte order
    std::vector<std::uint32_t> starts_;  // where each word starts, and the end
};

namespace Lexicon {

inline constexpr std::string_view syllablesFile = "pinyin-syllables.txt";
inline constexpr std::string_view englishWordsFile = "english-words.txt";
inline constexpr std::string_view pinyinWordsFile = "pinyin-words.txt";
inline constexpr std::string_view pinyinWordsTableFile = "pinyin-words.bin";

// The lines of a UTF-8 file in `folder`; the empty set when the file cannot be
// read or decoded (logged once per file for the life of the process).
WordSet load(std::string_view fileName, const std::filesystem::path& folder);
// The same lines as a PackedWordSet, never held as a WordSet on the way.
PackedWordSet loadPacked(std::string_view fileName, const std::filesystem::path& folder);

// The plain syllables (a–z, ü as v, no tones) used in the readings.
WordSet syllables(std::string_view rimeDictionary);
// Plain syllable to its heaviest single character.
std::unordered_map<std::string, std::string> syllableCharacters(std::string_view rimeDictionary);
// Lines "text\treading\tweight" of words of 1 to 3 characters, merged from all
// dictionaries, ordered by reading, weight (heaviest first) and text.
std::vector<std::string> pinyinWords(const std::vector<std::string_view>& rimeDictionaries,
                                     std::int64_t minimumWeight);
// At most `limit` lower-case words of 2 or more letters, heaviest first.
std::vector<std::string> englishWords(std::string_view rimeDictionary, std::int64_t limit);

// "lǜ" → "lv", "zhōng" → "zhong"; none for anything that is not one plain syllable.
std::optional<std::string> plainSyllable(std::string_view written);

// The text split at every line break (LF, VT, FF, CR, CR LF, NEL, LS, PS), empty lines dropped.
std::vector<std::string_view> lines(std::string_view text);

// Logs, once per file for the life of the process, that a lexicon file could not be used.
void reportUnusable(const std::filesystem::path& file, std::string_view reason);

}  // namespace Lexicon
}  // namespace ravo
