#pragma once
// The read-only trie over one-byte character ids that keys every word list by
// reading, in level-order unary degree sequence form, with the loaders of the
// trie and entry files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kanakanji/dictionary/dicdata_element.h"

namespace kanakanji {

class LOUDS {
public:
    // Half-open range of node indices.
    struct NodeRange {
        std::int64_t lowerBound = 0;
        std::int64_t upperBound = 0;
        bool empty() const { return upperBound <= lowerBound; }
        std::int64_t count() const { return empty() ? 0 : upperBound - lowerBound; }
        bool operator==(const NodeRange&) const = default;
    };

    // `bytes`: the bit vector, 64 positions per word, most significant bit first;
    // `nodeIndex2ID`: the character id of every node. Both are copied.
    LOUDS(std::vector<std::uint64_t> bytes, std::span<const std::uint8_t> nodeIndex2ID);

    NodeRange childNodeIndices(std::int64_t from) const;
    std::optional<std::int64_t> searchCharNodeIndex(std::int64_t from, std::uint8_t c) const;
    std::optional<std::int64_t> searchNodeIndex(std::span<const std::uint8_t> chars) const;
    std::vector<std::int64_t> prefixNodeIndices(std::int64_t nodeIndex, int depth, int maxDepth,
                                                int maxCount) const;
    std::vector<std::int64_t> prefixNodeIndices(std::span<const std::uint8_t> chars, int maxDepth,
                                                int maxCount) const;

    std::int64_t nodeCount() const { return static_cast<std::int64_t>(data_->chars.size()); }
    std::span<const std::uint64_t> bits() const { return data_->bits; }
    const std::vector<std::uint32_t>& rankLarge() const { return data_->rankLarge; }
    // The bit vector and character ids are read where `files` holds them.
    bool readsInPlace() const { return data_->files != nullptr; }

    // Loaders; each gives nothing when a file is missing, unreadable or not a
    // well-formed trie.
    static std::optional<LOUDS> load(const std::string& identifier,
                                     const std::filesystem::path& dictionaryURL);
    static std::optional<LOUDS> loadUserDictionary(const std::filesystem::path& useruserURL);
    static std::optional<LOUDS> loadUserShortcuts(const std::filesystem::path& userDictionaryURL);
    static std::optional<LOUDS> loadMemory(const std::filesystem::path& memoryURL);
    static std::optional<LOUDS> loadFiles(const std::filesystem::path& charsURL,
                                          const std::filesystem::path& loudsURL);
    // Checks the shape and builds the trie; nothing for a damaged pair. With
    // `files`, which must hold the bytes for as long as any copy of the trie
    // lives, the trie reads them in place; without, it copies them.
    static std::optional<LOUDS> fromFileBytes(std::span<const std::uint8_t> chars,
                                              std::span<const std::uint8_t> louds,
                                              std::shared_ptr<const void> files = nullptr);

    // The words of one entry; words whose class or meaning ids lie outside the
    // id spaces are dropped.
    static std::vector<DicdataElement> parseBinary(std::span<const std::uint8_t> binary);
    // The words of the given entries of a whole entry file, in index order. A
    // file whose header is damaged gives nothing, an entry whose offsets are
    // damaged gives nothing; indices at or beyond the entry count give nothing.
    template <typename Indices>
    static std::vector<DicdataElement> parseEntries(std::span<const std::uint8_t> binary,
                                                    const Indices& indices) {
        return parseEntries(EntryTable(binary), indices);
    }
    class EntryTable;
    template <typename Indices>
    static std::vector<DicdataElement> parseEntries(const EntryTable& table, const Indices& indices) {
        std::vector<DicdataElement> result;
        if (!table.valid()) return result;
        for (auto i : indices) appendEntry(table, static_cast<std::int64_t>(i), result);
        return result;
    }

    // One entry's words as written, ids unchecked (the learning memory pairs
    // them with its use data by position). Nothing for a damaged entry.
    static std::optional<std::vector<DicdataElement>> parseEntryRaw(
        std::span<const std::uint8_t> binary);

    // The entry table of a whole entry file: its header checked once, each
    // entry's offsets when it is read. Files come in two layouts, told apart
    // by the word after the entry count: the plain one (an offset per entry,
    // never 0) and the compact one (0, then which entries have words).
    class EntryTable {
    public:
        explicit EntryTable(std::span<const std::uint8_t> binary);
        bool valid() const { return valid_; }
        std::int64_t count() const { return count_; }
        // Bytes of entry i, or nothing for an index outside the table. An
        // entry without words in a compact file reads as a count of 0.
        std::optional<std::span<const std::uint8_t>> entry(std::int64_t i) const;

    private:
        std::span<const std::uint8_t> binary_;
        std::int64_t count_ = 0;
        bool valid_ = false;
        bool compact_ = false;
        std::size_t present_ = 0;  // entries with words, in a compact file
    };

    // An incremental walk over one trie from one target reading to the next.
    struct MovingTowardPrefixSearchHelper;

    // One word of an entry file read in place, or a word held elsewhere.
    struct WordView {
        std::int64_t lcid = 0, rcid = 0, mid = 0;
        float baseValue = 0;
        std::string_view ruby, word;
        const DicdataElement* element = nullptr;  // the word itself when it is not read in place

        static WordView of(const DicdataElement& e) { return {e.lcid, e.rcid, e.mid, e.baseValue, e.ruby, e.word, &e}; }
        // The word as parseEntries makes it.
        DicdataElement make() const {
            return element ? *element : DicdataElement(std::string(word), std::string(ruby), lcid, rcid, mid, baseValue);
        }
        float value() const {
            if (element) return element->value();
            const float sum = baseValue + 0.0f;  // as a word without adjustment
            return sum < 0 ? sum : 0.0f;
        }
    };
    // Appends the words of entry `index` as parseEntries gives them, read in
    // place. False, appending nothing, when the entry's text needs repair: read
    // it with parseEntries then.
    static bool entryWordViews(const EntryTable& table, std::int64_t index, std::vector<WordView>& out);

private:
    static void appendEntry(const EntryTable& table, std::int64_t index,
                            std::vector<DicdataElement>& result);

    struct Data {
        std::shared_ptr<const void> files;  // what `bits` and `chars` read, when in place
        std::vector<std::uint64_t> ownBits;
        std::vector<std::uint8_t> ownChars;
        std::span<const std::uint64_t> bits;
        std::span<const std::uint8_t> chars;  // a character id per node; siblings are contiguous
        std::vector<std::uint32_t> rankLarge;  // zeros before each word (a file holds fewer than 2^32 nodes)
    };
    LOUDS(std::shared_ptr<Data> data);
    std::int64_t zeroPosition(std::int64_t k) const;
    void appendPrefixNodeIndices(std::int64_t nodeIndex, int depth, int maxDepth, int maxCount,
                                 std::vector<std::int64_t>& out) const;
    // The same over the children of a node, given as their range.
    void appendPrefixNodeIndices(NodeRange children, int depth, int maxDepth, int maxCount,
                                 std::vector<std::int64_t>& out) const;
    std::int64_t nextZero(std::int64_t z) const;
    NodeRange childRange(std::int64_t from, std::int64_t z, std::int64_t next) const;
    std::shared_ptr<const Data> data_;
};

struct LOUDS::MovingTowardPrefixSearchHelper {
    struct Reached {
        std::int64_t depth;
        std::int64_t index;
    };
    struct Step {
        std::int64_t nodeIndex;
        std::uint8_t character;
    };

    explicit MovingTowardPrefixSearchHelper(LOUDS louds) : louds(std::move(louds)) {}

    struct UpdateResult {
        bool found = false;      // a node not reached before was reached
        std::int64_t depth = 0;  // position of the last matched character, or -1
    };
    UpdateResult update(std::span<const std::uint8_t> target);
    std::vector<std::int64_t> nodeIndices(std::int64_t depthLower, std::int64_t depthUpper) const;

    LOUDS louds;
    std::vector<Reached> indices;
    std::vector<Step> stack;
    bool turnedBack = false;  // a walk left the path of the one before: `indices` may repeat a node
};

// File form of a trie identifier: "user", "memory" and "user_shortcuts" as they
// are, anything else as "[" + hexadecimal UTF-16 units joined by "_" + "]".
std::string escapedIdentifier(std::string_view identifier);

namespace detail {
// Little-endian numbers from bytes.
inline std::uint16_t readUInt16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readUInt32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t readUInt64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(readUInt32(p)) | (static_cast<std::uint64_t>(readUInt32(p + 4)) << 32);
}
inline float readFloat32(const std::uint8_t* p) {
    const std::uint32_t bits = readUInt32(p);
    float f;
    static_assert(sizeof f == sizeof bits);
    __builtin_memcpy(&f, &bits, sizeof f);
    return f;
}
inline std::span<const std::uint8_t> byteSpan(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace detail

}  // namespace kanakanji
