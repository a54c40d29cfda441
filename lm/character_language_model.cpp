#include "lm/character_language_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <tuple>
#include <unordered_map>

#include "lm/ngram_hash.h"
#include "lm/scalar_history.h"
#include "platform/text.h"

namespace ravo {
namespace {
static_assert(std::endian::native == std::endian::little, "model files are read in place as little-endian");

template <typename T>
T readAt(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void append(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

constexpr std::uint64_t keyMask = (std::uint64_t{1} << 48) - 1;

float thousandths(std::int16_t stored) { return static_cast<float>(stored) / 1000.0f; }

std::uint64_t bucketOf(std::uint64_t hash, std::uint32_t bits) { return bits == 0 ? 0 : hash >> (64 - bits); }

// About four contexts a bucket: few rare contexts share a common one's bucket,
// and the directory stays a small part of the file.
std::uint32_t bucketBitsFor(std::uint64_t groups) {
    std::uint32_t bits = 0;
    while (bits < CharacterLanguageModel::maximumBucketBits && (groups >> (bits + 2)) > 0) ++bits;
    return bits;
}

struct Record {
    std::uint64_t group;  // hash of the context whose bucket holds the record
    std::uint64_t hash;
    std::int16_t value;
};

// One table: the directory, then the records, buckets by how often their
// contexts occur (most often first), each bucket's records by key.
void appendTable(std::string& directory, std::string& records, std::vector<Record> table,
                 const std::unordered_map<std::uint64_t, std::uint64_t>& uses, std::uint32_t& bits,
                 std::uint32_t& count) {
    std::vector<std::uint64_t> groups;
    groups.reserve(table.size());
    for (const auto& r : table) groups.push_back(r.group);
    std::sort(groups.begin(), groups.end());
    groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
    bits = bucketBitsFor(groups.size());
    const std::uint64_t buckets = std::uint64_t{1} << bits;
    std::vector<std::uint64_t> heat(buckets, 0);
    const auto usesOf = [&](std::uint64_t group) {
        if (group == ngramHashBasis) return std::numeric_limits<std::uint64_t>::max();  // every lookup starts there
        const auto it = uses.find(group);
        return it == uses.end() ? 0 : it->second;
    };
    for (std::uint64_t g : groups) {
        auto& h = heat[bucketOf(g, bits)];
        h = std::max(h, usesOf(g));
    }
    const auto place = [&](const Record& r) {
        const std::uint64_t b = bucketOf(r.group, bits);
        return std::tuple(~heat[b], b, r.hash & keyMask);
    };
    std::stable_sort(table.begin(), table.end(), [&](const Record& a, const Record& b) { return place(a) < place(b); });
    table.erase(std::unique(table.begin(), table.end(),
                            [&](const Record& a, const Record& b) { return place(a) == place(b); }),
                table.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots(buckets, {0, 0});
    for (std::size_t i = 0; i < table.size();) {
        const std::uint64_t b = bucketOf(table[i].group, bits);
        std::size_t end = i;
        while (end < table.size() && bucketOf(table[end].group, bits) == b) ++end;
        slots[b] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end)};
        i = end;
    }
    for (const auto& [first, end] : slots) {
        append<std::uint32_t>(directory, first);
        append<std::uint32_t>(directory, end);
    }
    for (const auto& r : table)
        append<std::uint64_t>(records, (r.hash & keyMask) | (std::uint64_t{static_cast<std::uint16_t>(r.value)} << 48));
    count = static_cast<std::uint32_t>(table.size());
}
}  // namespace

std::string CharacterLanguageModel::fileBytes(int order, float unseen, std::vector<Entry> entries) {
    // The entries by hash, the first of equal hashes kept; the empty context is
    // where every walk starts and needs no record.
    std::unordered_map<std::uint64_t, std::size_t> byHash;
    byHash.reserve(entries.size());
    std::vector<std::size_t> kept;
    kept.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].gram.empty() && byHash.try_emplace(ngramHash(entries[i].gram), i).second) kept.push_back(i);

    std::unordered_map<std::uint64_t, std::uint64_t> uses;
    uses.reserve(kept.size());
    for (std::size_t i : kept) uses.emplace(ngramHash(entries[i].gram), entries[i].uses);

    // The contexts: each with a backoff, each n-gram's context, and every
    // context's shorter ones.
    struct Context {
        std::u32string gram;
        std::int16_t backoff;
    };
    std::unordered_map<std::uint64_t, Context> contexts;
    const auto need = [&](std::u32string_view gram) {
        for (; !gram.empty(); gram.remove_prefix(1)) {
            const std::uint64_t h = ngramHash(gram);
            if (contexts.contains(h)) return;  // its shorter contexts are in already
            const auto entry = byHash.find(h);
            contexts.emplace(h, Context{std::u32string(gram), entry == byHash.end() ? std::int16_t{0} : entries[entry->second].backoff});
        }
    };
    for (std::size_t i : kept) {
        const std::u32string_view gram = entries[i].gram;
        if (entries[i].backoff != 0) need(gram);
        need(gram.substr(0, gram.size() - 1));
    }

    std::vector<Record> ngramRecords;
    ngramRecords.reserve(kept.size());
    for (std::size_t i : kept) {
        const std::u32string_view gram = entries[i].gram;
        ngramRecords.push_back({ngramHash(gram.substr(0, gram.size() - 1)), ngramHash(gram), entries[i].logProbability});
    }
    std::vector<Record> contextRecords;
    contextRecords.reserve(contexts.size());
    for (const auto& [h, c] : contexts) contextRecords.push_back({ngramHash(std::u32string_view(c.gram).substr(1)), h, c.backoff});
    // A fixed order first: the same record stays of those that agree in the kept bits.
    std::sort(contextRecords.begin(), contextRecords.end(), [](const Record& a, const Record& b) { return a.hash < b.hash; });

    std::string ngramDirectory, contextDirectory, ngramBytes, contextBytes;
    std::uint32_t ngramBits = 0, ngramCount = 0, contextBits = 0, contextCount = 0;
    appendTable(ngramDirectory, ngramBytes, std::move(ngramRecords), uses, ngramBits, ngramCount);
    appendTable(contextDirectory, contextBytes, std::move(contextRecords), uses, contextBits, contextCount);

    std::string out;
    out.reserve(headerSize + ngramDirectory.size() + contextDirectory.size() + ngramBytes.size() + contextBytes.size());
    out.append("RVLM", 4);
    append<std::uint32_t>(out, formatVersion);
    append<std::uint32_t>(out, static_cast<std::uint32_t>(order));
    append<std::uint32_t>(out, ngramCount);
    append<float>(out, unseen);
    append<std::uint32_t>(out, ngramBits);
    append<std::uint32_t>(out, contextCount);
    append<std::uint32_t>(out, contextBits);
    out += ngramDirectory;
    out += contextDirectory;
    out += ngramBytes;
    out += contextBytes;
    return out;
}

// Only the header is read here; the directories and the records are paged in
// by the lookups, each of which checks the bounds it reads within.
CharacterLanguageModel::CharacterLanguageModel(const std::filesystem::path& path)
    : file_(platform::MappedFile::open(path)) {
    const std::uint8_t* data = file_.data();
    const std::size_t size = file_.size();
    const auto malformed = [] { return ModelError(ModelError::Code::malformed); };
    if (size < headerSize) throw malformed();
    if (std::memcmp(data, "RVLM", 4) != 0) throw malformed();
    if (readAt<std::uint32_t>(data + 4) != formatVersion) throw malformed();
    const std::uint32_t order = readAt<std::uint32_t>(data + 8);
    if (order < 2 || order > 8) throw malformed();
    ngrams_.count = readAt<std::uint32_t>(data + 12);
    ngrams_.bits = readAt<std::uint32_t>(data + 20);
    contexts_.count = readAt<std::uint32_t>(data + 24);
    contexts_.bits = readAt<std::uint32_t>(data + 28);
    if (ngrams_.bits > maximumBucketBits || contexts_.bits > maximumBucketBits) throw malformed();
    const std::uint64_t ngramDirectory = slotSize << ngrams_.bits;
    const std::uint64_t contextDirectory = slotSize << contexts_.bits;
    if (static_cast<std::uint64_t>(size) != headerSize + ngramDirectory + contextDirectory +
                                                 recordSize * (std::uint64_t{ngrams_.count} + contexts_.count))
        throw malformed();
    order_ = static_cast<int>(order);
    unseen_ = readAt<float>(data + 16);
    ngrams_.directory = data + headerSize;
    contexts_.directory = ngrams_.directory + ngramDirectory;
    ngrams_.records = contexts_.directory + contextDirectory;
    contexts_.records = ngrams_.records + recordSize * ngrams_.count;
}

std::optional<float> CharacterLanguageModel::Table::find(std::uint64_t group, std::uint64_t hash) const {
    const std::uint8_t* slot = directory + slotSize * bucketOf(group, bits);
    std::uint32_t lo = readAt<std::uint32_t>(slot);
    const std::uint32_t end = readAt<std::uint32_t>(slot + 4);
    // A damaged directory reads as an empty bucket.
    if (lo > end || end > count) return std::nullopt;
    const std::uint64_t wanted = hash & keyMask;
    const auto key = [this](std::uint32_t i) { return readAt<std::uint64_t>(records + recordSize * i) & keyMask; };
    std::uint32_t hi = end;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (key(mid) < wanted) lo = mid + 1;
        else hi = mid;
    }
    if (lo == end) return std::nullopt;
    const std::uint64_t record = readAt<std::uint64_t>(records + recordSize * lo);
    if ((record & keyMask) != wanted) return std::nullopt;
    return thousandths(static_cast<std::int16_t>(static_cast<std::uint16_t>(record >> 48)));
}

std::optional<float> CharacterLanguageModel::storedLogProbability(std::u32string_view gram) const {
    if (gram.empty()) return std::nullopt;
    return ngrams_.find(ngramHash(gram.substr(0, gram.size() - 1)), ngramHash(gram));
}
std::optional<float> CharacterLanguageModel::storedBackoff(std::u32string_view gram) const {
    if (gram.empty()) return std::nullopt;
    return contexts_.find(ngramHash(gram.substr(1)), ngramHash(gram));
}

// Backoff from the longest context holding the scalar, walked from the empty
// context up: a context not in the file has no longer ones and no n-grams, so
// the walk stops at the first one missing. The backoffs are summed longest
// first, in the order a walk from the longest context down would add them.
float CharacterLanguageModel::scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const {
    std::array<float, ScalarHistory::maximumLength + 2> backoffs{};
    std::uint64_t context = ngramHashBasis;
    std::optional<float> found = ngrams_.find(context, ngramHashAppend(context, scalar));
    std::size_t foundAt = 0, reached = 0;
    const std::size_t longest = std::min(history.size(), ScalarHistory::maximumLength + 1);
    for (std::size_t k = 1; k <= longest; ++k) {
        const std::uint64_t longer = ngramHash(history.last(k));
        const auto backoff = contexts_.find(context, longer);
        if (!backoff) break;
        backoffs[k] = *backoff;
        reached = k;
        context = longer;
        if (auto p = ngrams_.find(context, ngramHashAppend(context, scalar))) {
            found = p;
            foundAt = k;
        }
    }
    float backoffSum = 0;
    for (std::size_t k = reached; k > foundAt; --k) backoffSum += backoffs[k];
    return backoffSum + (found ? *found : unseen_);
}

float CharacterLanguageModel::logProbability(std::string_view text, std::string_view context) const {
    const std::u32string scalars = platform::text::scalars(platform::text::nfkc(text));
    if (scalars.empty()) return 0;
    const std::u32string before = platform::text::scalars(platform::text::nfkc(context));
    ScalarHistory history(static_cast<std::size_t>(order_ - 1));
    history.assign(before);
    if (history.empty()) history.fill(startOfText);
    float total = 0;
    for (char32_t s : scalars) {
        total += scalarLogProbability(s, history.view());
        history.push(s);
    }
    return total;
}

}  // namespace ravo
