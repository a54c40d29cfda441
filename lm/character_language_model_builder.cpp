/*
 * Counts character n-grams and turns them into a smoothed, pruned model file. add normalises and
 * pads each sentence and counts the grams ending at every scalar. build sorts those grams into
 * parallel arrays, computes interpolated Kneser-Ney probabilities from short to long, drops rare
 * or uninformative grams, derives backoff weights for what remains and passes the entries to
 * CharacterLanguageModel::fileBytes. The steps depend on this order: probabilities need the sorted
 * lengths, and backoff weights need the final choice of kept grams. build leaves the counts alone,
 * so more sentences can be added afterwards.
 */
#include "lm/character_language_model_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lm/character_language_model.h"
#include "lm/ngram_hash.h"
#include "platform/text.h"

namespace ravo {
namespace {
// The largest scalar plus one, 0x110000, fits in 21 bits, so a 64-bit word holds three.
constexpr int bitsPerScalar = 21;
constexpr std::uint64_t scalarMask = (1u << bitsPerScalar) - 1;

// Positions 0, 1 and 2 of a word shift by 42, 21 and 0. The earliest scalar sits highest, so
// comparing words as numbers compares their scalars in order.
int shiftOf(std::size_t i) { return static_cast<int>(2 - i % 3) * bitsPerScalar; }

using Gram = CharacterLanguageModelBuilder::Gram;

// Gram records sorted by length, then by scalars; a context is either a counted
// gram or one of the few that are never counted: the empty context and runs of
// padding only.
struct Tables {
    std::vector<Gram> grams;
    std::vector<std::int64_t> raw;
    // Raw counts for grams of the full order; for shorter ones, how many different grams one
    // scalar longer end in them.
    std::vector<std::int64_t> kn;
    std::vector<double> probability;
    std::vector<std::uint32_t> suffix;   // index of the gram without its first scalar
    std::vector<std::uint32_t> context;  // context slot of the gram without its last scalar
    std::vector<std::size_t> lengthStart;  // first index of each length, 1...order+1
};

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

std::int16_t stored(double value) {
    double r = std::round(value * 1000.0);
    // Written as a negated comparison so that NaN, which fails every comparison, also lands on the
    // lower limit. An ordinary -2.3456 is stored as -2346.
    if (!(r >= -32767.0)) r = -32767.0;
    if (r > 32767.0) r = 32767.0;
    return static_cast<std::int16_t>(r);
}

template <typename T>
void append(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// Drops, longest first, the kept n-grams of two or more scalars whose loss
// changes the model's distribution after their history by less than the
// threshold (relative entropy, weighted by the history's share of the counted
// positions). Within one length every n-gram is judged against the model as it
// stood before that length was pruned; the shorter n-grams an n-gram backs off
// to are all still kept then, since a kept n-gram's suffix was seen as often.
void pruneByEntropy(const Tables& t, std::vector<char>& kept, std::size_t slots, double sentences,
                    double threshold) {
    const std::size_t total = t.grams.size();
    const std::size_t order = t.lengthStart.size() - 2;
    // The counts of the single scalars add up to the number of scalar positions in the training
    // text.
    double positions = 0;
    for (std::size_t i = t.lengthStart[1]; i < t.lengthStart[2]; ++i) positions += static_cast<double>(t.raw[i]);
    std::vector<double> sumP(slots, 0.0), sumLower(slots, 0.0);
    std::vector<char> extended(slots, 0);  // the history of a kept longer n-gram
    for (std::size_t n = order; n >= 2; --n) {
        const std::size_t first = t.lengthStart[n], last = t.lengthStart[n + 1];
        for (std::size_t i = first; i < last; ++i) {
            if (!kept[i]) continue;
            sumP[t.context[i]] += t.probability[i];
            sumLower[t.context[i]] += t.probability[t.suffix[i]];
        }
        std::vector<std::size_t> dropped;
        for (std::size_t i = first; i < last; ++i) {
            // A gram that is the history of a kept longer one stays, since that history must keep
            // its own entry to carry a backoff weight.
            if (!kept[i] || extended[i]) continue;
            const std::size_t c = t.context[i];
            // The floors keep the divisions and logarithms finite when the kept grams take up all
            // the probability.
            const double restP = std::max(1e-9, 1.0 - sumP[c]), restLower = std::max(1e-9, 1.0 - sumLower[c]);
            const double p = t.probability[i], lower = t.probability[t.suffix[i]];
            // alpha is the present backoff weight, alphaWithout the one after the gram's share
            // goes back to the rest. With restP 0.4, restLower 0.5, p 0.1 and lower 0.05 they are
            // 0.8 and about 0.91, so the dropped gram would fall from 0.1 to about 0.045.
            const double alpha = restP / restLower;
            const double alphaWithout = (restP + p) / (restLower + lower);
            // How often the history occurred: a counted gram's count; a run of
            // padding begins every sentence.
            const double history = c < total ? static_cast<double>(t.raw[c]) : sentences;
            const double change = history / positions *
                                  (p * (std::log(p) - std::log(alphaWithout * lower)) +
                                   restP * (std::log(alpha) - std::log(alphaWithout)));
            if (change < threshold) dropped.push_back(i);
        }
        for (std::size_t i : dropped) kept[i] = 0;
        for (std::size_t i = first; i < last; ++i)
            if (kept[i]) extended[t.context[i]] = 1;
    }
}
}  // namespace

Gram Gram::of(const char32_t* scalars, std::size_t length) {
    // Each scalar is stored plus one, so that scalar 0 differs from an unused field, which is
    // zero.
    Gram g;
    for (std::size_t i = 0; i < length; ++i)
        g.words[i / 3] |= (static_cast<std::uint64_t>(scalars[i]) + 1) << shiftOf(i);
    return g;
}

char32_t Gram::at(std::size_t i) const {
    // Valid only for i below length(): an unused field would turn into 0xFFFFFFFF.
    return static_cast<char32_t>(((words[i / 3] >> shiftOf(i)) & scalarMask) - 1);
}

std::size_t Gram::length() const {
    // The bound of 8 is the largest order the builder accepts.
    std::size_t n = 0;
    while (n < 8 && ((words[n / 3] >> shiftOf(n)) & scalarMask) != 0) ++n;
    return n;
}

std::u32string Gram::scalars() const {
    std::u32string s;
    const std::size_t n = length();
    for (std::size_t i = 0; i < n; ++i) s.push_back(at(i));
    return s;
}

Gram Gram::withoutFirst() const {
    // Unpacked and packed again because every scalar moves one field, some of them into another
    // word.
    const std::u32string s = scalars();
    return s.empty() ? Gram{} : of(s.data() + 1, s.size() - 1);
}

Gram Gram::withoutLast() const {
    const std::u32string s = scalars();
    return s.empty() ? Gram{} : of(s.data(), s.size() - 1);
}

std::size_t CharacterLanguageModelBuilder::GramHash::operator()(const Gram& g) const {
    std::uint64_t h = 0x9e3779b97f4a7c15ULL;
    for (std::uint64_t w : g.words) {
        h ^= w + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h *= 0xff51afd7ed558ccdULL;
    }
    return static_cast<std::size_t>(h ^ (h >> 33));
}

CharacterLanguageModelBuilder::CharacterLanguageModelBuilder(int order) : order_(order) {
    if (order < 2 || order > 8)
        throw std::invalid_argument("character model: order " + std::to_string(order) + " outside 2 to 8");
}

std::int64_t CharacterLanguageModelBuilder::count(std::u32string_view gram) const {
    if (gram.empty() || gram.size() > static_cast<std::size_t>(order_)) return 0;
    // The gram is looked up as given, while add stores normalised scalars, so the caller has to
    // normalise.
    auto it = counts_.find(Gram::of(gram.data(), gram.size()));
    return it == counts_.end() ? 0 : it->second;
}

void CharacterLanguageModelBuilder::add(std::string_view sentence, std::int64_t times) {
    if (times <= 0) return;
    std::u32string raw = platform::text::scalars(sentence);
    std::size_t begin = 0, end = raw.size();
    while (begin < end && platform::text::isWhitespace(raw[begin])) ++begin;
    while (end > begin && platform::text::isWhitespace(raw[end - 1])) --end;
    const std::u32string scalars = platform::text::scalars(
        platform::text::nfkc(platform::text::fromScalars(std::u32string_view(raw).substr(begin, end - begin))));
    if (scalars.empty()) return;
    sentences_ += times;
    const auto pad = static_cast<std::size_t>(order_ - 1);
    std::u32string padded(pad, startOfText);
    padded += scalars;
    // Starts at the first real scalar. For order 3 and "ab" with S as padding, this counts a, Sa,
    // SSa, then b, ab, Sab. The padding leaves room for every length, and no gram made of padding
    // alone is counted.
    for (std::size_t position = pad; position < padded.size(); ++position) {
        for (std::size_t length = 1; length <= static_cast<std::size_t>(order_); ++length)
            counts_[Gram::of(padded.data() + position + 1 - length, length)] += times;
    }
}

std::optional<CharacterLanguageModelBuilder::Model> CharacterLanguageModelBuilder::build() const {
    if (counts_.empty()) return std::nullopt;
    const auto order = static_cast<std::size_t>(order_);

    Tables t;
    t.grams.reserve(counts_.size());
    for (const auto& [gram, n] : counts_) t.grams.push_back(gram);
    // Grouping by length lets find search a single range, and puts each suffix and context before
    // the grams that use it.
    std::sort(t.grams.begin(), t.grams.end(), [](const Gram& a, const Gram& b) {
        const std::size_t la = a.length(), lb = b.length();
        return la != lb ? la < lb : a < b;
    });
    const std::size_t total = t.grams.size();
    t.lengthStart.assign(order + 2, total);
    // Walking backwards leaves the first index of each length in place; a length without grams is
    // then given the start of the next one, which makes its range empty.
    for (std::size_t i = total; i-- > 0;) t.lengthStart[t.grams[i].length()] = i;
    for (std::size_t n = order; n >= 1; --n)
        if (t.lengthStart[n] > t.lengthStart[n + 1]) t.lengthStart[n] = t.lengthStart[n + 1];
    // Needs a gram of at least one scalar, as the empty one has no range; slotOf handles that case
    // before calling.
    const auto find = [&](const Gram& g) -> std::uint32_t {
        const std::size_t n = g.length();
        auto first = t.grams.begin() + static_cast<std::ptrdiff_t>(t.lengthStart[n]);
        auto last = t.grams.begin() + static_cast<std::ptrdiff_t>(t.lengthStart[n + 1]);
        auto it = std::lower_bound(first, last, g);
        return it != last && *it == g ? static_cast<std::uint32_t>(it - t.grams.begin()) : none;
    };

    // Context slots: every gram, then the empty context, then padding runs of 1...order-1.
    const std::size_t emptyContext = total;
    // With 100 grams and order 3, the empty context is slot 100, the runs of one and two are 101
    // and 102, and slots is 103.
    const auto paddingContext = [&](std::size_t length) { return total + length; };
    const std::size_t slots = total + order;

    t.raw.resize(total);
    t.kn.assign(total, 0);
    t.suffix.assign(total, none);
    t.context.assign(total, none);
    for (std::size_t i = 0; i < total; ++i) {
        const Gram& g = t.grams[i];
        const std::size_t n = g.length();
        t.raw[i] = counts_.at(g);
        if (n == order) t.kn[i] = t.raw[i];
        if (n >= 2) {
            // Always found, because add counts every shorter gram ending at the same position.
            t.suffix[i] = find(g.withoutFirst());
            const Gram prefix = g.withoutLast();
            const std::uint32_t c = find(prefix);
            // A prefix that was not counted ends before the first real scalar, so it is a run of
            // padding.
            t.context[i] = static_cast<std::uint32_t>(c != none ? c : paddingContext(n - 1));
        } else {
            t.context[i] = static_cast<std::uint32_t>(emptyContext);
        }
    }
    // Each distinct longer gram adds one however often it occurred. A pair seen after three
    // different scalars gets 3. Thanks to the padding every shorter gram has a longer one, so no
    // count stays zero and no context total used below is zero.
    for (std::size_t i = 0; i < total; ++i)
        if (t.suffix[i] != none) t.kn[t.suffix[i]] += 1;

    // Discounts per length.
    std::vector<double> discount(order + 1, 0.75);
    for (std::size_t n = 1; n <= order; ++n) {
        std::int64_t ones = 0, twos = 0;
        for (std::size_t i = t.lengthStart[n]; i < t.lengthStart[n + 1]; ++i) {
            if (t.kn[i] == 1) ++ones;
            if (t.kn[i] == 2) ++twos;
        }
        // With 100 grams counted once and 50 counted twice, the discount is 100 / 200 = 0.5. If
        // either group is empty, the default of 0.75 stays.
        if (ones > 0 && twos > 0)
            discount[n] = static_cast<double>(ones) / static_cast<double>(ones + 2 * twos);
    }

    std::vector<double> contextTotal(slots, 0.0);
    std::vector<double> contextTypes(slots, 0.0);
    for (std::size_t i = 0; i < total; ++i) {
        contextTotal[t.context[i]] += static_cast<double>(t.kn[i]);
        contextTypes[t.context[i]] += 1;
    }
    const double vocabulary = static_cast<double>(t.lengthStart[2] - t.lengthStart[1]);
    // The added one is the share of scalars never seen: they get the same smoothing part as a
    // known scalar, but no count of their own.
    const double unseen =
        std::log(discount[1] * contextTypes[emptyContext] / contextTotal[emptyContext] / (vocabulary + 1));
    const double unseenProbability = std::exp(unseen);

    t.probability.assign(total, 0.0);
    // Ascending order matters: the suffix is shorter, so its probability is already there.
    for (std::size_t i = 0; i < total; ++i) {
        const std::size_t n = t.grams[i].length();
        const double lower = n == 1 ? 1.0 / (vocabulary + 1) : t.probability[t.suffix[i]];
        const std::uint32_t c = t.context[i];
        const double d = discount[n];
        // The discounted share plus what the discounts free, spread by the shorter gram. With a
        // count of 3, discount 0.5, total 10, four types and lower 0.1, this is 0.02 + 0.25 =
        // 0.27.
        t.probability[i] = lower * (contextTypes[c] * d / contextTotal[c]) +
                           std::max(static_cast<double>(t.kn[i]) - d, 0.0) / contextTotal[c];
    }

    std::vector<char> kept(total, 0);
    for (std::size_t i = 0; i < total; ++i)
        kept[i] = t.grams[i].length() <= 2 || t.raw[i] >= minimumCount;
    if (pruneThreshold > 0)
        pruneByEntropy(t, kept, slots, static_cast<double>(sentences_), pruneThreshold);

    std::vector<double> sumP(slots, 0.0), sumLower(slots, 0.0);
    std::vector<char> hasSums(slots, 0);
    // The weight that scales the shorter model so that it fills the probability the kept grams
    // leave. A context without kept grams has weight 1, which adds 0 as a logarithm.
    const auto alpha = [&](std::size_t slot) {
        if (!hasSums[slot]) return 1.0;
        return std::max(1e-9, 1.0 - sumP[slot]) / std::max(1e-9, 1.0 - sumLower[slot]);
    };
    const auto slotOf = [&](const Gram& g) -> std::size_t {
        const std::size_t n = g.length();
        if (n == 0) return emptyContext;
        const std::uint32_t i = find(g);
        if (i != none) return i;
        for (std::size_t k = 0; k < n; ++k)
            if (g.at(k) != startOfText) return slots;  // a context never seen
        return paddingContext(n);
    };
    // Probability as the pruned model gives it.
    std::function<double(const Gram&)> backedOff = [&](const Gram& g) -> double {
        const std::uint32_t i = find(g);
        if (i != none && kept[i]) return t.probability[i];
        if (g.length() < 2) return unseenProbability;
        const std::size_t slot = slotOf(g.withoutLast());
        // Follows the model's lookup: weight the context, then try the gram without its first
        // scalar. A context that was never seen adds no weight.
        return (slot < slots ? alpha(slot) : 1.0) * backedOff(g.withoutFirst());
    };
    // Runs by length, so when a longer gram asks backedOff for its suffix, the sums that need are
    // complete. That happens when pruning dropped the suffix of a kept gram, as only histories are
    // protected from it.
    for (std::size_t i = 0; i < total; ++i) {
        if (!kept[i]) continue;
        const std::uint32_t c = t.context[i];
        const double lowerP =
            t.grams[i].length() == 1
                ? unseenProbability
                : (kept[t.suffix[i]] ? t.probability[t.suffix[i]] : backedOff(t.grams[t.suffix[i]]));
        sumP[c] += t.probability[i];
        sumLower[c] += lowerP;
        hasSums[c] = 1;
    }

    struct Entry {
        double logProbability;
        double backoff;
    };
    std::unordered_map<std::uint64_t, Entry> entries;
    entries.reserve(total + order);
    const auto hashOf = [](const std::u32string& s) { return ngramHash(s); };
    for (std::size_t i = 0; i < total; ++i)
        if (kept[i]) entries[hashOf(t.grams[i].scalars())] = Entry{std::log(t.probability[i]), 0.0};
    for (std::size_t slot = 0; slot < slots; ++slot) {
        if (!hasSums[slot]) continue;
        std::u32string scalars;
        if (slot < total) scalars = t.grams[slot].scalars();
        else if (slot > emptyContext) scalars.assign(slot - emptyContext, startOfText);
        // The empty context and the padding runs have no probability of their own and get -99,
        // which stored limits to -32.767.
        auto [it, inserted] = entries.try_emplace(hashOf(scalars), Entry{-99.0, 0.0});
        it->second.backoff = std::log(alpha(slot));
    }
    if (entries.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("character model: more entries than the file format counts");

    std::vector<CharacterLanguageModel::Entry> records;
    records.reserve(entries.size());
    for (const auto& [h, e] : entries) records.push_back({h, stored(e.logProbability), stored(e.backoff)});
    // A fixed order first: of hashes that agree in the kept bits, the same one stays on every build.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.hash < b.hash; });

    Model model;
    model.data = CharacterLanguageModel::fileBytes(order_, static_cast<float>(unseen), std::move(records));
    std::uint32_t contexts = 0, plain = 0;
    // Read back from the header because fileBytes may drop entries whose kept hash bits agree, so
    // records could overstate the count.
    std::memcpy(&contexts, model.data.data() + 12, sizeof contexts);
    std::memcpy(&plain, model.data.data() + 24, sizeof plain);
    model.entries = contexts + plain;
    return model;
}

}  // namespace ravo
