#include "lm/character_language_model.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

float thousandths(std::int16_t stored) { return static_cast<float>(stored) / 1000.0f; }
}  // namespace

namespace {
// About 16 n-grams a bucket: a bucket's records share a page.
std::uint32_t bucketBitsFor(std::uint64_t count) {
    std::uint32_t bits = 0;
    while (bits < CharacterLanguageModel::maximumBucketBits && (count >> (bits + 4)) > 0) ++bits;
    return bits;
}
std::uint64_t bucketOf(std::uint64_t hash, std::uint32_t bits) { return bits == 0 ? 0 : hash >> (64 - bits); }

template <typename T>
void append(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}
}  // namespace

std::string CharacterLanguageModel::fileBytes(int order, float unseen, std::vector<Entry> entries) {
    const std::uint32_t bits = bucketBitsFor(entries.size());
    const auto place = [bits](const Entry& e) {
        return std::pair(bucketOf(e.hash, bits), static_cast<std::uint32_t>(e.hash));
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return place(a) < place(b); });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [&](const Entry& a, const Entry& b) { return place(a) == place(b); }),
                  entries.end());
    const std::uint64_t buckets = std::uint64_t{1} << bits;
    std::string out;
    out.reserve(headerSize + 4 * (buckets + 1) + recordSize * entries.size());
    out.append("RVLM", 4);
    append<std::uint32_t>(out, formatVersion);
    append<std::uint32_t>(out, static_cast<std::uint32_t>(order));
    append<std::uint32_t>(out, static_cast<std::uint32_t>(entries.size()));
    append<float>(out, unseen);
    append<std::uint32_t>(out, bits);
    std::size_t next = 0;
    for (std::uint64_t b = 0; b <= buckets; ++b) {
        while (next < entries.size() && bucketOf(entries[next].hash, bits) < b) ++next;
        append<std::uint32_t>(out, static_cast<std::uint32_t>(next));
    }
    for (const auto& e : entries) {
        append<std::uint32_t>(out, static_cast<std::uint32_t>(e.hash));
        append<std::int16_t>(out, e.logProbability);
        append<std::int16_t>(out, e.backoff);
    }
    return out;
}

// Only the header is read here; the directory and the records are paged in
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
    const std::uint32_t count = readAt<std::uint32_t>(data + 12);
    const std::uint32_t bits = readAt<std::uint32_t>(data + 20);
    if (bits > maximumBucketBits) throw malformed();
    const std::uint64_t directorySize = 4 * ((std::uint64_t{1} << bits) + 1);
    if (static_cast<std::uint64_t>(size) != headerSize + directorySize + recordSize * count) throw malformed();
    order_ = static_cast<int>(order);
    count_ = count;
    unseen_ = readAt<float>(data + 16);
    bucketBits_ = bits;
    directory_ = data + headerSize;
    records_ = directory_ + directorySize;
}

std::uint32_t CharacterLanguageModel::bucketStart(std::uint64_t bucket) const {
    return readAt<std::uint32_t>(directory_ + 4 * bucket);
}
std::uint32_t CharacterLanguageModel::key(std::uint32_t index) const {
    return readAt<std::uint32_t>(records_ + recordSize * index);
}

std::uint64_t CharacterLanguageModel::hash(std::uint32_t index) const {
    if (index >= count_) return 0;
    // The bucket holding the index, by the directory (kept in bounds if it is damaged).
    std::uint64_t lo = 0, hi = std::uint64_t{1} << bucketBits_;
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (bucketStart(mid) <= index) lo = mid;
        else hi = mid;
    }
    return (bucketBits_ == 0 ? 0 : lo << (64 - bucketBits_)) | key(index);
}
float CharacterLanguageModel::logProbability(std::uint32_t index) const {
    if (index >= count_) return unseen_;
    return thousandths(readAt<std::int16_t>(records_ + recordSize * index + 4));
}
float CharacterLanguageModel::backoff(std::uint32_t index) const {
    if (index >= count_) return 0;
    return thousandths(readAt<std::int16_t>(records_ + recordSize * index + 6));
}

std::optional<std::uint32_t> CharacterLanguageModel::findHash(std::uint64_t h) const {
    if (count_ == 0) return std::nullopt;
    const std::uint64_t bucket = bucketOf(h, bucketBits_);
    std::uint32_t lo = bucketStart(bucket);
    const std::uint32_t end = bucketStart(bucket + 1);
    // A damaged directory reads as an empty bucket.
    if (lo > end || end > count_) return std::nullopt;
    const std::uint32_t wanted = static_cast<std::uint32_t>(h);
    std::uint32_t hi = end;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (key(mid) < wanted) lo = mid + 1;
        else hi = mid;
    }
    if (lo < end && key(lo) == wanted) return lo;
    return std::nullopt;
}

float CharacterLanguageModel::scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const {
    float backoffSum = 0;
    for (std::size_t k = history.size() + 1; k-- > 0;) {
        const std::uint64_t context = ngramHash(history.last(k));
        if (auto entry = findHash(ngramHashAppend(context, scalar))) return backoffSum + logProbability(*entry);
        if (k > 0) {
            if (auto entry = findHash(context)) backoffSum += backoff(*entry);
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
    if (history.empty()) history.fill(startOfText);
    float total = 0;
    for (char32_t s : scalars) {
        total += scalarLogProbability(s, history.view());
        history.push(s);
    }
    return total;
}

}  // namespace ravo
