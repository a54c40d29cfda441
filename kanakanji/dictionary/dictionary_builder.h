#pragma once
// Writes word lists in the trie and entry-file formats, and the character-id
// table every trie of a dictionary shares.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kanakanji/composing/character.h"
#include "kanakanji/dictionary/dicdata_element.h"

namespace kanakanji {

// Reading character to its one-byte trie label.
using CharIDMap = std::unordered_map<Character, std::uint8_t>;

// Ids are 0 to 254; 255 stands for "no id" in lookups, so a table holds at
// most 255 characters.
inline constexpr std::size_t maxCharacterIDs = 255;
inline constexpr std::uint8_t noCharacterID = 255;

// The k-th character of the text gets id k; nothing for more than 255
// characters or a character given twice.
std::optional<CharIDMap> parseCharacterIDTable(std::string_view text);
// The table of a "charID.chid" file; empty when the file is missing or invalid.
CharIDMap readCharacterIDTable(const std::filesystem::path& file);

namespace detail {
// The pieces between separators, empty ones kept.
std::vector<std::string_view> splitFields(std::string_view line, char separator);
}  // namespace detail

// Input the formats cannot hold (ids above 65535, too many words under one
// reading or entries in one file, an invalid character-id table).
class DictionaryBuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Loudstxt3Builder {
    struct Row {
        std::string word;
        std::int64_t lcid = 0;
        std::int64_t rcid = 0;
        std::int64_t mid = 0;
        float score = 0;
        bool operator==(const Row&) const = default;
    };
    struct Entry {
        std::string ruby;
        std::vector<Row> rows;
    };
    // An entry file whose entry i is entries[i]; throws DictionaryBuildError
    // beyond the format's limits.
    static std::string makeBinary(const std::vector<Entry>& entries);
    // The same entries in the compact layout the system dictionary ships in:
    // entries without words take one bit instead of six bytes.
    static std::string makeCompactBinary(const std::vector<Entry>& entries);
    // One encoded entry.
    static std::string encodeEntry(const Entry& entry);
};

struct DictionaryBuilder {
    static constexpr int shardShift = 11;
    static constexpr std::int64_t entriesPerShard = std::int64_t{1} << shardShift;
    static constexpr std::int64_t localMask = entriesPerShard - 1;

    // Writes the trie and entry files of the words, one set per first reading
    // character when `shardByFirstCharacter`, else one set named `baseName`.
    // File-system errors are thrown as platform::FileError.
    static void exportDictionary(const std::vector<DicdataElement>& entries,
                                 const std::filesystem::path& to, const std::string& baseName,
                                 bool shardByFirstCharacter, const CharIDMap& char2UInt8,
                                 std::optional<int> shardShift = std::nullopt);
    static void exportDictionary(const std::vector<DicdataElement>& entries,
                                 const std::filesystem::path& to, const std::string& baseName,
                                 bool shardByFirstCharacter,
                                 const std::filesystem::path& charIDFileURL,
                                 std::optional<int> shardShift = std::nullopt);

    // The reading's ids, one per character, or nothing when a character has none.
    static std::optional<std::vector<std::uint8_t>> charIDs(std::string_view reading,
                                                            const CharIDMap& char2UInt8);
    static std::optional<std::vector<std::uint8_t>> charIDs(std::span<const Character> reading,
                                                            const CharIDMap& char2UInt8);
    // Bytes of a ".louds" file: bit i is bit 63 - i % 64 of word i / 64, the
    // last word padded with ones, words little-endian.
    static std::string packBits(const std::vector<bool>& bits);
    static std::vector<std::uint64_t> packWords(const std::vector<bool>& bits);

    // Breadth-first layout of the trie of the given id sequences: the bit list
    // and the node-id list.
    struct Layout {
        std::vector<bool> bits;
        std::vector<std::uint8_t> nodeIDs;
    };
    static Layout layout(const std::vector<std::vector<std::uint8_t>>& readings);
};

}  // namespace kanakanji
