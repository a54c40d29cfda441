/*
 * Decodes a binary word collection in two passes over the same bytes: the first maps syllable
 * indices to spellings, the second walks the word groups and joins those spellings into one
 * reading per group. Both passes use a cursor that checks the remaining length before it reads a
 * field, so a truncated field becomes an empty result. Words and skip reasons go to a collector;
 * once the size and signature check has passed, each exit returns what it holds, which is how
 * words before the damage survive.
 */
#include "dictionaries/sogou_cell_dictionary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "dictionaries/import_rules.h"

namespace ravo::SogouCellDictionary {
namespace {

// A front-to-back reader of the file's little-endian fields.
class Cursor {
public:
    explicit Cursor(std::string_view bytes, std::size_t position) : bytes_(bytes), position_(position) {}

    std::size_t position() const { return position_; }
    // A cursor may start past the end; the test keeps the unsigned subtraction from wrapping to a
    // huge length.
    std::size_t remaining() const { return position_ < bytes_.size() ? bytes_.size() - position_ : 0; }

    std::optional<std::uint16_t> uint16() {
        if (remaining() < 2) return std::nullopt;
        const auto low = static_cast<unsigned char>(bytes_[position_]);
        const auto high = static_cast<unsigned char>(bytes_[position_ + 1]);
        position_ += 2;
        // The low byte comes first: 0x44 0x15 gives 0x1544.
        return static_cast<std::uint16_t>(low | (high << 8));
    }
    bool skip(std::size_t length) {
        if (remaining() < length) return false;
        position_ += length;
        return true;
    }
    // UTF-16LE of `length` bytes as UTF-8, lone surrogates as U+FFFD; none for
    // an odd length or a field past the end.
    std::optional<std::string> text(std::size_t length) {
        if (length % 2 != 0 || remaining() < length) return std::nullopt;
        std::string out;
        // A two-byte unit grows to at most three UTF-8 bytes, and a surrogate pair turns four
        // bytes into four, so this reserve is enough.
        out.reserve(length * 3 / 2);
        const std::size_t end = position_ + length;
        while (position_ < end) {
            char32_t c = unit(position_);
            position_ += 2;
            // The length is even, so a position before the end has a whole unit left. D83D DE00
            // gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A unit that is no low surrogate is not
            // consumed and is decoded on the next turn.
            if (c >= 0xD800 && c <= 0xDBFF && position_ < end) {
                const char32_t low = unit(position_);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    position_ += 2;
                }
            }
            if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
            append(out, c);
        }
        return out;
    }

private:
    char32_t unit(std::size_t at) const {
        return static_cast<unsigned char>(bytes_[at]) | (static_cast<unsigned char>(bytes_[at + 1]) << 8);
    }
    // Picks the UTF-8 length by range; U+4F60 becomes E4 BD A0.
    static void append(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::string_view bytes_;
    std::size_t position_;
};

// Each record is an index, a length in bytes and the spelling. A zero length or a cut-off spelling
// ends the table, and a repeated index keeps its last spelling.
std::unordered_map<std::uint16_t, std::string> syllableTable(std::string_view bytes) {
    std::unordered_map<std::uint16_t, std::string> table;
    Cursor cursor(bytes, syllableTableOffset);
    while (cursor.remaining() >= 4) {
        const std::uint16_t index = *cursor.uint16();
        const std::uint16_t length = *cursor.uint16();
        if (length == 0) break;
        auto syllable = cursor.text(length);
        if (!syllable) break;
        table[index] = std::move(*syllable);
        // Tested after storing, so a record that starts before the word groups and reaches them
        // still counts.
        if (cursor.position() >= wordGroupsOffset) break;
    }
    return table;
}

// One group may name the longest syllable thousands of times; no word is read
// by more than this, and a bound keeps a hostile file from growing each entry.
constexpr std::size_t maximumReadingBytes = 1024;

}  // namespace

std::vector<DictionaryEntry> read(std::string_view bytes, ReadReport* report) {
    if (bytes.size() <= wordGroupsOffset || !bytes.starts_with(signature))
        throw DictionaryImporter::ImportError(DictionaryImporter::Error::unreadable);
    const auto table = syllableTable(bytes);
    ImportRules::EntryCollector entries(report);
    Cursor cursor(bytes, wordGroupsOffset);
    std::string reading;
    while (cursor.remaining() >= 4) {
        const std::uint16_t words = *cursor.uint16();
        const std::uint16_t indexBytes = *cursor.uint16();
        reading.clear();
        bool valid = true;
        // The field counts bytes, two per index: 6 means three syllables.
        for (std::size_t i = 0; i < indexBytes / 2u; ++i) {
            const auto index = cursor.uint16();
            if (!index) return entries.take();
            const auto syllable = table.find(*index);
            // An unknown index spoils the group but does not end the loop: the cursor must pass
            // the remaining indices and words to reach the next group.
            if (syllable == table.end()) valid = false;
            else if (reading.size() <= maximumReadingBytes) reading += syllable->second;
        }
        for (std::size_t w = 0; w < words; ++w) {
            const auto length = cursor.uint16();
            if (!length) return entries.take();
            auto word = cursor.text(*length);
            if (!word) return entries.take();
            // The record is consumed up to the end of its extension before the word is judged, so
            // a skipped word leaves the cursor at the next one.
            const auto extension = cursor.uint16();
            if (!extension || !cursor.skip(*extension)) return entries.take();
            if (!valid) entries.skip(SkipReason::unknownSyllable);
            else if (reading.size() > maximumReadingBytes) entries.skip(SkipReason::tooLong);
            else if (reading.empty()) entries.skip(SkipReason::unknownReading);
            else if (word->empty()) entries.skip(SkipReason::emptyText);
            else entries.add(DictionaryEntry{InputMode::chinese, reading, std::move(*word)});
        }
    }
    return entries.take();
}

}  // namespace ravo::SogouCellDictionary
