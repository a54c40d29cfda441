/*
 * Turns a word list into a breadth-first bit trie, its node labels and numbered files of entries.
 * An export first checks the ids and the character table, then gathers the words into one group or
 * one per first character. For each group the readings become id sequences, the sequences become a
 * trie layout, and the layout is packed and written. The same layout is then searched for each
 * reading, and the node number found decides which entry file and which place in it hold the
 * words. All numbers are written low byte first.
 */
#include "kanakanji/dictionary/dictionary_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <unordered_set>

#include "kanakanji/dictionary/louds.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kanakanji {
namespace fs = std::filesystem;

namespace {

// Keeps the low 16 bits only, so callers check the range before.
void appendUInt16(std::string& out, std::int64_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void appendUInt32(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void appendFloat(std::string& out, float f) {
    std::uint32_t bits;
    // Copies the bit pattern without converting the value: 1.0f is 0x3F800000 and is written as 00
    // 00 80 3F.
    std::memcpy(&bits, &f, sizeof bits);
    appendUInt32(out, bits);
}

std::uint16_t checkedID(std::int64_t v) {
    // Without this check 65536 would be written as 0.
    if (v < 0 || v > 0xFFFF) throw DictionaryBuildError("Class or meaning id out of range: " + std::to_string(v));
    return static_cast<std::uint16_t>(v);
}

}  // namespace

namespace detail {

std::vector<std::string_view> splitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const auto next = line.find(separator, start);
        // The pieces are views into the line and live no longer than its text. "a,,b" split at
        // commas gives "a", "" and "b"; an empty line gives one empty piece.
        fields.push_back(line.substr(start, next == std::string_view::npos ? next : next - start));
        if (next == std::string_view::npos) return fields;
        start = next + 1;
    }
}

}  // namespace detail

std::optional<CharIDMap> parseCharacterIDTable(std::string_view text) {
    CharIDMap map;
    const auto list = characters(text);
    // Checked before the loop so that k is at most 254, which fits the byte and stays clear of
    // noCharacterID.
    if (list.size() > maxCharacterIDs) return std::nullopt;
    for (std::size_t k = 0; k < list.size(); ++k)
        if (!map.emplace(list[k], static_cast<std::uint8_t>(k)).second) return std::nullopt;
    return map;
}

CharIDMap readCharacterIDTable(const fs::path& file) {
    try {
        const auto text = platform::readFile(file);
        if (auto map = parseCharacterIDTable(text)) return std::move(*map);
    } catch (const platform::FileError&) {
    }
    // With an empty table, charIDs() finds no ids for any reading except the empty one.
    return {};
}

// MARK: - Entry files

std::string Loudstxt3Builder::encodeEntry(const Entry& entry) {
    if (entry.rows.size() > 0xFFFF) throw DictionaryBuildError("More than 65535 words under " + entry.ruby);
    std::string out;
    out.reserve(2 + 10 * entry.rows.size() + entry.ruby.size() * (1 + entry.rows.size()));
    // The word count comes first, then ten bytes per word (three 16-bit ids and a float), then the
    // text.
    appendUInt16(out, static_cast<std::int64_t>(entry.rows.size()));
    for (const Row& row : entry.rows) {
        appendUInt16(out, checkedID(row.lcid));
        appendUInt16(out, checkedID(row.rcid));
        appendUInt16(out, checkedID(row.mid));
        appendFloat(out, row.score);
    }
    out += entry.ruby;
    for (const Row& row : entry.rows) {
        out += '\t';
        // An empty field stands for a word equal to its reading: reading カ with the words カ and 火
        // is written as カ, tab, tab, 火.
        if (row.word != entry.ruby) out += row.word;
    }
    return out;
}

std::string Loudstxt3Builder::makeBinary(const std::vector<Entry>& entries) {
    if (entries.size() > 0xFFFF) throw DictionaryBuildError("More than 65535 entries in one file");
    std::vector<std::string> encoded;
    encoded.reserve(entries.size());
    // Two bytes for the count and four per offset. Two entries of 20 and 12 bytes have a 10-byte
    // header, offsets 10 and 30, and a total of 42.
    std::size_t total = 2 + 4 * entries.size();
    for (const Entry& e : entries) {
        encoded.push_back(encodeEntry(e));
        total += encoded.back().size();
    }
    // Offsets are 32 bits wide and count from the start of the file.
    if (total > 0xFFFFFFFFull) throw DictionaryBuildError("Entry file of 4 GiB or more");
    std::string out;
    out.reserve(total);
    appendUInt16(out, static_cast<std::int64_t>(entries.size()));
    std::uint64_t offset = 2 + 4 * entries.size();
    for (const std::string& e : encoded) {
        appendUInt32(out, offset);
        offset += e.size();
    }
    for (const std::string& e : encoded) out += e;
    return out;
}

// Most nodes of a trie have no words: the compact layout keeps one bit per
// entry (set when it has words), the count of set bits before each 64-bit word
// of them, and offsets for the entries with words only.
std::string Loudstxt3Builder::makeCompactBinary(const std::vector<Entry>& entries) {
    if (entries.size() > 0xFFFF) throw DictionaryBuildError("More than 65535 entries in one file");
    const std::size_t words = (entries.size() + 63) / 64;
    std::vector<std::uint64_t> bits(words, 0);
    std::vector<std::string> encoded;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].rows.empty()) continue;
        // Bits count from the low end here, unlike the trie's bits, which packWords() counts from
        // the high end.
        bits[i / 64] |= std::uint64_t{1} << (i % 64);
        // Entries without words are left out, so the n-th encoded entry belongs to the n-th set
        // bit.
        encoded.push_back(encodeEntry(entries[i]));
    }
    // Eight bytes of fixed header, then per 64-bit word eight bytes of bits and two of running
    // count, then the offsets. 2048 entries of which 3 have words take 8 + 320 + 12 = 340 bytes
    // before the first entry.
    std::size_t total = 8 + 10 * words + 4 * encoded.size();
    for (const std::string& e : encoded) total += e.size();
    if (total > 0xFFFFFFFFull) throw DictionaryBuildError("Entry file of 4 GiB or more");
    std::string out;
    out.reserve(total);
    appendUInt16(out, static_cast<std::int64_t>(entries.size()));
    appendUInt32(out, 0);  // where the plain layout keeps its first offset, which is never 0
    appendUInt16(out, static_cast<std::int64_t>(encoded.size()));
    for (std::uint64_t w : bits) {
        appendUInt32(out, w & 0xFFFFFFFFu);
        appendUInt32(out, w >> 32);
    }
    std::int64_t before = 0;
    for (std::uint64_t w : bits) {
        // Fits 16 bits because there are at most 65535 entries. The offset index for entry 70 is
        // the second of these counts plus the set bits below bit 6 in the second word.
        appendUInt16(out, before);
        before += std::popcount(w);
    }
    std::uint64_t offset = 8 + 10 * words + 4 * encoded.size();
    for (const std::string& e : encoded) {
        appendUInt32(out, offset);
        offset += e.size();
    }
    for (const std::string& e : encoded) out += e;
    return out;
}

// MARK: - Tries

std::optional<std::vector<std::uint8_t>> DictionaryBuilder::charIDs(std::string_view reading,
                                                                    const CharIDMap& char2UInt8) {
    // An empty reading has an empty id list, which layout() places at the root.
    if (reading.empty()) return std::vector<std::uint8_t>{};
    return charIDs(characters(reading), char2UInt8);
}

std::optional<std::vector<std::uint8_t>> DictionaryBuilder::charIDs(std::span<const Character> reading,
                                                                    const CharIDMap& char2UInt8) {
    std::vector<std::uint8_t> ids;
    ids.reserve(reading.size());
    for (const Character& c : reading) {
        const auto it = char2UInt8.find(c);
        // One character without an id rejects the whole reading.
        if (it == char2UInt8.end()) return std::nullopt;
        ids.push_back(it->second);
    }
    return ids;
}

std::vector<std::uint64_t> DictionaryBuilder::packWords(const std::vector<bool>& bits) {
    // Starts with ones and clears the zeros, which leaves the unused tail as ones. The bits 1, 0
    // give 0xBFFFFFFFFFFFFFFF.
    std::vector<std::uint64_t> words((bits.size() + 63) / 64, ~std::uint64_t{0});
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (!bits[i]) words[i / 64] &= ~(std::uint64_t{1} << (63 - i % 64));
    return words;
}

std::string DictionaryBuilder::packBits(const std::vector<bool>& bits) {
    const auto words = packWords(bits);
    std::string out;
    out.reserve(words.size() * 8);
    for (std::uint64_t w : words)
        for (int b = 0; b < 8; ++b) out.push_back(static_cast<char>((w >> (8 * b)) & 0xFF));
    return out;
}

// Builds a plain trie first, then walks it level by level, writing a 1 per child and a closing 0
// for every node. The sequences {0, 1} and {2} give the bits 10 110 10 0 0 and the node ids 0, 0,
// 0, 2, 1.
DictionaryBuilder::Layout DictionaryBuilder::layout(
    const std::vector<std::vector<std::uint8_t>>& readings) {
    // Children in first-insertion order; the layout sorts them by id.
    struct Node {
        std::vector<std::pair<std::uint8_t, std::int32_t>> children;
    };
    std::vector<Node> nodes(1);
    for (const auto& ids : readings) {
        std::int32_t current = 0;
        for (std::uint8_t id : ids) {
            // Nodes refer to each other by index because the vector moves them as it grows.
            auto& children = nodes[static_cast<std::size_t>(current)].children;
            const auto it = std::find_if(children.begin(), children.end(),
                                         [id](const auto& c) { return c.first == id; });
            if (it != children.end()) {
                current = it->second;
            } else {
                const auto next = static_cast<std::int32_t>(nodes.size());
                // Must come before the new node is added: growing the vector can move the nodes
                // and leave the children reference dangling.
                children.emplace_back(id, next);
                nodes.emplace_back();
                current = next;
            }
        }
    }
    Layout result;
    // The leading 10 stands for a parent above the root. With the extra first id, the root is node
    // 1 and nodeIDs can be indexed by node number.
    result.bits = {true, false};
    result.nodeIDs = {0, 0};
    result.bits.reserve(2 * nodes.size() + 1);
    result.nodeIDs.reserve(nodes.size() + 1);
    auto sortedChildren = [&nodes](std::int32_t n) {
        auto children = nodes[static_cast<std::size_t>(n)].children;
        // Sorting by id makes the layout independent of the order in which the readings arrived.
        std::sort(children.begin(), children.end());
        return children;
    };
    std::vector<std::pair<std::uint8_t, std::int32_t>> level = sortedChildren(0);
    result.bits.insert(result.bits.end(), level.size(), true);
    result.bits.push_back(false);
    while (!level.empty()) {
        std::vector<std::pair<std::uint8_t, std::int32_t>> nextLevel;
        for (const auto& [id, node] : level) {
            result.nodeIDs.push_back(id);
            const auto children = sortedChildren(node);
            result.bits.insert(result.bits.end(), children.size(), true);
            result.bits.push_back(false);
            // Children are queued in the order their 1 bits were written, so the next level's ids
            // and bits line up with them.
            nextLevel.insert(nextLevel.end(), children.begin(), children.end());
        }
        level = std::move(nextLevel);
    }
    return result;
}

// MARK: - Export

namespace {

void writeGroup(const std::vector<const DicdataElement*>& words, const fs::path& to,
                const std::string& name, const CharIDMap& char2UInt8, int shift) {
    // Readings in first-appearance order with their words.
    std::vector<std::string> readings;
    std::unordered_map<std::string, std::vector<const DicdataElement*>> byReading;
    std::vector<std::vector<std::uint8_t>> idLists;
    for (const DicdataElement* w : words) {
        auto ids = DictionaryBuilder::charIDs(w->ruby, char2UInt8);
        // A word whose reading has a character without an id is left out without an error.
        if (!ids) continue;
        auto [it, inserted] = byReading.try_emplace(w->ruby);
        if (inserted) {
            readings.push_back(w->ruby);
            // Filled together with readings, so index r means the same reading in both lists.
            // Later words with that reading only join its word list.
            idLists.push_back(std::move(*ids));
        }
        it->second.push_back(w);
    }
    const auto layout = DictionaryBuilder::layout(idLists);
    platform::atomicWrite(to / (name + ".louds"), DictionaryBuilder::packBits(layout.bits));
    platform::atomicWrite(
        to / (name + ".loudschars2"),
        std::string_view(reinterpret_cast<const char*>(layout.nodeIDs.data()), layout.nodeIDs.size()));
    // Built from the same bits and ids as the files, so the node numbers used for placing the
    // words match the written trie.
    const LOUDS louds(DictionaryBuilder::packWords(layout.bits), layout.nodeIDs);

    const std::int64_t perFile = std::int64_t{1} << shift;
    // With shift 11 a file holds 2048 entries: node 5000 goes to file 2, place 904.
    const std::int64_t mask = perFile - 1;
    std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::size_t>>> files;
    for (std::size_t r = 0; r < readings.size(); ++r) {
        const auto node = louds.searchNodeIndex(idLists[r]);
        if (!node) continue;
        files[*node >> shift].emplace_back(*node & mask, r);
    }
    for (const auto& [k, places] : files) {
        // Every file has its full number of entries, the last one too. Places that get no reading
        // keep no rows and cost one bit each.
        std::vector<Loudstxt3Builder::Entry> entries(static_cast<std::size_t>(perFile));
        for (const auto& [place, r] : places) {
            auto& entry = entries[static_cast<std::size_t>(place)];
            entry.ruby = readings[r];
            for (const DicdataElement* w : byReading[readings[r]])
                entry.rows.push_back({w->word, w->lcid, w->rcid, w->mid, w->value()});
        }
        platform::atomicWrite(to / (name + std::to_string(k) + ".loudstxt3"),
                              Loudstxt3Builder::makeCompactBinary(entries));
    }
}

}  // namespace

void DictionaryBuilder::exportDictionary(const std::vector<DicdataElement>& entries,
                                         const fs::path& to, const std::string& baseName,
                                         bool shardByFirstCharacter, const CharIDMap& char2UInt8,
                                         std::optional<int> shift) {
    const int s = shift.value_or(DictionaryBuilder::shardShift);
    // At 15 a file has 32768 entries; 16 would give 65536, more than the 16-bit entry count can
    // hold.
    if (s < 0 || s > 15) throw DictionaryBuildError("Shard shift outside 0 to 15");
    if (char2UInt8.size() > maxCharacterIDs) throw DictionaryBuildError("More than 255 character ids");
    std::unordered_set<std::uint8_t> seen;
    // Two characters sharing an id would merge different readings into one trie path.
    for (const auto& [c, id] : char2UInt8)
        if (id == noCharacterID || !seen.insert(id).second)
            throw DictionaryBuildError("Invalid character-id table");
    // Runs over all words before any file is written, even those the tab test below leaves out.
    for (const auto& e : entries) {
        checkedID(e.lcid);
        checkedID(e.rcid);
        checkedID(e.mid);
    }
    // A tab would split the entry text.
    auto writable = [](const DicdataElement& e) {
        return e.word.find('\t') == std::string::npos && e.ruby.find('\t') == std::string::npos;
    };
    // One set is written even when no word is left: a trie with only its root and no entry files.
    if (!shardByFirstCharacter) {
        std::vector<const DicdataElement*> all;
        for (const auto& e : entries)
            if (writable(e)) all.push_back(&e);
        writeGroup(all, to, baseName, char2UInt8, s);
        return;
    }
    std::map<std::string, std::vector<const DicdataElement*>> groups;
    for (const auto& e : entries) {
        if (!writable(e)) continue;
        // Words with an empty reading share a group named by a single NUL character.
        std::string first = e.ruby.empty() ? std::string(1, '\0') : e.ruby.substr(0, characterOffset(e.ruby, 1));
        groups[first].push_back(&e);
    }
    for (const auto& [first, words] : groups)
        writeGroup(words, to, escapedIdentifier(first), char2UInt8, s);
}

void DictionaryBuilder::exportDictionary(const std::vector<DicdataElement>& entries,
                                         const fs::path& to, const std::string& baseName,
                                         bool shardByFirstCharacter, const fs::path& charIDFileURL,
                                         std::optional<int> shift) {
    // A missing file throws here, unlike in readCharacterIDTable(), which returns an empty table.
    const std::string text = platform::readFile(charIDFileURL);
    if (!isValidUTF8(text))
        throw DictionaryBuildError("Character-id table is not UTF-8: " + charIDFileURL.string());
    const auto map = parseCharacterIDTable(text);
    if (!map) throw DictionaryBuildError("Invalid character-id table: " + charIDFileURL.string());
    exportDictionary(entries, to, baseName, shardByFirstCharacter, *map, shift);
}

}  // namespace kanakanji
