/*
 * Writes and reads the packed n-gram model. fileBytes splits the entries by whether they have a
 * backoff, sorts each part into buckets of hash bits, fits codebooks to the values and lays out
 * header, codebooks, directories and records in that order. The constructor checks the header and
 * the total size, then points two tables into the mapped file without copying. Scoring goes from
 * logProbability to scalarLogProbability, which hashes ever shorter histories and looks them up
 * through Table::find. Writer and reader must agree on every offset, on bucketOf and on keyOf, or
 * lookups miss.
 */
#include "lm/character_language_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "lm/ngram_hash.h"
#include "lm/scalar_history.h"
#include "platform/text.h"

namespace ravo {
namespace {
static_assert(std::endian::native == std::endian::little, "model files are read in place as little-endian");

template <typename T>
T readAt(const std::uint8_t* p) {
    T value;
    // Copied bytewise because a pointer into the mapped file need not be aligned for T.
    std::memcpy(&value, p, sizeof value);
    return value;
}

// A one-byte code's value in its codebook.
float thousandths(const std::uint8_t* book, std::uint8_t code) {
    // Each level takes two bytes: code 10 reads bytes 20 and 21, and a stored -2500 becomes -2.5.
    return static_cast<float>(readAt<std::int16_t>(book + 2 * std::size_t{code})) / 1000.0f;
}

constexpr std::uint32_t keyMask = (std::uint32_t{1} << (8 * CharacterLanguageModel::keySize)) - 1;
std::uint32_t keyOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash) & keyMask; }
}  // namespace

namespace {
// About 16 n-grams a bucket: a bucket's records share a page.
std::uint32_t bucketBitsFor(std::uint64_t count) {
    // Stops at the first width where count / 2^(bits + 4) is below 1. For 1000 n-grams that is 6
    // bits, so 64 buckets of about 15.6 records; fewer than 16 n-grams give 0 bits and a single
    // bucket.
    std::uint32_t bits = 0;
    while (bits < CharacterLanguageModel::maximumBucketBits && (count >> (bits + 4)) > 0) ++bits;
    return bits;
}
// Zero bits need their own case, since shifting a 64-bit value by 64 is undefined.
std::uint64_t bucketOf(std::uint64_t hash, std::uint32_t bits) { return bits == 0 ? 0 : hash >> (64 - bits); }

template <typename T>
void append(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}
}  // namespace

namespace {
// The levels for these values, ascending, padded to `codes` with the last:
// every distinct value when they are few; otherwise Lloyd's algorithm over the
// values' histogram from levels at equal shares of the sorted values, the
// smallest and the largest value held as levels of their own.
std::vector<std::int16_t> codebook(std::vector<std::int16_t> values) {
    constexpr std::size_t codes = CharacterLanguageModel::codes;
    std::sort(values.begin(), values.end());
    std::vector<std::pair<double, double>> histogram;  // value, how many
    for (std::int16_t v : values) {
        if (histogram.empty() || histogram.back().first != v) histogram.emplace_back(v, 0.0);
        histogram.back().second += 1;
    }
    std::vector<std::int16_t> book;
    if (histogram.size() <= codes) {
        for (const auto& [v, n] : histogram) book.push_back(static_cast<std::int16_t>(v));
    } else {
        std::vector<double> levels;
        // Takes the middle of each share: with 1024 values, levels 0 and 1 start at sorted
        // positions 2 and 6.
        for (std::size_t i = 0; i < codes; ++i) levels.push_back(values[(2 * i + 1) * values.size() / (2 * codes)]);
        levels.front() = histogram.front().first;
        levels.back() = histogram.back().first;
        // Values repeated over several shares start one level; the widest gaps get the rest.
        levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
        // More than 256 distinct integers span at least 256 steps, so while levels are missing the
        // widest gap is at least 2 and its rounded-down midpoint is a new level: 10 and 15 give
        // 12.
        while (levels.size() < codes) {
            std::size_t widest = 0;
            for (std::size_t i = 1; i + 1 < levels.size(); ++i)
                if (levels[i + 1] - levels[i] > levels[widest + 1] - levels[widest]) widest = i;
            levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(widest) + 1,
                          std::floor((levels[widest] + levels[widest + 1]) / 2));
        }
        std::vector<double> sum(codes), weight(codes);
        for (int round = 0; round < 200; ++round) {
            std::fill(sum.begin(), sum.end(), 0.0);
            std::fill(weight.begin(), weight.end(), 0.0);
            // Histogram and levels both ascend, so the nearest level only ever moves forward and
            // one pass assigns all the values. A value halfway between two levels stays with the
            // lower.
            std::size_t level = 0;
            for (const auto& [v, n] : histogram) {
                while (level + 1 < codes && levels[level + 1] - v < v - levels[level]) ++level;
                sum[level] += v * n;
                weight[level] += n;
            }
            bool moved = false;
            // The first and last level are left out, which keeps the extremes exact.
            for (std::size_t i = 1; i + 1 < codes; ++i) {
                // A level that attracted no value keeps its place; its mean would divide by zero.
                if (weight[i] == 0) continue;
                const double mean = std::round(sum[i] / weight[i]);
                if (mean != levels[i]) moved = true;
                levels[i] = mean;
            }
            std::sort(levels.begin(), levels.end());
            if (!moved) break;
        }
        for (double v : levels) book.push_back(static_cast<std::int16_t>(v));
        // Rounded means can coincide. Duplicates are removed here, and the padding below restores
        // the full length while keeping the book ascending, as the binary search in encode needs.
        book.erase(std::unique(book.begin(), book.end()), book.end());
    }
    // A table without records still gets a full codebook, because the file layout has a fixed
    // place for each.
    if (book.empty()) book.push_back(0);
    book.resize(codes, book.back());
    return book;
}

std::uint8_t encode(const std::vector<std::int16_t>& book, std::int16_t value) {
    const auto it = std::lower_bound(book.begin(), book.end(), value);
    if (it == book.begin()) return 0;
    if (it == book.end()) return static_cast<std::uint8_t>(book.size() - 1);
    const auto i = static_cast<std::size_t>(it - book.begin());
    // Picks the nearer neighbour, the lower one on a tie: between levels -500 and -400 the value
    // -450 is 50 from both and gets -500.
    return static_cast<std::uint8_t>(value - book[i - 1] <= *it - value ? i - 1 : i);
}

// Sorts by bucket and low bits and drops the later of records agreeing in both.
void placeInBuckets(std::vector<CharacterLanguageModel::Entry>& entries, std::uint32_t bits) {
    const auto place = [bits](const CharacterLanguageModel::Entry& e) {
        return std::pair(bucketOf(e.hash, bits), keyOf(e.hash));
    };
    // The sort must be stable: unique keeps the first of equal places, and that has to be the one
    // that came first in the input.
    std::stable_sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return place(a) < place(b); });
    entries.erase(std::unique(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return place(a) == place(b); }),
                  entries.end());
}

void appendDirectory(std::string& out, const std::vector<CharacterLanguageModel::Entry>& entries, std::uint32_t bits) {
    // One slot more than there are buckets, so that bucket b always ends where slot b + 1 says.
    // Records in buckets 0, 0 and 2 of four give 0, 2, 2, 3, 3; the equal slots mark an empty
    // bucket. The entries must already be sorted by bucket.
    const std::uint64_t buckets = std::uint64_t{1} << bits;
    std::size_t next = 0;
    for (std::uint64_t b = 0; b <= buckets; ++b) {
        while (next < entries.size() && bucketOf(entries[next].hash, bits) < b) ++next;
        append<std::uint32_t>(out, static_cast<std::uint32_t>(next));
    }
}
}  // namespace

std::string CharacterLanguageModel::fileBytes(int order, float unseen, std::vector<Entry> entries) {
    // Of hashes that agree in the bits one table over all entries would keep,
    // the first stays, as it always has; then each table keeps its own bits.
    placeInBuckets(entries, bucketBitsFor(entries.size()));
    std::vector<Entry> contexts, plain;
    for (const auto& e : entries) (e.backoff != 0 ? contexts : plain).push_back(e);
    const std::uint32_t contextBits = bucketBitsFor(contexts.size()), plainBits = bucketBitsFor(plain.size());
    // Each part may use fewer bucket bits than the whole, which merges buckets. The records must
    // be sorted again, or the low bits would not ascend within the merged buckets.
    placeInBuckets(contexts, contextBits);
    placeInBuckets(plain, plainBits);
    std::vector<std::int16_t> contextValues, backoffValues, plainValues;
    for (const auto& e : contexts) {
        contextValues.push_back(e.logProbability);
        backoffValues.push_back(e.backoff);
    }
    for (const auto& e : plain) plainValues.push_back(e.logProbability);
    // Fitted after the placement, so that dropped entries take no levels.
    const auto contextBook = codebook(std::move(contextValues)), backoffBook = codebook(std::move(backoffValues)),
               plainBook = codebook(std::move(plainValues));
    std::string out;
    out.reserve(headerSize + codebooksSize + 4 * ((std::size_t{1} << contextBits) + (std::size_t{1} << plainBits) + 2) +
                contextRecordSize * contexts.size() + plainRecordSize * plain.size());
    out.append("RVLM", 4);
    append<std::uint32_t>(out, formatVersion);
    append<std::uint32_t>(out, static_cast<std::uint32_t>(order));
    // The order of these fields fixes the offsets the constructor reads, such as 12 for this count
    // and 24 for the plain one; the builder reads those two as well.
    append<std::uint32_t>(out, static_cast<std::uint32_t>(contexts.size()));
    append<float>(out, unseen);
    append<std::uint32_t>(out, contextBits);
    append<std::uint32_t>(out, static_cast<std::uint32_t>(plain.size()));
    append<std::uint32_t>(out, plainBits);
    for (const auto* book : {&contextBook, &backoffBook, &plainBook})
        for (std::int16_t v : *book) append<std::int16_t>(out, v);
    appendDirectory(out, contexts, contextBits);
    appendDirectory(out, plain, plainBits);
    // Writes the low 24 bits, lowest byte first, the order in which Table::key puts them together.
    const auto appendKey = [&out](std::uint64_t hash) {
        const std::uint32_t key = keyOf(hash);
        for (std::size_t i = 0; i < keySize; ++i) out.push_back(static_cast<char>(key >> (8 * i)));
    };
    for (const auto& e : contexts) {
        appendKey(e.hash);
        out.push_back(static_cast<char>(encode(contextBook, e.logProbability)));
        out.push_back(static_cast<char>(encode(backoffBook, e.backoff)));
    }
    for (const auto& e : plain) {
        appendKey(e.hash);
        out.push_back(static_cast<char>(encode(plainBook, e.logProbability)));
    }
    return out;
}

// Only the header is read here; the directories and the records are paged in
// by the lookups, each of which checks the bounds it reads within.
CharacterLanguageModel::CharacterLanguageModel(const std::filesystem::path& path)
    : file_(platform::MappedFile::open(path, platform::MappedFile::Access::random)) {
    const std::uint8_t* data = file_.data();
    const std::size_t size = file_.size();
    const auto malformed = [] { return ModelError(ModelError::Code::malformed); };
    if (size < headerSize) throw malformed();
    if (std::memcmp(data, "RVLM", 4) != 0) throw malformed();
    if (readAt<std::uint32_t>(data + 4) != formatVersion) throw malformed();
    const std::uint32_t order = readAt<std::uint32_t>(data + 8);
    if (order < 2 || order > 8) throw malformed();
    contexts_.count = readAt<std::uint32_t>(data + 12);
    contexts_.bits = readAt<std::uint32_t>(data + 20);
    plain_.count = readAt<std::uint32_t>(data + 24);
    plain_.bits = readAt<std::uint32_t>(data + 28);
    // Must come before the shifts below, which rely on a small number of bits.
    if (contexts_.bits > maximumBucketBits || plain_.bits > maximumBucketBits) throw malformed();
    // Both tables share one 32-bit index range, contexts first, so their sum has to fit too.
    if (std::uint64_t{contexts_.count} + plain_.count > std::numeric_limits<std::uint32_t>::max()) throw malformed();
    const std::uint64_t contextDirectory = 4 * ((std::uint64_t{1} << contexts_.bits) + 1);
    const std::uint64_t plainDirectory = 4 * ((std::uint64_t{1} << plain_.bits) + 1);
    // The size must match exactly, not just suffice. This keeps every table pointer set below, and
    // every record up to the counts, inside the mapping.
    if (static_cast<std::uint64_t>(size) != headerSize + codebooksSize + contextDirectory + plainDirectory +
                                                 contextRecordSize * contexts_.count + plainRecordSize * plain_.count)
        throw malformed();
    order_ = static_cast<int>(order);
    unseen_ = readAt<float>(data + 16);
    contexts_.recordSize = contextRecordSize;
    plain_.recordSize = plainRecordSize;
    // These pointers lead into the mapping held by file_ and are valid only as long as it is.
    contexts_.probabilities = data + headerSize;
    contexts_.backoffs = contexts_.probabilities + 2 * codes;
    plain_.probabilities = contexts_.backoffs + 2 * codes;
    contexts_.directory = plain_.probabilities + 2 * codes;
    plain_.directory = contexts_.directory + contextDirectory;
    contexts_.records = plain_.directory + plainDirectory;
    plain_.records = contexts_.records + contextRecordSize * contexts_.count;
}

std::uint32_t CharacterLanguageModel::Table::bucketStart(std::uint64_t bucket) const {
    return readAt<std::uint32_t>(directory + 4 * bucket);
}
std::uint32_t CharacterLanguageModel::Table::key(std::uint32_t index) const {
    const std::uint8_t* p = records + recordSize * index;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}

std::uint64_t CharacterLanguageModel::Table::hash(std::uint32_t index) const {
    // The bucket holding the index, by the directory (kept in bounds if it is damaged).
    std::uint64_t lo = 0, hi = std::uint64_t{1} << bits;
    // Finds the last bucket that starts at or before the index, which skips empty buckets. With
    // slots 0, 2, 2, 3, 3 index 2 lies in bucket 2, though bucket 1 starts at 2 as well.
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (bucketStart(mid) <= index) lo = mid;
        else hi = mid;
    }
    // The bits between the bucket and the key are left zero. Lookups don't use them, so find still
    // reaches the record.
    return (bits == 0 ? 0 : lo << (64 - bits)) | key(index);
}

std::optional<std::uint32_t> CharacterLanguageModel::Table::find(std::uint64_t h) const {
    if (count == 0) return std::nullopt;
    const std::uint64_t bucket = bucketOf(h, bits);
    std::uint32_t lo = bucketStart(bucket);
    const std::uint32_t end = bucketStart(bucket + 1);
    // A damaged directory reads as an empty bucket.
    if (lo > end || end > count) return std::nullopt;
    const std::uint32_t wanted = keyOf(h);
    std::uint32_t hi = end;
    // A lower-bound search, which relies on the keys ascending within the bucket.
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (key(mid) < wanted) lo = mid + 1;
        else hi = mid;
    }
    if (lo < end && key(lo) == wanted) return lo;
    return std::nullopt;
}

std::uint64_t CharacterLanguageModel::hash(std::uint32_t index) const {
    if (index < contexts_.count) return contexts_.hash(index);
    // The test above has ruled out smaller indices, so the unsigned subtraction cannot wrap.
    if (index - contexts_.count < plain_.count) return plain_.hash(index - contexts_.count);
    return 0;
}
float CharacterLanguageModel::logProbability(std::uint32_t index) const {
    if (index < contexts_.count)
        return thousandths(contexts_.probabilities, contexts_.records[contextRecordSize * index + keySize]);
    if (index - contexts_.count < plain_.count)
        return thousandths(plain_.probabilities, plain_.records[plainRecordSize * (index - contexts_.count) + keySize]);
    // An index past both tables reads as an unseen scalar.
    return unseen_;
}
float CharacterLanguageModel::backoff(std::uint32_t index) const {
    if (index >= contexts_.count) return 0;
    return thousandths(contexts_.backoffs, contexts_.records[contextRecordSize * index + keySize + 1]);
}

std::optional<std::uint32_t> CharacterLanguageModel::findHash(std::uint64_t h) const {
    if (auto i = contexts_.find(h)) return i;
    // Plain records are numbered after the contexts, and callers get the combined index.
    if (auto i = plain_.find(h)) return contexts_.count + *i;
    return std::nullopt;
}

// A context's backoff is looked up in its table alone: an n-gram of the other
// table has none.
float CharacterLanguageModel::scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const {
    float backoffSum = 0;
    // Runs from the whole history down to none. After two scalars it tries the trigram, the bigram
    // and then the single scalar. If the trigram is missing, the pair's backoff of, say, -0.4 is
    // added, and a bigram found at -2.1 gives -2.5.
    for (std::size_t k = history.size() + 1; k-- > 0;) {
        const std::uint64_t context = ngramHash(history.last(k));
        if (auto entry = findHash(ngramHashAppend(context, scalar))) return backoffSum + logProbability(*entry);
        // The empty history has nothing shorter to back off to, so its weight is not added.
        if (k > 0) {
            if (auto entry = contexts_.find(context)) backoffSum += backoff(*entry);
        }
    }
    return backoffSum + unseen_;
}

float CharacterLanguageModel::logProbability(std::string_view text, std::string_view context) const {
    const std::u32string scalars = platform::text::scalars(platform::text::nfkc(text));
    if (scalars.empty()) return 0;
    const std::u32string before = platform::text::scalars(platform::text::nfkc(context));
    ScalarHistory history(static_cast<std::size_t>(order_ - 1));
    history.assign(before);
    // Matches the padding the builder puts before each sentence, so a text without context is
    // scored as a sentence start.
    if (history.empty()) history.fill(startOfText);
    float total = 0;
    for (char32_t s : scalars) {
        total += scalarLogProbability(s, history.view());
        history.push(s);
    }
    return total;
}

}  // namespace ravo
