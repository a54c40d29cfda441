/*
 * Keeps a trie as a bit vector plus one character byte per node, and turns readings into node
 * numbers and node numbers into dictionary words. File data enters through the load functions,
 * which map the two trie files, and fromFileBytes, which checks the tree shape before a LOUDS is
 * built on it. Child lookup finds a node's zero bit through rankLarge and reads the child range
 * off the distance to the next zero; the exact, prefix and moving searches all rest on that step.
 * Entry files are separate: EntryTable finds the bytes for an index, and appendEntry or
 * entryWordViews decodes them into words, either as copies or as views.
 */
#include "kanakanji/dictionary/louds.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "kanakanji/composing/converter_utils.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kanakanji {
namespace fs = std::filesystem;
using namespace detail;

// Takes over the bits and copies the characters, then builds the rank table through the other
// constructor. The tree shape is not checked on this path, so the caller must pass a vector that
// would satisfy the rules in fromFileBytes.
LOUDS::LOUDS(std::vector<std::uint64_t> bytes, std::span<const std::uint8_t> nodeIndex2ID) {
    auto data = std::make_shared<Data>();
    data->ownBits = std::move(bytes);
    data->ownChars.assign(nodeIndex2ID.begin(), nodeIndex2ID.end());
    // The spans must be set after the vectors are filled, since filling them replaces their
    // buffers. They stay valid because vectors and spans live in the same shared Data.
    data->bits = data->ownBits;
    data->chars = data->ownChars;
    *this = LOUDS(std::move(data));
}

LOUDS::LOUDS(std::shared_ptr<Data> data) {
    // rankLarge[k] is the number of zero bits in the first k words, so it starts at 0, never
    // decreases and has one more element than there are words. zeroPosition relies on that for its
    // binary search.
    data->rankLarge.assign(data->bits.size() + 1, 0);
    for (std::size_t k = 0; k < data->bits.size(); ++k)
        data->rankLarge[k + 1] =
            data->rankLarge[k] + static_cast<std::uint32_t>(std::popcount(~data->bits[k]));
    data_ = std::move(data);
}

// Position of the k-th zero bit (k from 1), or -1.
std::int64_t LOUDS::zeroPosition(std::int64_t k) const {
    const auto& rank = data_->rankLarge;
    if (k < 1 || rank.empty() || rank.back() < k) return -1;
    // A word holds at most 64 zeros, so rank[j] is at most 64 * j and the first element that
    // reaches k cannot lie before index k / 64. For k = 130 the search can start at index 2,
    // because rank[2] is at most 128.
    const auto first = rank.begin() + std::min<std::int64_t>(k / 64, static_cast<std::int64_t>(rank.size()) - 1);
    const auto it = std::lower_bound(first, rank.end(), static_cast<std::uint32_t>(k));
    if (it == rank.end() || it == rank.begin()) return -1;
    const std::size_t i = static_cast<std::size_t>(it - rank.begin());
    // Word i - 1 holds the wanted zero, and n is its number within that word, counted from 1. Bits
    // are numbered from the top: for a word starting 10110000 and n = 2, the first byte has five
    // zeros, the one at position 1 is cleared, and the result is 4.
    std::int64_t n = k - rank[i - 1];
    std::uint64_t zeros = ~data_->bits[i - 1];
    // Skip whole bytes of zero bits from the top, then the n - 1 highest zero
    // bits left; the next one is the k-th zero.
    int skipped = 0;
    while (skipped < 56) {
        const int inByte = std::popcount(zeros >> (56 - skipped) & 0xFF);
        if (inByte >= n) break;
        n -= inByte;
        skipped += 8;
    }
    // The loop stops at 56, so this shift stays below the word width. It drops the zeros in the
    // skipped bytes, which n no longer counts.
    zeros &= ~std::uint64_t{0} >> skipped;
    for (; n > 1; --n) zeros &= ~(std::uint64_t{1} << (63 - std::countl_zero(zeros)));
    return static_cast<std::int64_t>(64 * (i - 1)) + std::countl_zero(zeros);
}

// Finds the first zero after position z, or -1 if the vector ends first. The bits passed over are
// all ones, one for each child of the node whose list starts after z.
std::int64_t LOUDS::nextZero(std::int64_t z) const {
    const auto& bits = data_->bits;
    std::size_t word = static_cast<std::size_t>((z + 1) / 64);
    const int offset = static_cast<int>((z + 1) % 64);
    if (word >= bits.size()) return -1;
    // The shift brings position z + 1 to the top. The vacated low bits become 0, which here means
    // "no zero bit", so they cannot be taken for a hit.
    const std::uint64_t zeros = offset == 0 ? ~bits[word] : (~bits[word] << offset);
    if (zeros != 0) return z + 1 + std::countl_zero(zeros);
    for (++word; word < bits.size(); ++word)
        if (bits[word] != ~std::uint64_t{0}) return static_cast<std::int64_t>(64 * word) + std::countl_zero(~bits[word]);
    return -1;
}

// Node `from`'s children lie between its zero `z` and the next zero, which is
// the zero of node from + 1.
LOUDS::NodeRange LOUDS::childRange(std::int64_t from, std::int64_t z, std::int64_t next) const {
    if (z < 0 || next < 0) return {};
    // Position z is the from-th zero, so z + 1 - from ones precede it, and those ones number the
    // nodes from 1. With bits 10 110 0 0, node 1 has z = 1 and next = 4, giving the range 2 to 4
    // with the end excluded: nodes 2 and 3. Node 2 has z = 4 and next = 5, giving 4 to 4, which is
    // empty.
    NodeRange range{z - from + 2, next - from + 1};
    range.upperBound = std::min(range.upperBound, nodeCount());
    return range;
}

// Node 0 is the super-root and gets an empty range like any number outside the tree; walks start
// at node 1.
LOUDS::NodeRange LOUDS::childNodeIndices(std::int64_t from) const {
    if (from < 1 || from >= nodeCount()) return {};
    const std::int64_t z = zeroPosition(from);
    if (z < 0) return {};
    return childRange(from, z, nextZero(z));
}

// Siblings are at most 256 contiguous bytes: scanned, not indexed.
std::optional<std::int64_t> LOUDS::searchCharNodeIndex(std::int64_t from, std::uint8_t c) const {
    const NodeRange range = childNodeIndices(from);
    if (range.empty()) return std::nullopt;
    const std::uint8_t* first = data_->chars.data() + range.lowerBound;
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(first, c, static_cast<std::size_t>(range.count())));
    // The offset from the first sibling is also the offset in node numbers, because siblings are
    // numbered consecutively. If a byte occurred twice among them, the first node would win.
    if (!found) return std::nullopt;
    return range.lowerBound + (found - first);
}

std::optional<std::int64_t> LOUDS::searchNodeIndex(std::span<const std::uint8_t> chars) const {
    // An empty key therefore yields the root itself, node 1, and not a failure.
    std::int64_t node = 1;
    for (std::uint8_t c : chars) {
        const auto child = searchCharNodeIndex(node, c);
        if (!child) return std::nullopt;
        node = *child;
    }
    return node;
}

// Collects the descendants of nodeIndex but not the node itself. The caller gives the depth it is
// already at; the children are listed even when depth equals maxDepth, and nothing below them is.
std::vector<std::int64_t> LOUDS::prefixNodeIndices(std::int64_t nodeIndex, int depth, int maxDepth,
                                                   int maxCount) const {
    std::vector<std::int64_t> result;
    appendPrefixNodeIndices(nodeIndex, depth, maxDepth, maxCount, result);
    return result;
}

// Each level counts only what it added itself against its own limit.
void LOUDS::appendPrefixNodeIndices(std::int64_t nodeIndex, int depth, int maxDepth, int maxCount,
                                    std::vector<std::int64_t>& out) const {
    appendPrefixNodeIndices(childNodeIndices(nodeIndex), depth, maxDepth, maxCount, out);
}

// Siblings are walked zero by zero: the zero that ends one child's children
// starts the next one's, so only the first child needs a select.
void LOUDS::appendPrefixNodeIndices(NodeRange range, int depth, int maxDepth, int maxCount,
                                    std::vector<std::int64_t>& out) const {
    const std::size_t start = out.size();
    // All siblings go in before any of their descendants, and before the limit is tested, so the
    // result can exceed maxCount. With a limit of 10 and 30 children, all 30 are returned and none
    // is descended into.
    for (std::int64_t c = range.lowerBound; c < range.upperBound; ++c) out.push_back(c);
    if (depth == maxDepth || range.empty()) return;
    std::int64_t z = range.lowerBound >= 1 && range.lowerBound < nodeCount() ? zeroPosition(range.lowerBound) : -1;
    for (std::int64_t c = range.lowerBound; c < range.upperBound; ++c) {
        const auto added = static_cast<std::int64_t>(out.size() - start);
        if (added > maxCount) break;
        const std::int64_t next = z < 0 ? -1 : nextZero(z);
        const NodeRange children = c >= 1 && c < nodeCount() ? childRange(c, z, next) : NodeRange{};
        // The recursive call gets what is left of this level's limit. With a limit of 10 and 4
        // siblings, the first child's subtree is given 6.
        appendPrefixNodeIndices(children, depth + 1, maxDepth, maxCount - static_cast<int>(added), out);
        // This must happen for each sibling, including one without children, or every later range
        // would be read from the wrong zero.
        z = next;
    }
}

std::vector<std::int64_t> LOUDS::prefixNodeIndices(std::span<const std::uint8_t> chars,
                                                   int maxDepth, int maxCount) const {
    const auto node = searchNodeIndex(chars);
    if (!node) return {};
    return prefixNodeIndices(*node, 0, maxDepth, maxCount);
}

// MARK: - Moving toward a target

LOUDS::MovingTowardPrefixSearchHelper::UpdateResult LOUDS::MovingTowardPrefixSearchHelper::update(
    std::span<const std::uint8_t> target) {
    // The stack holds the path matched so far, so a target that extends the previous one costs
    // only the new characters. found tells whether this call reached a node by a new search; depth
    // is the last matched position, or -1 if not even the first character matched.
    UpdateResult result{false, -1};
    const std::size_t length = target.size();
    for (std::size_t j = 0; j < length; ++j) {
        if (j < stack.size()) {
            if (stack[j].character == target[j]) {
                result.depth = static_cast<std::int64_t>(j);
                continue;
            }
            // The path is cut back to the shared prefix. After "abc", the target "abd" keeps a and
            // b and searches d below b. What was recorded in indices stays, so the node for c is
            // still listed.
            stack.resize(j);
            turnedBack = true;
        }
        const std::int64_t parent = stack.empty() ? 1 : stack.back().nodeIndex;
        const auto child = louds.searchCharNodeIndex(parent, target[j]);
        // The path matched up to here is kept, so a later target can go on from it.
        if (!child) break;
        indices.push_back({static_cast<std::int64_t>(j), *child});
        stack.push_back({*child, target[j]});
        result.found = true;
        result.depth = static_cast<std::int64_t>(j);
    }
    return result;
}

std::vector<std::int64_t> LOUDS::MovingTowardPrefixSearchHelper::nodeIndices(
    std::int64_t depthLower, std::int64_t depthUpper) const {
    std::vector<std::int64_t> result;
    // The depths form a half-open range: depthLower is included, depthUpper is not. Until the walk
    // turns back the stack only grows, so no node can have been recorded twice.
    for (const auto& r : indices)
        if (r.depth >= depthLower && r.depth < depthUpper) result.push_back(r.index);
    if (!turnedBack) return result;
    // A walk that turned back may have reached a node again: each is listed
    // once, where it was first reached, or its words would be given twice.
    std::vector<std::int64_t> sorted = result;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return result;
    std::vector<bool> listed(sorted.size(), false);
    std::erase_if(result, [&](std::int64_t index) {
        // lower_bound gives equal indices the same slot, and erase_if visits the elements in
        // order, so the first occurrence stays. For 5, 9, 5 the sorted list is 5, 5, 9; the second
        // 5 finds slot 0 already listed and is removed.
        const auto at = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), index) - sorted.begin());
        if (listed[at]) return true;
        listed[at] = true;
        return false;
    });
    return result;
}

// MARK: - Loading

std::optional<LOUDS> LOUDS::fromFileBytes(std::span<const std::uint8_t> chars,
                                          std::span<const std::uint8_t> louds, std::shared_ptr<const void> files) {
    const std::size_t nodes = chars.size();
    const std::size_t wordCount = louds.size() / 8;
    // The smallest tree has two nodes, the super-root and the root. The upper bound on nodes keeps
    // the counts within the 32-bit ranks.
    if (nodes < 2 || wordCount == 0 || nodes > UINT32_MAX) return std::nullopt;
    auto data = std::make_shared<Data>();
    // The mapped bytes are used in place only if a keep-alive handle was passed, the address is
    // aligned for 64-bit words and the machine has the byte order of the file. Otherwise both
    // arrays are copied, and the result does not depend on the caller's buffers.
    if (files && reinterpret_cast<std::uintptr_t>(louds.data()) % alignof(std::uint64_t) == 0 &&
        std::endian::native == std::endian::little) {
        data->bits = {reinterpret_cast<const std::uint64_t*>(louds.data()), wordCount};
        data->chars = chars;
        data->files = std::move(files);
    } else {
        data->ownBits = dataToTypedArray<std::uint64_t>(louds);
        data->ownChars.assign(chars.begin(), chars.end());
        data->bits = data->ownBits;
        data->chars = data->ownChars;
    }
    const std::span<const std::uint64_t> words = data->bits;
    // Every node must be the child of an earlier node, and the vector must hold
    // one zero per node and one one per node but the super-root, so that no walk
    // leaves the node range or loops.
    std::int64_t zeros = 0, ones = 0;
    const auto nodeCount = static_cast<std::int64_t>(nodes);
    // Counting stops at the zero of the last node; whatever follows is padding and is not
    // examined.
    for (std::size_t k = 0; k < wordCount && zeros < nodeCount; ++k) {
        const std::uint64_t w = words[k];
        const int wordZeros = std::popcount(~w);
        // With ones at least 64 ahead, the zeros in one word cannot overtake them, and the other
        // two tests keep both counts below the node count. No bit in this word could then fail the
        // checks below, so the word is counted as a whole.
        if (ones - zeros >= 64 && zeros + wordZeros < nodeCount &&
            ones + (64 - wordZeros) < nodeCount) {
            ones += 64 - wordZeros;
            zeros += wordZeros;
            continue;
        }
        for (int b = 63; b >= 0 && zeros < nodeCount; --b) {
            if ((w >> b) & 1) {
                // This one bit introduces node ones + 1 as a child of node zeros. The parent must
                // have the smaller number, so zeros may not exceed ones, and the child's number
                // must stay below the node count.
                if (zeros > ones || ones + 1 >= nodeCount) return std::nullopt;
                ++ones;
            } else {
                ++zeros;
            }
        }
    }
    // A vector that ends early fails here. For 4 nodes, 1011000 passes with four zeros and three
    // ones.
    if (zeros != nodeCount || ones != nodeCount - 1) return std::nullopt;
    return LOUDS(std::move(data));
}

// A file that cannot be opened gives the same empty result as one with a malformed tree, so
// callers cannot tell the two apart.
std::optional<LOUDS> LOUDS::loadFiles(const fs::path& charsURL, const fs::path& loudsURL) {
    try {
        // Both mappings share one owner, which is handed on as the keep-alive handle. When the
        // bytes are used in place, the LOUDS holds it, so the mappings outlive this function.
        auto files = std::make_shared<std::pair<platform::MappedFile, platform::MappedFile>>(
            platform::MappedFile::open(charsURL, platform::MappedFile::Access::random),
            platform::MappedFile::open(loudsURL, platform::MappedFile::Access::random));
        const auto& [chars, louds] = *files;
        return fromFileBytes({chars.data(), chars.size()}, {louds.data(), louds.size()}, files);
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

// The identifier goes into the file names as given; no escaping happens here.
std::optional<LOUDS> LOUDS::load(const std::string& identifier, const fs::path& dictionaryURL) {
    return loadFiles(dictionaryURL / "louds" / (identifier + ".loudschars2"),
                     dictionaryURL / "louds" / (identifier + ".louds"));
}

std::optional<LOUDS> LOUDS::loadUserDictionary(const fs::path& useruserURL) {
    return loadFiles(useruserURL / "user.loudschars2", useruserURL / "user.louds");
}

std::optional<LOUDS> LOUDS::loadUserShortcuts(const fs::path& userDictionaryURL) {
    return loadFiles(userDictionaryURL / "user_shortcuts.loudschars2",
                     userDictionaryURL / "user_shortcuts.louds");
}

// Opens the memory files by their final names, not the ".2" temporaries of a rewrite in progress.
std::optional<LOUDS> LOUDS::loadMemory(const fs::path& memoryURL) {
    return loadFiles(memoryURL / "memory.loudschars2", memoryURL / "memory.louds");
}

// MARK: - Entries

namespace {

// Well-formed pieces are used in place; others are repaired into `repaired`.
std::string_view decodePiece(std::span<const std::uint8_t> piece, std::string& repaired) {
    // The returned view can point into `repaired`, so it must be copied before the next call with
    // the same string.
    std::string_view raw(reinterpret_cast<const char*>(piece.data()), piece.size());
    if (isValidUTF8(raw)) return raw;
    repaired = platform::text::fromScalars(platform::text::scalars(raw));
    return repaired;
}

// entryWordViews repeats these limits for its views; the two must agree, or the same entry would
// yield different words on the two paths.
bool idsInRange(const DicdataElement& e) {
    return e.lcid < classIDCount && e.rcid < classIDCount && e.mid < meaningIDCount;
}

}  // namespace

// An entry is a 16-bit word count, then 10 bytes per word (three 16-bit ids and a 32-bit float
// value), then tab-separated text: the reading first, then one piece per word. Fewer than two
// bytes mean no words; nullopt means the counts do not fit the data. Ids are not filtered here.
std::optional<std::vector<DicdataElement>> LOUDS::parseEntryRaw(std::span<const std::uint8_t> binary) {
    std::vector<DicdataElement> result;
    if (binary.size() < 2) return result;
    const std::size_t count = readUInt16(binary.data());
    const std::size_t textStart = 2 + 10 * count;
    if (textStart > binary.size()) return std::nullopt;
    result.reserve(count);
    for (std::size_t w = 0; w < count; ++w) {
        const std::uint8_t* p = binary.data() + 2 + 10 * w;
        DicdataElement e;
        e.lcid = readUInt16(p);
        e.rcid = readUInt16(p + 2);
        e.mid = readUInt16(p + 4);
        e.baseValue = readFloat32(p + 6);
        result.push_back(std::move(e));
    }
    const auto text = binary.subspan(textStart);
    std::string reading, repaired;
    std::size_t piece = 0;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last piece, which no tab follows, is closed
    // too. Empty text therefore still gives one piece, an empty reading.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\t') continue;
        const std::string_view value = decodePiece(text.subspan(start, i - start), repaired);
        if (piece == 0) {
            reading = value;
        } else if (piece <= count) {
            DicdataElement& e = result[piece - 1];
            e.ruby = reading;
            // An empty piece means the word is written like its reading. With two words and the
            // text "か", tab, tab, "蚊", the first word becomes か and the second 蚊.
            if (value.empty()) e.word = reading;
            else e.word = value;
        } else {
            return std::nullopt;
        }
        ++piece;
        start = i + 1;
    }
    return result;
}

// A damaged entry yields no words at all, while a word with an id out of range is dropped alone
// and its neighbours stay.
std::vector<DicdataElement> LOUDS::parseBinary(std::span<const std::uint8_t> binary) {
    auto words = parseEntryRaw(binary);
    if (!words) return {};
    std::erase_if(*words, [](const DicdataElement& e) { return !idsInRange(e); });
    return std::move(*words);
}

// Decodes like parseBinary but without copying: the views point into the table's bytes and are
// valid only as long as those are. True covers absent and damaged entries, which add nothing.
// False means some text is not valid UTF-8, which a view cannot repair; appendEntry can.
bool LOUDS::entryWordViews(const EntryTable& table, std::int64_t index, std::vector<WordView>& out) {
    const auto bytes = table.entry(index);
    if (!bytes) return true;
    const auto binary = *bytes;
    if (binary.size() < 2) return true;
    const std::size_t count = readUInt16(binary.data());
    const std::size_t textStart = 2 + 10 * count;
    if (textStart > binary.size()) return true;
    const std::string_view text(reinterpret_cast<const char*>(binary.data()) + textStart, binary.size() - textStart);
    // The reading, then one piece per word; more pieces than words make the entry damaged.
    const std::size_t pieces = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t')) + 1;
    if (pieces > count + 1) return true;
    const std::size_t first = out.size();
    std::string_view reading;
    std::size_t start = 0;
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const std::size_t end = std::min(text.find('\t', start), text.size());
        const std::string_view value = text.substr(start, end - start);
        if (!isValidUTF8(value)) {
            // Views already added for this entry are taken back, so a caller that falls back to
            // the copying path does not get those words twice.
            out.resize(first);
            return false;
        }
        if (piece == 0) {
            reading = value;
        } else {
            const std::uint8_t* p = binary.data() + 2 + 10 * (piece - 1);
            out.push_back({readUInt16(p), readUInt16(p + 2), readUInt16(p + 4), readFloat32(p + 6), reading,
                           value.empty() ? reading : value, nullptr});
        }
        start = end + 1;
    }
    // Words without a piece keep an empty reading and text.
    for (std::size_t w = pieces == 0 ? 0 : pieces - 1; w < count; ++w) {
        const std::uint8_t* p = binary.data() + 2 + 10 * w;
        out.push_back({readUInt16(p), readUInt16(p + 2), readUInt16(p + 4), readFloat32(p + 6), {}, {}, nullptr});
    }
    const auto outOfRange = [](const WordView& v) {
        return v.lcid >= classIDCount || v.rcid >= classIDCount || v.mid >= meaningIDCount;
    };
    // Only this entry's views are filtered; what the caller had in `out` before stays untouched.
    out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), outOfRange), out.end());
    return true;
}

// Only the header is read here: the file stays unread until its entries are
// looked up, and each lookup checks the two offsets it uses.
LOUDS::EntryTable::EntryTable(std::span<const std::uint8_t> binary) : binary_(binary) {
    if (binary.size() < 2) return;
    count_ = readUInt16(binary.data());
    // In the plain layout the first offset points behind the offset table and so cannot be 0. A 0
    // there marks the compact layout, which stores offsets only for the entries that exist.
    if (count_ > 0 && binary.size() >= 8 && readUInt32(binary.data() + 2) == 0) {
        compact_ = true;
        present_ = readUInt16(binary.data() + 6);
        const std::size_t words = (static_cast<std::size_t>(count_) + 63) / 64;
        // The compact header is 8 bytes, then 8 bytes of presence bits and a 2-byte rank per group
        // of 64 entries, then one 4-byte offset per present entry. With 100 entries, 3 of them
        // present, the offsets start at 28 and the table ends at 40.
        if (8 + 10 * words + 4 * present_ > binary.size()) return;
        valid_ = true;
        return;
    }
    if (2 + 4 * static_cast<std::size_t>(count_) > binary.size()) return;
    valid_ = true;
}

// Returns nullopt for an index outside the table or for damage. An entry that the compact layout
// marks as absent is not an error: it comes back as two zero bytes, a word count of 0.
std::optional<std::span<const std::uint8_t>> LOUDS::EntryTable::entry(std::int64_t i) const {
    if (!valid_ || i < 0 || i >= count_) return std::nullopt;
    if (compact_) {
        static constexpr std::uint8_t noWords[2] = {0, 0};
        const std::size_t words = (static_cast<std::size_t>(count_) + 63) / 64;
        const auto w = static_cast<std::size_t>(i) / 64, b = static_cast<std::size_t>(i) % 64;
        const std::uint64_t bits = readUInt64(binary_.data() + 8 + 8 * w);
        if (((bits >> b) & 1) == 0) return std::span<const std::uint8_t>(noWords, 2);
        // The stored rank counts the present entries before this group, and the popcount adds
        // those before bit b, counted from the low end here. For entry 70, group 1 and bit 6, a
        // stored rank of 3 and two lower bits set give slot 5.
        const std::size_t rank = readUInt16(binary_.data() + 8 + 8 * words + 2 * w) +
                                 static_cast<std::size_t>(std::popcount(bits & ((std::uint64_t{1} << b) - 1)));
        // A damaged rank or offset makes its entries unreadable, never a read outside the file.
        if (rank >= present_) return std::nullopt;
        const std::size_t offsets = 8 + 10 * words, tableEnd = offsets + 4 * present_;
        const std::size_t start = readUInt32(binary_.data() + offsets + 4 * rank);
        // An entry has no stored length: it ends where the next present one starts, and the last
        // one ends with the file. Offsets must therefore be in ascending order.
        const std::size_t end = rank + 1 < present_ ? readUInt32(binary_.data() + offsets + 4 * (rank + 1)) : binary_.size();
        if (start < tableEnd || start > end || end > binary_.size()) return std::nullopt;
        return binary_.subspan(start, end - start);
    }
    const std::size_t tableEnd = 2 + 4 * static_cast<std::size_t>(count_);
    const std::size_t start = readUInt32(binary_.data() + 2 + 4 * i);
    const std::size_t end =
        i + 1 < count_ ? readUInt32(binary_.data() + 2 + 4 * (i + 1)) : binary_.size();
    // A damaged offset makes its entries unreadable, never a read outside the file.
    if (start < tableEnd || start > end || end > binary_.size()) return std::nullopt;
    return binary_.subspan(start, end - start);
}

// Adds the entry's words behind those already in result. The words own their text, so they do not
// depend on the table's bytes afterwards.
void LOUDS::appendEntry(const EntryTable& table, std::int64_t index,
                        std::vector<DicdataElement>& result) {
    const auto bytes = table.entry(index);
    if (!bytes) return;
    auto words = parseBinary(*bytes);
    result.insert(result.end(), std::make_move_iterator(words.begin()),
                  std::make_move_iterator(words.end()));
}

// The three names of the user's own dictionaries pass through unchanged. Everything else becomes
// bracketed hex, so "あ" gives [3042], "ab" gives [0061_0062] and an empty identifier gives []. A
// character outside the basic plane takes two groups, one per surrogate.
std::string escapedIdentifier(std::string_view identifier) {
    if (identifier == "user" || identifier == "memory" || identifier == "user_shortcuts")
        return std::string(identifier);
    // Every UTF-16 unit as four upper-case hex digits, joined by '_'.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out = "[";
    bool first = true;
    for (char16_t unit : platform::text::toUTF16(identifier)) {
        if (!first) out += '_';
        first = false;
        for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
    }
    out += ']';
    return out;
}

}  // namespace kanakanji
