/*
 * Reads and writes a sorted key table held in one flat byte image: magic, count, key offsets, word
 * offsets, one flag byte per entry padded to four, key bytes, word bytes. Both constructors run
 * the layout checks before the object can be used, so a lookup follows the offsets without testing
 * them again. The encoder sorts with the same byte comparison that the lookup's binary search
 * uses; the two must change together.
 */
#include "core/text_analysis/loanword_table.h"

#include <algorithm>

#include "platform/text.h"

namespace ravo {
namespace {

constexpr std::string_view magic = "RVL1";

// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
constexpr std::uint64_t align4(std::uint64_t x) { return (x + 3) & ~std::uint64_t(3); }

// Unsigned byte order, a prefix first.
int compareBytes(std::string_view a, std::string_view b) {
    // Only the common length is compared, then the shorter string goes first: "ab" before "abc".
    // An empty side skips memcmp, since its data pointer may be null.
    std::size_t n = std::min(a.size(), b.size());
    if (n > 0) {
        if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

LoanwordTable::LoanwordTable(std::string data) : data_(std::move(data)) { validate(); }

LoanwordTable::LoanwordTable(BinaryImage image) : data_(std::move(image)) { validate(); }

LoanwordTable LoanwordTable::contentsOf(const std::filesystem::path& path) {
    return LoanwordTable(BinaryImage::read(path));
}

void LoanwordTable::validate() {
    const LoadError invalid(LoadErrorCode::invalidFormat, "invalid loanword table");
    const std::uint64_t size = data_.size();
    // The size test comes first because the magic and the count fill these eight bytes.
    if (size < 8 || data_.range(0, 4) != magic) throw invalid;
    const std::uint64_t c = data_.u32(4);
    // All offset arithmetic in 64 bits: a 32-bit count cannot overflow it.
    const std::uint64_t keyOffsets = 8;
    // Each offset table has c + 1 entries, the extra one marking the end of the last item. For c =
    // 3 the word offsets start at 24, the flags at 40 and the key bytes at 44.
    const std::uint64_t wordOffsets = 12 + 4 * c;
    const std::uint64_t keyStart = 16 + 8 * c + align4(c);
    // Must precede the next two reads, which take the last offset of each table; both lie below
    // `keyStart`.
    if (size < keyStart) throw invalid;
    const std::uint64_t keyLength = data_.u32(keyOffsets + 4 * c);
    const std::uint64_t wordLength = data_.u32(wordOffsets + 4 * c);
    // An exact match is required, so a file with bytes left over is refused just like one cut
    // short.
    if (size != keyStart + keyLength + wordLength) throw invalid;
    // Offsets must start at 0 and never decrease; the last one is the area's length.
    for (auto [table, length] : {std::pair{keyOffsets, keyLength}, std::pair{wordOffsets, wordLength}}) {
        std::uint32_t previous = 0;
        for (std::uint64_t i = 0; i <= c; ++i) {
            std::uint32_t offset = data_.u32(table + 4 * i);
            // Thanks to this, `end - start` in the lookups cannot wrap below zero and each range
            // stays inside its own area.
            if ((i == 0 && offset != 0) || offset < previous || offset > length) throw invalid;
            previous = offset;
        }
    }
    count_ = static_cast<std::uint32_t>(c);
    keyBytesStart_ = keyStart;
    wordBytesStart_ = keyStart + keyLength;
}

std::string_view LoanwordTable::keyAt(std::uint64_t i) const {
    std::uint32_t start = data_.u32(8 + 4 * i);
    std::uint32_t end = data_.u32(8 + 4 * (i + 1));
    return data_.range(keyBytesStart_ + start, end - start);
}

std::optional<LoanwordTable::Entry> LoanwordTable::entry(std::string_view key) const {
    if (count_ == 0) return std::nullopt;
    std::int64_t low = 0;
    // Signed, because `high` becomes -1 when the key sorts before the first one; an unsigned value
    // would wrap and keep the loop running.
    std::int64_t high = static_cast<std::int64_t>(count_) - 1;
    while (low <= high) {
        std::int64_t middle = low + (high - low) / 2;
        int order = compareBytes(key, keyAt(static_cast<std::uint64_t>(middle)));
        if (order == 0) {
            const std::uint64_t i = static_cast<std::uint64_t>(middle);
            const std::uint64_t wordOffsets = 12 + 4 * std::uint64_t(count_);
            std::uint32_t start = data_.u32(wordOffsets + 4 * i);
            std::uint32_t end = data_.u32(wordOffsets + 4 * (i + 1));
            std::string_view words = data_.range(wordBytesStart_ + start, end - start);
            Entry found{std::string(key), {}, false};
            std::size_t from = 0;
            // The words of an entry are joined by LF. Empty pieces are dropped, so an empty range
            // gives an entry without words, and the step past the final piece ends the loop.
            while (from <= words.size()) {
                std::size_t lf = words.find('\n', from);
                if (lf == std::string_view::npos) lf = words.size();
                if (lf > from) found.words.push_back(platform::text::fromScalars(platform::text::scalars(words.substr(from, lf - from))));
                from = lf + 1;
            }
            const std::uint64_t flags = 16 + 8 * std::uint64_t(count_);
            // Only the lowest bit of the flag byte is read.
            found.alsoJapanese = (static_cast<unsigned char>(data_.bytes()[flags + i]) & 1) != 0;
            return found;
        }
        if (order < 0) high = middle - 1;
        else low = middle + 1;
    }
    return std::nullopt;
}

std::string LoanwordTable::encode(const std::vector<Entry>& entries) {
    std::vector<const Entry*> sorted;
    sorted.reserve(entries.size());
    for (const auto& e : entries) sorted.push_back(&e);
    // Sorts pointers, so no entry is copied. Entries with equal keys keep their given order and
    // are all written; a lookup returns whichever of them it hits first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry* a, const Entry* b) { return compareBytes(a->key, b->key) < 0; });

    std::string keyArea, wordArea, keyOffsets, wordOffsets, flags;
    // The leading 0 makes each later value both the end of one item and the start of the next:
    // keys "ab" and "c" give 0, 2, 3.
    appendU32(keyOffsets, 0);
    appendU32(wordOffsets, 0);
    for (const Entry* e : sorted) {
        keyArea += e->key;
        appendU32(keyOffsets, static_cast<std::uint32_t>(keyArea.size()));
        for (std::size_t i = 0; i < e->words.size(); ++i) {
            // A word that itself holds an LF would be read back as two words.
            if (i > 0) wordArea += '\n';
            wordArea += e->words[i];
        }
        appendU32(wordOffsets, static_cast<std::uint32_t>(wordArea.size()));
        flags.push_back(e->alsoJapanese ? 1 : 0);
    }
    // The areas only grow, so if the final sizes fit in 32 bits, every offset cast above was
    // exact; otherwise the offsets are thrown away with the exception.
    if (keyArea.size() > UINT32_MAX || wordArea.size() > UINT32_MAX) throw std::length_error("loanword table too large");
    // Has to match the padding that the layout check computes from the count: five flags take
    // eight bytes.
    flags.resize(align4(flags.size()), '\0');

    std::string out(magic);
    appendU32(out, static_cast<std::uint32_t>(sorted.size()));
    out += keyOffsets;
    out += wordOffsets;
    out += flags;
    out += keyArea;
    out += wordArea;
    return out;
}

}  // namespace ravo
