/*
 * Holds a lexicon as arrays of fixed-size rows sorted by hash key and answers lookups by binary
 * search. The table is either built from text lines in two passes or viewed in place in a mapped
 * binary file; in both cases the spans point into one shared Storage, so copies of the object
 * share the data. Lookups hash a word and its syllables the way the builder hashed the fields of a
 * line, which is what makes the keys meet. A reading's row gives a range of spelling rows, and
 * those point into one block of text.
 */
#include "rime/pinyin_words.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/files.h"
#include "platform/fnv_hash.h"
#include "platform/text.h"
#include "rime/word_list_line.h"

namespace ravo {

using platform::FNVHash;

namespace {

// The field is hashed as it stands, so readingKey() meets this key only when single spaces
// separate the syllables in the field.
std::uint64_t readingKeyOfField(std::string_view reading) { return FNVHash().add(reading).value; }

std::uint64_t wordKeyOfFields(std::string_view word, std::string_view reading) {
    // The tab keeps the parts apart: without it "ab" with "c" and "a" with "bc" would share a key.
    return FNVHash().add(word).add('\t').add(reading).value;
}

// Characters of a word; words of ideographs alone need no break iterator.
std::size_t characterCount(std::string_view word) {
    const std::u32string scalars = platform::text::scalars(word);
    // One scalar that is not an ideograph sends the whole word to the slower count, since several
    // scalars can form one character.
    for (char32_t c : scalars)
        if (!platform::text::isIdeographic(c)) return platform::text::characterCount(word);
    return scalars.size();
}

// A spelling stands for one character per syllable; the respeller's positions rely on it.
bool isSpelling(const WordListLine& line) {
    return characterCount(line.word) == static_cast<std::size_t>(line.syllableCount());
}

}  // namespace

// Holds either the vectors and the text or the mapping. It must not change once a table's views
// are set: a growing vector would leave them dangling.
struct PinyinWords::Storage {
    std::vector<WordRow> words;
    std::vector<ReadingRow> readings;
    std::vector<SpellingRow> spellings;
    std::string text;
    platform::MappedFile mapped;
};

namespace {
// The last character tells layouts apart; fromBinaryFile() checks it separately so that a table in
// another layout gets its own message.
constexpr std::string_view binaryMagic = "RPWORDS3";
// The magic, four counts (words, readings, spellings, text bytes) and a
// reserved word; the readings', the words' and the spellings' rows follow, then the text.
constexpr std::size_t headerSize = 32;
// Rows are written and mapped as raw memory, so these sizes are part of the file format.
static_assert(sizeof(PinyinWords::WordRow) == 12 && alignof(PinyinWords::WordRow) == 4);
static_assert(sizeof(PinyinWords::ReadingRow) == 16 && sizeof(PinyinWords::SpellingRow) == 12);

template <typename Row>
const Row* findRow(std::span<const Row> rows, std::uint64_t key) {
    // Needs rows in rising key order. The key alone decides; no text is compared.
    const auto it =
        std::lower_bound(rows.begin(), rows.end(), key, [](const Row& row, std::uint64_t k) { return row.key < k; });
    return it != rows.end() && it->key == key ? &*it : nullptr;
}
}  // namespace

PinyinWords::PinyinWords(std::string_view data) {
    // The first pass only sums the weights, because each probability in the second pass is divided
    // by the total.
    double total = 0;
    std::size_t lines = 0;
    forEachLine(data, [&](std::string_view text) {
        const auto line = WordListLine::parse(text);
        if (!line) return;
        total += line->weight;
        ++lines;
    });
    auto storage = std::make_shared<Storage>();
    // A word listed twice keeps its last value; a reading's group, its last run.
    std::unordered_map<std::uint64_t, float> words;
    std::unordered_map<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> ranges;
    words.reserve(lines);
    // Unset before the first valid line, so that line always opens a group.
    std::optional<std::uint64_t> group;
    std::uint32_t groupStart = 0;
    // Records the half-open range of spelling rows added since the group began; it may be empty.
    auto close = [&] {
        if (group) ranges[*group] = {groupStart, static_cast<std::uint32_t>(storage->spellings.size())};
    };
    forEachLine(data, [&](std::string_view text) {
        const auto line = WordListLine::parse(text);
        if (!line) return;
        // A weight of 1 in a total of 4 gives ln 0.25, about -1.39.
        const auto logProbability = static_cast<float>(std::log(line->weight / total));
        words[wordKeyOfFields(line->word, line->reading)] = logProbability;
        const std::uint64_t key = readingKeyOfField(line->reading);
        // A change of reading closes the group before it. If a reading comes back later, its range
        // is replaced, and the earlier rows stay in the array with no range pointing at them.
        if (group != key) {
            close();
            group = key;
            groupStart = static_cast<std::uint32_t>(storage->spellings.size());
        }
        // A word that is no spelling takes none of the places, yet keeps its log-probability in
        // `words`.
        if (storage->spellings.size() - groupStart < spellingsPerReading && isSpelling(*line)) {
            const std::string word = platform::text::fromScalars(platform::text::scalars(line->word));
            storage->spellings.push_back({static_cast<std::uint32_t>(storage->text.size()),
                                          static_cast<std::uint32_t>(word.size()), logProbability});
            storage->text += word;
        }
    });
    // The last group has no following reading to close it.
    close();
    storage->words.reserve(words.size());
    for (const auto& [key, value] : words) storage->words.push_back({key, value});
    // The hash map yields rows in arbitrary order, while findRow() needs them sorted.
    std::sort(storage->words.begin(), storage->words.end(), [](auto& a, auto& b) { return a.key < b.key; });
    storage->readings.reserve(ranges.size());
    for (const auto& [key, range] : ranges) storage->readings.push_back({key, range.first, range.second});
    std::sort(storage->readings.begin(), storage->readings.end(), [](auto& a, auto& b) { return a.key < b.key; });
    // The views are taken once the vectors have stopped growing. Moving the shared pointer
    // afterwards leaves the Storage where it is.
    words_ = storage->words;
    readings_ = storage->readings;
    spellings_ = storage->spellings;
    text_ = storage->text;
    storage_ = std::move(storage);
}

PinyinWords PinyinWords::fromLines(const std::vector<std::string>& lines) {
    std::string data;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) data += '\n';
        data += lines[i];
    }
    return PinyinWords(data);
}

PinyinWords PinyinWords::fromFile(const std::filesystem::path& file) {
    const auto mapped = platform::MappedFile::open(file);
    // The constructor copies what it keeps, so the mapping may end with this call.
    return PinyinWords(mapped.bytes());
}

std::string PinyinWords::binary() const {
    std::string out(binaryMagic);
    // Counts, like the rows, go out in the machine's own byte order.
    auto put32 = [&](std::size_t value) {
        const auto v = static_cast<std::uint32_t>(value);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    };
    put32(words_.size());
    put32(readings_.size());
    put32(spellings_.size());
    put32(text_.size());
    // The magic and four counts make 8 + 16 = 24 bytes, so this adds 8 zeros. It has to come
    // before the first row.
    out.append(headerSize - out.size(), '\0');
    // The readings first: their 8-byte keys stay 8-byte aligned.
    out.append(reinterpret_cast<const char*>(readings_.data()), readings_.size_bytes());
    out.append(reinterpret_cast<const char*>(words_.data()), words_.size_bytes());
    out.append(reinterpret_cast<const char*>(spellings_.data()), spellings_.size_bytes());
    out.append(text_);
    return out;
}

PinyinWords PinyinWords::fromBinaryFile(const std::filesystem::path& file) {
    auto storage = std::make_shared<Storage>();
    storage->mapped = platform::MappedFile::open(file, platform::MappedFile::Access::random);
    const std::string_view bytes = storage->mapped.bytes();
    auto fail = [&](const char* why) { return platform::FileError(file, std::string("not a pinyin word table: ") + why); };
    if (bytes.size() < headerSize || bytes.substr(0, binaryMagic.size() - 1) != binaryMagic.substr(0, binaryMagic.size() - 1))
        throw fail("no header");
    if (bytes[binaryMagic.size() - 1] != binaryMagic.back()) throw fail("written in another layout (rebuild it)");
    std::uint32_t counts[4];
    std::memcpy(counts, bytes.data() + binaryMagic.size(), sizeof counts);
    // Summed in 64 bits, so that large counts cannot wrap around to a size that happens to match.
    const std::uint64_t rowBytes = std::uint64_t(counts[0]) * sizeof(WordRow) + std::uint64_t(counts[1]) * sizeof(ReadingRow) +
                                   std::uint64_t(counts[2]) * sizeof(SpellingRow);
    // One word, one reading, one spelling and 6 bytes of text need 32 + 12 + 16 + 12 + 6 = 78
    // bytes. An exact match keeps the spans below inside the file; the numbers within the rows are
    // checked on lookup.
    if (bytes.size() != headerSize + rowBytes + counts[3]) throw fail("sizes do not match the file");
    const char* at = bytes.data() + headerSize;
    PinyinWords table;
    table.readings_ = {reinterpret_cast<const ReadingRow*>(at), counts[1]};
    at += std::size_t(counts[1]) * sizeof(ReadingRow);
    table.words_ = {reinterpret_cast<const WordRow*>(at), counts[0]};
    at += std::size_t(counts[0]) * sizeof(WordRow);
    table.spellings_ = {reinterpret_cast<const SpellingRow*>(at), counts[2]};
    at += std::size_t(counts[2]) * sizeof(SpellingRow);
    table.text_ = {at, counts[3]};
    table.storage_ = std::move(storage);
    return table;
}

PinyinWords::SpellingView PinyinWords::Spellings::iterator::operator*() const {
    // Rows come from a file: one pointing outside the text reads as empty.
    if (row_->offset > text_.size() || row_->length > text_.size() - row_->offset) return {{}, row_->logProbability};
    // The offset is tested first so that the subtraction cannot wrap, as a 32-bit sum of offset
    // and length could.
    return {text_.substr(row_->offset, row_->length), row_->logProbability};
}

// The syllables joined by single spaces.
std::uint64_t PinyinWords::readingKey(std::span<const std::string> syllables) {
    // Feeding the pieces gives the same value as the joined text: "ni" and "hao" hash like the
    // field "ni hao".
    FNVHash hash;
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        if (i > 0) hash.add(' ');
        hash.add(std::string_view(syllables[i]));
    }
    return hash.value;
}

std::uint64_t PinyinWords::wordKey(std::string_view word, std::span<const std::string> syllables) {
    FNVHash hash;
    hash.add(word).add('\t');
    for (std::size_t i = 0; i < syllables.size(); ++i) {
        if (i > 0) hash.add(' ');
        hash.add(syllables[i]);
    }
    return hash.value;
}

std::optional<float> PinyinWords::logProbability(std::string_view word, std::span<const std::string> syllables) const {
    const WordRow* row = findRow(words_, wordKey(word, syllables));
    if (!row) return std::nullopt;
    return row->logProbability;
}

PinyinWords::Spellings PinyinWords::spellings(std::span<const std::string> syllables) const {
    const ReadingRow* row = findRow(readings_, readingKey(syllables));
    // A range from a file may hold any numbers, and subspan() outside the rows would be undefined.
    // The result looks into this table's storage, so a table that shares it must stay alive while
    // it is used.
    if (!row || row->first > row->end || row->end > spellings_.size()) return {};
    return {spellings_.subspan(row->first, row->end - row->first), text_};
}

}  // namespace ravo
