/*
 * Keeps learned words in a folder as a trie of bits, the character id of each node, the use data
 * and numbered entry files. An update reads the old entries next to their use data, drops or ages
 * each word, merges the rest into a copy of the in-memory trie and writes everything anew. Writing
 * goes through temporaries ending in ".2"; the .pause file is set once they are complete and
 * removed after they have been copied into place. An update that finds .pause finishes that copy
 * first. Node number, entry number and use data block number are the same throughout, which is
 * what ties the files together.
 */
#include "kanakanji/dictionary/long_term_learning_memory.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "kanakanji/composing/character.h"
#include "kanakanji/dictionary/louds.h"
#include "platform/files.h"

namespace kanakanji {
namespace fs = std::filesystem;
using namespace detail;

namespace {

constexpr std::size_t entriesPerFile = static_cast<std::size_t>(DictionaryBuilder::entriesPerShard);

// A path that cannot be checked counts as absent, since the error is not passed on.
bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

std::string entryFileName(std::size_t k) { return "memory" + std::to_string(k) + ".loudstxt3"; }

// The k of "memory" + k + ".loudstxt3", or nothing for any other name.
std::optional<std::size_t> entryFileNumber(const std::string& name) {
    static const std::string prefix = "memory", suffix = ".loudstxt3";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // At most nine digits are let through, so the conversion below cannot overflow.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
        return std::nullopt;
    return static_cast<std::size_t>(std::stoul(digits));
}

// Rounds up: with 2048 entries to a file, 2049 blocks need two files and 0 blocks need none.
std::size_t entryFileCount(std::uint32_t blocks) { return (blocks + entriesPerFile - 1) / entriesPerFile; }

std::uint32_t blockCount(const std::string& metadata) {
    // A file too short for its leading count is taken as an empty memory.
    return metadata.size() >= 4 ? readUInt32(reinterpret_cast<const std::uint8_t*>(metadata.data())) : 0;
}

// Removes the entry files, real or temporary, numbered from `count` on: a
// smaller memory must not leave older entries to be read with the new trie.
void removeEntryFilesFrom(const fs::path& folder, std::size_t count, bool temporaries) {
    std::error_code ec;
    // Names are gathered first and removed afterwards, so the folder does not change while it is
    // being listed.
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (temporaries) {
            if (!name.ends_with(".2")) continue;
            name.resize(name.size() - 2);
        }
        if (const auto k = entryFileNumber(name); k && *k >= count) stale.push_back(it->path());
    }
    if (ec) throw platform::FileError(folder, "Cannot list folder (" + ec.message() + ")");
    for (const auto& p : stale) {
        fs::remove(p, ec);
        if (ec) throw platform::FileError(p, "Cannot remove file (" + ec.message() + ")");
    }
}

// Ids read back from a file are checked against the class and meaning counts before the word is
// kept.
bool idsInRange(const DicdataElement& e) {
    return e.lcid >= 0 && e.lcid < classIDCount && e.rcid >= 0 && e.rcid < classIDCount && e.mid >= 0 &&
           e.mid < meaningIDCount;
}

}  // namespace

std::string MetadataBlock::makeBinary() const {
    std::string out;
    // The count is stored in one byte, so it is capped at the 255 words a reading may have.
    const std::size_t count = std::min(metadata.size(), LongTermLearningMemory::maxWordsPerReading);
    out.push_back(static_cast<char>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const auto& m = metadata[i];
        // Five bytes for each word: two days, low byte first, then the count. Day 300 is written
        // as 2C 01.
        out.push_back(static_cast<char>(m.lastUsedDay & 0xFF));
        out.push_back(static_cast<char>(m.lastUsedDay >> 8));
        out.push_back(static_cast<char>(m.lastUpdatedDay & 0xFF));
        out.push_back(static_cast<char>(m.lastUpdatedDay >> 8));
        out.push_back(static_cast<char>(m.count));
    }
    return out;
}

DataBlock::DataBlock(const std::vector<DicdataElement>& words) {
    for (const auto& w : words) {
        if (ruby.empty() && !w.ruby.empty()) ruby = w.ruby;
        // Stores value(), not the bare base value, because an entry has no separate field for the
        // adjustment made by learning.
        data.push_back({w.word, w.lcid, w.rcid, w.mid, w.value()});
    }
}

namespace LongTermLearningMemory {

// Decides what reset deletes: the names written here, with or without ".2", and two fixed ones.
bool isMemoryFileName(const std::string& name) {
    if (name == ".pause" || name == "learningMemory.txt") return true;
    const std::string base = name.ends_with(".2") ? name.substr(0, name.size() - 2) : name;
    return base == "memory.louds" || base == "memory.loudschars2" || base == "memory.memorymetadata" ||
           entryFileNumber(base).has_value();
}

void replaceFile(const fs::path& source, const fs::path& destination) {
    // Copied beside the destination and renamed over it: a reader that has the
    // old file mapped keeps it whole, and a failed copy leaves the old file.
    try {
        platform::atomicWrite(destination, platform::readFile(source));
    } catch (const platform::FileError& e) {
        throw platform::FileError(destination, "Cannot copy " + source.filename().string() + " (" + e.what() + ")");
    }
}

// Copies the temporaries over the real files and leaves them in place, so a move that broke off
// can be run again from the start with the same result. A source that is not given falls back to
// its ".2" name. A repair does not know how many entry files there are and lists the folder
// instead of using count.
void moveTemporaries(const fs::path& folder, const TemporarySources& sources, std::size_t count, bool listFolder,
                     bool removePause) {
    replaceFile(sources.loudschars2.value_or(folder / "memory.loudschars2.2"), folder / "memory.loudschars2");
    replaceFile(sources.metadata.value_or(folder / "memory.memorymetadata.2"), folder / "memory.memorymetadata");
    if (listFolder) {
        std::error_code ec;
        // Collected before any copy, since replaceFile adds files to the folder being listed.
        std::vector<fs::path> temporaries;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().string().ends_with(".loudstxt3.2")) temporaries.push_back(it->path());
        if (ec) throw platform::FileError(folder, "Cannot list folder (" + ec.message() + ")");
        for (const auto& t : temporaries) {
            const std::string s = t.string();
            // The destination is the same path without its last two characters, ".2".
            replaceFile(t, s.substr(0, s.size() - 2));
        }
    } else {
        for (std::size_t i = 0; i < count; ++i)
            replaceFile(folder / (entryFileName(i) + ".2"), folder / entryFileName(i));
    }
    replaceFile(sources.louds.value_or(folder / "memory.louds.2"), folder / "memory.louds");
    // Entry files beyond what the new use data covers belong to an older memory.
    const auto metadata = platform::readFileIfPresent(folder / "memory.memorymetadata");
    removeEntryFilesFrom(folder, entryFileCount(blockCount(metadata.value_or(""))), false);
    // Must stay the last step: while .pause exists, the next update knows that the move has to be
    // done again.
    if (removePause) {
        std::error_code ec;
        fs::remove(folder / ".pause", ec);
        if (ec) throw platform::FileError(folder / ".pause", "Cannot remove file (" + ec.message() + ")");
    }
}

void write(const TemporalLearningMemoryTrie& trie, const fs::path& folder) {
    // A standing .pause means the temporaries still have to be moved, and writing now would
    // overwrite them. update completes the move before it calls this.
    if (fileExists(folder / ".pause")) throw LongTermLearningMemoryError(UpdateErrorCode::pauseFileExist);

    // The trie starts with a super-root, written as 10. It and the root carry no character, so
    // ids, entries and blocks each begin with two blank items, which keeps their index equal to
    // the node number.
    std::vector<bool> bits{true, false};
    std::string nodeIDs(2, '\0');
    std::vector<Loudstxt3Builder::Entry> entries(2);
    std::vector<MetadataBlock> blocks(2);

    // A reading keeps at most 255 words: the most used ones, in their order.
    auto wordsOf = [&trie](const TemporalLearningMemoryTrie::Node& node) {
        std::vector<std::size_t> indices = node.dataIndices;
        if (indices.size() > maxWordsPerReading) {
            std::vector<std::size_t> byCount = indices;
            std::stable_sort(byCount.begin(), byCount.end(),
                             [&trie](std::size_t a, std::size_t b) { return trie.metadata[a].count > trie.metadata[b].count; });
            byCount.resize(maxWordsPerReading);
            const std::unordered_set<std::size_t> kept(byCount.begin(), byCount.end());
            std::erase_if(indices, [&kept](std::size_t i) { return !kept.contains(i); });
        }
        return indices;
    };

    // Nodes have to be written breadth first, as the bit string numbers them in that order.
    std::deque<std::pair<std::uint8_t, std::size_t>> level;
    auto appendChildren = [&](std::size_t node) {
        const auto& children = trie.nodes[node].children;  // ordered by id
        // One set bit for each child, then a clear bit. A root with two childless children gives
        // 10 110 0 0, and the children become nodes 2 and 3.
        bits.insert(bits.end(), children.size(), true);
        bits.push_back(false);
        for (const auto& child : children) level.push_back(child);
    };
    appendChildren(0);
    while (!level.empty()) {
        const auto [id, node] = level.front();
        level.pop_front();
        nodeIDs.push_back(static_cast<char>(id));
        std::vector<DicdataElement> words;
        MetadataBlock block;
        // Words and use data are added in the same order, because only their position pairs them
        // when they are read back.
        for (std::size_t i : wordsOf(trie.nodes[node])) {
            words.push_back(trie.dicdata[i]);
            block.metadata.push_back(trie.metadata[i]);
        }
        DataBlock data(words);
        entries.push_back({std::move(data.ruby), std::move(data.data)});
        // A node without words adds its empty block too; leaving it out would shift the use data
        // of all later nodes.
        blocks.push_back(std::move(block));
        appendChildren(node);
    }

    // All temporaries are written before .pause appears. If one of these writes fails, the real
    // files are untouched and the old memory stays in use.
    platform::atomicWrite(folder / "memory.louds.2", DictionaryBuilder::packBits(bits));
    platform::atomicWrite(folder / "memory.loudschars2.2", nodeIDs);
    std::string metadata(4, '\0');
    const auto blockTotal = static_cast<std::uint32_t>(blocks.size());
    // Low byte first: 2050 blocks are stored as 02 08 00 00.
    for (int b = 0; b < 4; ++b) metadata[b] = static_cast<char>((blockTotal >> (8 * b)) & 0xFF);
    for (const auto& block : blocks) metadata += block.makeBinary();
    platform::atomicWrite(folder / "memory.memorymetadata.2", metadata);

    const std::size_t files = entryFileCount(blockTotal);
    for (std::size_t i = 0; i < files; ++i) {
        const auto begin = entries.begin() + static_cast<std::ptrdiff_t>(i * entriesPerFile);
        // The last file takes what is left: 5000 entries make files of 2048, 2048 and 904.
        const auto end = entries.begin() + static_cast<std::ptrdiff_t>(std::min(entries.size(), (i + 1) * entriesPerFile));
        platform::atomicWrite(folder / (entryFileName(i) + ".2"),
                              Loudstxt3Builder::makeBinary(std::vector<Loudstxt3Builder::Entry>(begin, end)));
    }
    // Temporaries of an older, larger memory would be moved in by a repair.
    removeEntryFilesFrom(folder, files, true);

    // From here on the temporaries are complete, and a later update can finish the move if this
    // one breaks off.
    platform::atomicWrite(folder / ".pause", "");
    moveTemporaries(folder,
                    {folder / "memory.louds.2", folder / "memory.loudschars2.2", folder / "memory.memorymetadata.2"},
                    files, false, true);
}

void update(const TemporalLearningMemoryTrie& trie, const std::vector<DicdataElement>& forget, const fs::path& folder,
            std::int64_t maxMemoryCount, const CharIDMap& char2UInt8, std::uint16_t today) {
    // Done before anything is read, so that the files below all belong to one memory. If it
    // throws, nothing is merged or written.
    if (fileExists(folder / ".pause")) moveTemporaries(folder, {}, 0, true, true);
    const int t = today;
    // Works on a copy, so the caller still has its words if a later step throws.
    TemporalLearningMemoryTrie merged = trie;

    std::string metadata;
    try {
        metadata = platform::readFileIfPresent(folder / "memory.memorymetadata").value_or("");
    } catch (const platform::FileError&) {
    }
    const std::uint32_t blocks = blockCount(metadata);
    const auto* meta = reinterpret_cast<const std::uint8_t*>(metadata.data());
    // Starts after the four bytes of the block count. Blocks differ in length, so they can only be
    // found by walking them one by one in step with the entries.
    std::size_t cursor = 4;

    std::unordered_set<std::string> forgotten;
    // Only the surface is kept, so a forgotten word goes under every reading.
    for (const auto& w : forget) forgotten.insert(w.word);

    // Only the files the use data covers; the first sign of files that do not
    // agree (a missing entry file, a block past the end) ends the reading.
    bool damaged = false;
    for (std::size_t k = 0; k < entryFileCount(blocks) && !damaged; ++k) {
        std::optional<std::string> file;
        try {
            file = platform::readFileIfPresent(folder / entryFileName(k));
        } catch (const platform::FileError&) {
        }
        if (!file) break;
        // Every file but the last holds 2048 entries, the last the rest.
        const LOUDS::EntryTable table(byteSpan(*file));
        // With 5000 blocks the third file must hold 904 entries; another count means that entries
        // and use data do not belong together.
        const std::size_t expected = std::min<std::size_t>(entriesPerFile, blocks - k * entriesPerFile);
        if (!table.valid() || static_cast<std::size_t>(table.count()) != expected) break;
        for (std::int64_t i = 0; i < table.count(); ++i) {
            if (cursor >= metadata.size()) {
                damaged = true;
                break;
            }
            const std::size_t m = meta[cursor];
            // The word count and its five-byte records must lie inside the file, or the reads
            // below would run past its end.
            if (cursor + 1 + 5 * m > metadata.size()) {
                damaged = true;
                break;
            }
            const std::uint8_t* block = meta + cursor + 1;
            // Moved on before any continue, so an entry that is skipped still uses up its block.
            cursor += 1 + 5 * m;

            const auto entry = table.entry(i);
            if (!entry) {
                damaged = true;
                break;
            }
            const auto words = LOUDS::parseEntryRaw(*entry);
            // Nodes that only lead to longer readings have an entry without words.
            if (!words || words->empty()) continue;
            // The node in the new trie is found from the reading of the first word, which the
            // whole entry shares.
            const auto ids = DictionaryBuilder::charIDs((*words)[0].ruby, char2UInt8);
            if (!ids || ids->empty()) continue;
            std::vector<std::pair<DicdataElement, MetadataElement>> kept;
            for (std::size_t p = 0; p < words->size() && p < m; ++p) {
                DicdataElement w = (*words)[p];
                if (!idsInRange(w)) continue;
                if (!forgotten.empty() && forgotten.contains(w.word)) continue;
                int lastUsed = readUInt16(block + 5 * p);
                int lastUpdated = readUInt16(block + 5 * p + 2);
                int count = block[5 * p + 4];
                // A day later than today means the clock has gone back. The word starts again as
                // used once today, which also keeps the differences below from being negative.
                if (t < lastUpdated || t < lastUsed) {
                    lastUsed = lastUpdated = t;
                    count = 1;
                }
                // Unused for more than 127 days: dropped whatever its count.
                if (t - lastUsed > 127) continue;
                int u = lastUpdated, c = count;
                // Halves the count for each 32 days passed, until at most 32 remain. With 70 days
                // and a count of 40, u moves on by 64 days and c becomes 10. The 6 days left over
                // still count next time, because u advances in whole steps and not to today.
                if (t - u >= 33) {
                    do {
                        u += 32;
                        c /= 2;
                    } while (t - u > 32);
                }
                // A count of 1 is gone at its first halving.
                if (c == 0) continue;
                // The value follows from the aged count, not from the one stored in the file; with
                // adjust at 0 the base value carries it alone.
                w.baseValue = learnedValue(characterCount(w.ruby), c);
                w.adjust = 0;
                kept.push_back({std::move(w), MetadataElement{static_cast<std::uint16_t>(lastUsed),
                                                              static_cast<std::uint16_t>(u), static_cast<std::uint8_t>(c)}});
            }
            // A reading left without words takes no node, so the memory shrinks.
            if (!kept.empty()) merged.merge(kept, *ids);
        }
        // Checked after a whole file, so the total can pass the limit by part of a file. Words in
        // the files not reached are left out of the new memory, while those of the given trie were
        // in from the start.
        if (maxMemoryCount < static_cast<std::int64_t>(merged.dicdata.size())) break;
    }
    write(merged, folder);
}

void reset(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Has its own error code, so that a file whose type cannot be read is passed over without
        // ending the listing.
        std::error_code typeError;
        if (it->is_regular_file(typeError) && isMemoryFileName(it->path().filename().string()))
            files.push_back(it->path());
    }
    if (ec) throw platform::FileError(folder, "Cannot list folder (" + ec.message() + ")");
    // Removal starts only after the listing has succeeded, and stops at the first file that cannot
    // be removed. Files with other names stay in the folder.
    for (const auto& f : files) {
        fs::remove(f, ec);
        if (ec) throw platform::FileError(f, "Cannot remove file (" + ec.message() + ")");
    }
}

}  // namespace LongTermLearningMemory

}  // namespace kanakanji
