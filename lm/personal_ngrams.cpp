/*
 * Keeps learned n-gram counts in two tables keyed by hash, one by the whole gram and one by the
 * context before its last scalar, and turns them into a probability and a mixing weight. Changes
 * move both tables by the same amount, so a gram's count over its context's total is a relative
 * frequency. Text is brought to NFKC before hashing, while a lookup hashes its scalars as given.
 * Each change to the tables raises the version, which tells holders of cached scores that they are
 * stale.
 */
#include "lm/personal_ngrams.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "lm/ngram_hash.h"
#include "platform/text.h"

namespace ravo {
namespace {
std::u32string normalizedScalars(std::string_view text) {
    return platform::text::scalars(platform::text::nfkc(text));
}

// Counts read from a database file are not trusted not to overflow.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

void change(CountTable& table, std::uint64_t key, std::int64_t delta) {
    table.set(key, saturatingAdd(table.find(key), delta));
}
}  // namespace

PersonalNGrams::PersonalNGrams(int order) : order_(order) {
    if (order < 2 || order > 8) throw std::invalid_argument("personal n-grams: order " + std::to_string(order) + " outside 2 to 8");
}

// The NFKC scalars of a gram. Grams are short and stored normalised: those
// are decoded into `buffer` with no allocation; anything else goes through
// normalisation into `slow`.
std::u32string_view PersonalNGrams::gramScalars(std::string_view gram, Buffer& buffer, std::u32string& slow) {
    // The returned view points into `buffer` or `slow`, so the caller must keep both alive while
    // using it.
    const std::size_t count = platform::text::shortNFKCScalars(gram, buffer);
    if (count != std::string_view::npos) return {buffer.data(), count};
    slow = normalizedScalars(gram);
    return slow;
}

std::int64_t PersonalNGrams::count(std::string_view gram) const {
    Buffer buffer;
    std::u32string slow;
    return counts_.find(ngramHash(gramScalars(gram, buffer, slow)));
}

std::vector<std::string> PersonalNGrams::grams(std::string_view text, std::string_view context, int order) {
    const std::u32string scalars = normalizedScalars(text);
    if (scalars.empty()) return {};
    if (order < 2) throw std::invalid_argument("personal n-grams: order " + std::to_string(order) + " below 2");
    const std::u32string before = normalizedScalars(context);
    // A gram holds at most `order` scalars and ends inside the text, so no more than `order` - 1
    // can come from the context.
    const std::size_t keep = std::min(before.size(), static_cast<std::size_t>(order - 1));
    std::u32string combined = before.substr(before.size() - keep);
    const std::size_t start = combined.size();
    combined += scalars;
    std::vector<std::string> result;
    // Only grams ending in `text` are listed: text "bc" after "a" with order 3 gives "ab", "bc",
    // "abc".
    for (std::size_t end = start + 1; end <= combined.size(); ++end) {
        for (std::size_t length = 2; length <= static_cast<std::size_t>(order) && length <= end; ++length)
            result.push_back(platform::text::fromScalars(std::u32string_view(combined).substr(end - length, length)));
    }
    return result;
}

void PersonalNGrams::add(std::string_view gram, std::int64_t delta) {
    if (delta == 0) return;
    Buffer buffer;
    std::u32string slow;
    const std::u32string_view scalars = gramScalars(gram, buffer, slow);
    if (scalars.size() < 2 || scalars.size() > static_cast<std::size_t>(order_)) return;
    const std::uint64_t c = ngramHash(scalars.substr(0, scalars.size() - 1));
    const std::uint64_t g = ngramHashAppend(c, scalars.back());
    const std::int64_t have = counts_.find(g);
    // A removal is cut to what is recorded, and the total drops by the same cut amount: -5 on a
    // count of 3 takes 3 from both.
    const std::int64_t d = std::max(delta, -have);
    if (d == 0) return;
    change(counts_, g, d);
    change(totals_, c, d);
    ++version_;
}

void PersonalNGrams::removeAll() {
    counts_.clear();
    totals_.clear();
    ++version_;
}

void PersonalNGrams::replaceAll(PersonalNGrams&& loaded) {
    counts_ = std::move(loaded.counts_);
    totals_ = std::move(loaded.totals_);
    // Moving a table empties its slots but leaves its size as it was, so clearing makes `loaded`
    // consistent again.
    loaded.counts_.clear();
    loaded.totals_.clear();
    // Never back to an earlier version: scores cached under it would come back.
    version_ = std::max(version_, loaded.version_) + 1;
}

std::optional<PersonalNGrams::Estimate> PersonalNGrams::personalLookup(char32_t scalar,
                                                                       std::span<const char32_t> history) const {
    const std::size_t longest = std::min(static_cast<std::size_t>(order_ - 1), history.size());
    // The longest context with a total decides alone: a scalar never seen after it gets
    // probability 0, not a shorter context's estimate.
    for (std::size_t k = longest; k >= 1; --k) {
        const std::uint64_t context = ngramHash(history.last(k));
        const std::int64_t total = totals_.find(context);
        if (total == 0) continue;
        const auto h = static_cast<float>(total);
        const float probability = static_cast<float>(counts_.find(ngramHashAppend(context, scalar))) / h;
        // The weight grows with the evidence but stays around one half at most: a total of 1 gives
        // 0.25, a total of 3 gives 0.375.
        return Estimate{probability, 0.5f * h / (h + 1.0f)};
    }
    return std::nullopt;
}

}  // namespace ravo
