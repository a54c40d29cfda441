/*
 * Learns from pairs of a Latin spelling and its katakana how letters turn into kana, and measures
 * a guesser built on the result. Training first aligns the pairs: expectation maximisation over
 * every possible cut finds probabilities for the graphones (some letters with the kana units they
 * produce), and the most probable cut of each pair is kept. Those cuts are then treated as
 * sentences of graphones, from which a trigram model with Kneser-Ney discounts is counted. The two
 * stages share only the Alignment, whose cuts stand in the order of the pairs and are empty where
 * no cut was found. Evaluation is separate and compares a guesser's output with the known katakana
 * of each spelling.
 */
#include "tools/katakana_trainer/katakana_trainer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "platform/fnv_hash.h"
#include "platform/text.h"
#include "tools/kanakanji_convert/conversion_evaluation.h"
#include "tools/lexicon/lexicon_generator.h"

namespace katakana_trainer {
namespace {

using ravo::KatakanaGuesser;

constexpr int maximumUnits = 3;  // the most the packed graphone keys hold

bool isSmallKana(char32_t c) {
    return c == U'ァ' || c == U'ィ' || c == U'ゥ' || c == U'ェ' || c == U'ォ' || c == U'ャ' || c == U'ュ' ||
           c == U'ョ' || c == U'ヮ';
}

// The range stops before the middle dot at 0x30FB; 0x30FC is the long vowel mark.
bool isKatakana(char32_t c) { return (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC; }

// A graphone while aligning: its letters' chunk index and up to three unit
// numbers (1-based, 0 for none), packed into one integer.
using GraphoneKey = std::uint64_t;

// The chunk takes the top 16 bits and the units the three 16-bit fields below it, first unit
// highest. Units 5 and 7 give chunk << 48 | 5 << 32 | 7 << 16, and the last field stays 0 for no
// unit. The caller must keep every number within 16 bits, or the fields would run into each other.
GraphoneKey graphoneKey(std::uint32_t chunk, const std::uint32_t* units, int count) {
    GraphoneKey key = GraphoneKey(chunk) << 48;
    for (int i = 0; i < count; ++i) key |= GraphoneKey(units[i]) << (32 - 16 * i);
    return key;
}

// Graphone keys to numbers, by open addressing: the aligner looks one up for
// each of some 17 million edges of the EDICT pairs.
class KeyTable {
public:
    // A new key starts with the value 0, so callers can increment it at once. The reference holds
    // only until a later call grows the table.
    std::uint32_t& operator[](GraphoneKey key) {
        // At most half of the slots are ever filled, which guarantees that the probing in find
        // reaches an empty slot and ends. With 1024 slots the 513th key makes the table grow.
        if (2 * (used_ + 1) > keys_.size()) grow();
        std::size_t slot = find(key);
        if (keys_[slot] == 0) {
            keys_[slot] = key;
            ++used_;
        }
        return values_[slot];
    }
    const std::uint32_t* lookup(GraphoneKey key) const {
        // Before the first insertion there are no slots, and find would compute its mask from a
        // size of 0.
        if (keys_.empty()) return nullptr;
        const std::size_t slot = find(key);
        return keys_[slot] == key ? &values_[slot] : nullptr;
    }
    template <typename Visit>
    void forEach(Visit&& visit) {
        // Visits in slot order, which depends on the hash and the table size; a caller that needs
        // a stable order must sort.
        for (std::size_t slot = 0; slot < keys_.size(); ++slot)
            if (keys_[slot] != 0) visit(keys_[slot], values_[slot]);
    }

private:
    std::size_t find(GraphoneKey key) const {  // keys are never 0: every graphone has letters
        const std::size_t mask = keys_.size() - 1;
        // Multiplicative hashing, then linear probing that wraps round through the mask. With 1024
        // slots shift_ is 54, so the product's top 10 bits give a slot from 0 to 1023.
        std::size_t slot = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
        while (keys_[slot] != 0 && keys_[slot] != key) slot = (slot + 1) & mask;
        return slot;
    }
    void grow() {
        std::vector<GraphoneKey> keys = std::move(keys_);
        std::vector<std::uint32_t> values = std::move(values_);
        // The size starts at 1024 and doubles, so it stays a power of two, as the mask in find and
        // the shift below require.
        keys_.assign(std::max<std::size_t>(1024, 2 * keys.size()), 0);
        values_.assign(keys_.size(), 0);
        shift_ = 64 - std::countr_zero(keys_.size());  // the product's best-mixed top bits
        for (std::size_t slot = 0; slot < keys.size(); ++slot)
            if (keys[slot] != 0) {
                // Every key moves to a new slot because the shift has changed. The number of keys
                // stays the same, so used_ is left alone.
                const std::size_t to = find(keys[slot]);
                keys_[to] = keys[slot];
                values_[to] = values[slot];
            }
    }
    std::vector<GraphoneKey> keys_;
    std::vector<std::uint32_t> values_;
    std::size_t used_ = 0;
    int shift_ = 64;
};

// An edge reads at least one letter, so its end node always has a higher number than its start
// node. The single sweeps over the edges in align rely on this.
struct Edge {
    std::uint32_t graphone;
    std::uint16_t from;
    std::uint16_t to;
};

// One pair's lattice: nodes (letters read, units written) numbered
// i * (units + 1) + j; edges in order of their start node.
struct Lattice {
    // Stays 0 when the pair has no edges; such a pair is skipped throughout.
    std::uint16_t nodes = 0;
    std::vector<Edge> edges;
};

std::string letterText(std::uint32_t chunk) {
    std::string letters;
    // Undoes a base 27 numbering in which a is 1 and z is 26, last letter first: 29 gives 29 % 27
    // = 2, b, then 29 / 27 = 1, a, so "ab".
    for (; chunk > 0; chunk /= 27) letters.insert(letters.begin(), static_cast<char>('a' + chunk % 27 - 1));
    return letters;
}

}  // namespace

std::vector<std::string> kanaUnits(std::string_view katakana) {
    std::vector<std::string> units;
    for (char32_t c : platform::text::scalars(katakana)) {
        // A small kana joins the unit before it, so ファイル becomes ファ, イ, ル. After ー or ッ, or at the
        // start, it forms a unit of its own. ッ is not counted as small here and so always stands
        // alone.
        if (isSmallKana(c) && !units.empty() && units.back() != "ー" && units.back() != "ッ")
            units.back() += platform::text::fromScalar(c);
        else
            units.push_back(platform::text::fromScalar(c));
    }
    return units;
}

// Accepts only spellings of the letters a to z within the guesser's length, since the letter
// chunks are numbered for those alone. Returns the katakana without its separators, or nothing if
// the pair can't be used.
std::optional<Pair> trainable(std::string_view spelling, std::string_view katakana) {
    if (spelling.empty() || spelling.size() > static_cast<std::size_t>(KatakanaGuesser::maximumLength)) return std::nullopt;
    if (!std::all_of(spelling.begin(), spelling.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return std::nullopt;
    std::u32string kana;
    for (char32_t c : platform::text::scalars(katakana)) {
        // Separators are dropped before the katakana check, which would otherwise refuse the whole
        // pair: ニュー・ヨーク is kept as ニューヨーク.
        if (c == U'・' || c == U'＝' || c == U'=') continue;
        if (!isKatakana(c)) return std::nullopt;
        kana.push_back(c);
    }
    if (kana.empty()) return std::nullopt;
    return Pair{std::string(spelling), platform::text::fromScalars(kana)};
}

// Picks about one spelling in ten by its hash. The choice depends on the spelling alone, so pairs
// that share a spelling fall on the same side and the split is the same on each run.
bool heldOut(std::string_view spelling) { return platform::FNVHash{}.add(spelling).value % 10 == 0; }

Alignment align(const std::vector<Pair>& pairs, const Options& options) {
    std::unordered_map<std::string, std::uint32_t> unitNumbers;
    // Number 0 is the empty text, so an unused unit field of a key decodes to nothing.
    std::vector<std::string> unitTexts{""};
    std::vector<std::vector<std::uint32_t>> units(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p)
        for (auto& unit : kanaUnits(pairs[p].katakana)) {
            auto [it, added] = unitNumbers.try_emplace(unit, static_cast<std::uint32_t>(unitTexts.size()));
            if (added) unitTexts.push_back(unit);
            units[p].push_back(it->second);
        }
    if (unitTexts.size() > 0xFFFF) throw std::length_error("more kana units than the graphone keys hold");

    // The limits are clamped to what the chunk numbers and the keys can hold, whatever the options
    // say. The local maximumUnits hides the constant of the same name from here on.
    const int maximumLetters = std::clamp(options.maximumLetters, 1, KatakanaGuesser::maximumChunk);
    const int maximumUnits = std::clamp(options.maximumUnits, 1, katakana_trainer::maximumUnits);
    // Every way to read some letters of pair p as some of its units.
    auto forEachEdge = [&](std::size_t p, auto&& visit) {
        const std::string& letters = pairs[p].spelling;
        const int n = static_cast<int>(letters.size()), m = static_cast<int>(units[p].size());
        // A pair is skipped if its kana can't be covered even at the most units per letter: two
        // letters reach at most 6 units when the limit is 3.
        if (n == 0 || n > KatakanaGuesser::maximumLength || m > maximumUnits * n ||
            !std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            return;
        // With i outermost and j next, edges are visited in rising order of their start node,
        // which the sweeps below need.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= m && j <= maximumUnits * i; ++j)
                for (int a = 1; a <= maximumLetters && i + a <= n; ++a) {
                    const std::uint32_t chunk = KatakanaGuesser::chunkIndex(std::string_view(letters).substr(i, a));
                    // b may be 0, which lets letters be silent. With extraUnits at 1, a single
                    // letter may produce up to 2 units, if maximumUnits allows it.
                    for (int b = 0; b <= maximumUnits && b <= a + options.extraUnits && j + b <= m; ++b)
                        if (m - j - b <= maximumUnits * (n - i - a))  // the end can still be reached
                            visit(graphoneKey(chunk, units[p].data() + j, b), static_cast<std::uint16_t>(i * (m + 1) + j),
                                  static_cast<std::uint16_t>((i + a) * (m + 1) + j + b));
                }
    };

    // A graphone that occurs fewer times than pruning asks of its expected
    // count is left out from the start.
    const double least = options.pruneAfter <= options.iterations ? options.minimumCount : 0;
    // Counts the edges of each graphone over all pairs. An edge adds at most 1 to an expected
    // count, so a graphone with fewer edges than minimumCount could not survive the pruning
    // anyway.
    KeyTable occurrences;
    for (std::size_t p = 0; p < pairs.size(); ++p)
        forEachEdge(p, [&](GraphoneKey key, std::uint16_t, std::uint16_t) { ++occurrences[key]; });
    std::vector<GraphoneKey> graphoneKeys;
    occurrences.forEach([&](GraphoneKey key, std::uint32_t count) {
        if (double(count) >= least) graphoneKeys.push_back(key);
    });
    // Sorting makes the numbers independent of the table's slot order.
    std::sort(graphoneKeys.begin(), graphoneKeys.end());
    KeyTable graphoneNumbers;  // 1 + the graphone's number
    for (std::size_t g = 0; g < graphoneKeys.size(); ++g) graphoneNumbers[graphoneKeys[g]] = static_cast<std::uint32_t>(g + 1);

    std::vector<Lattice> lattices(pairs.size());
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        Lattice& lattice = lattices[p];
        forEachEdge(p, [&](GraphoneKey key, std::uint16_t from, std::uint16_t to) {
            // Edges of dropped graphones are left out, so a lattice may have edges and still no
            // path from start to end; later steps check for that.
            if (const std::uint32_t* number = graphoneNumbers.lookup(key)) lattice.edges.push_back({*number - 1, from, to});
        });
        if (!lattice.edges.empty())
            lattice.nodes = static_cast<std::uint16_t>((pairs[p].spelling.size() + 1) * (units[p].size() + 1));
    }

    const std::size_t graphones = graphoneKeys.size();
    // All graphones start equally probable. theta is one distribution over all of them, not one
    // for each letter chunk.
    std::vector<double> theta(graphones, graphones ? 1.0 / double(graphones) : 0.0);
    std::vector<double> counts(graphones);
    std::vector<double> forward, backward;
    for (int iteration = 0; iteration < options.iterations; ++iteration) {
        std::fill(counts.begin(), counts.end(), 0.0);
        for (const Lattice& lattice : lattices) {
            if (lattice.edges.empty()) continue;
            forward.assign(lattice.nodes, 0.0);
            backward.assign(lattice.nodes, 0.0);
            forward[0] = 1;
            backward[lattice.nodes - 1] = 1;
            // Edges are sorted by start node and lead to higher nodes, so forward[e.from] is
            // complete when it is read. The backward sweep needs the reverse order for the same
            // reason.
            for (const Edge& e : lattice.edges) forward[e.to] += forward[e.from] * theta[e.graphone];
            for (auto e = lattice.edges.rbegin(); e != lattice.edges.rend(); ++e)
                backward[e->from] += theta[e->graphone] * backward[e->to];
            const double total = forward[lattice.nodes - 1];
            // A pair with no path left, or whose sum underflows to 0, adds nothing; dividing by
            // its total would spoil the counts of all pairs.
            if (!(total > 0) || !std::isfinite(total)) continue;
            // Each edge gains the share of the pair's total probability that passes through it. If
            // two cuts have the products 0.03 and 0.01, the total is 0.04 and their edges gain
            // 0.75 and 0.25.
            for (const Edge& e : lattice.edges)
                counts[e.graphone] += forward[e.from] * theta[e.graphone] * backward[e.to] / total;
        }
        // pruneAfter counts passes from 1, so 3 prunes from the third pass on. A graphone set to 0
        // never returns, because its later counts are multiplied by its theta of 0.
        if (iteration + 1 >= options.pruneAfter)
            for (double& c : counts)
                if (c < options.minimumCount) c = 0;
        double sum = 0;
        for (double c : counts) sum += c;
        for (std::size_t g = 0; g < graphones; ++g) theta[g] = sum > 0 ? counts[g] / sum : 0;
    }

    // The best cut of each pair.
    Alignment result;
    result.cuts.resize(pairs.size());
    std::vector<std::uint32_t> used(graphones, 0);
    std::vector<double> best;
    std::vector<std::int32_t> via;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const Lattice& lattice = lattices[p];
        if (lattice.edges.empty()) continue;
        best.assign(lattice.nodes, -std::numeric_limits<double>::infinity());
        via.assign(lattice.nodes, -1);
        best[0] = 0;
        // The same sweep as the forward one, but keeping the best path instead of the sum, in
        // logarithms so that long products don't underflow. On a tie the earlier edge stays.
        for (std::size_t k = 0; k < lattice.edges.size(); ++k) {
            const Edge& e = lattice.edges[k];
            // Pruned graphones and nodes not reached are passed over, which also keeps zero away
            // from the logarithm.
            if (theta[e.graphone] <= 0 || best[e.from] == -std::numeric_limits<double>::infinity()) continue;
            const double score = best[e.from] + std::log(theta[e.graphone]);
            if (score > best[e.to]) {
                best[e.to] = score;
                via[e.to] = static_cast<std::int32_t>(k);
            }
        }
        const std::size_t end = lattice.nodes - 1u;
        // No path survived the pruning: the cut stays empty, and the later stages take that as
        // unaligned.
        if (via[end] < 0) continue;
        std::vector<std::uint32_t> cut;
        // Follows the best edges back from the end node. Each step goes to a lower node that was
        // itself reached, so the walk ends at 0 and never reads a via of -1.
        for (std::int32_t node = static_cast<std::int32_t>(end); node != 0;) {
            const Edge& e = lattice.edges[static_cast<std::size_t>(via[static_cast<std::size_t>(node)])];
            cut.push_back(e.graphone);
            node = e.from;
        }
        std::reverse(cut.begin(), cut.end());
        for (auto g : cut) ++used[g];
        result.cuts[p] = std::move(cut);
    }

    // Only graphones of some best cut are kept, renumbered from 0.
    std::vector<std::uint32_t> renumber(graphones, 0);
    // Entries of unused graphones keep a meaningless 0, but no cut refers to them.
    for (std::size_t g = 0; g < graphones; ++g) {
        if (!used[g]) continue;
        renumber[g] = static_cast<std::uint32_t>(result.graphones.size());
        const GraphoneKey key = graphoneKeys[g];
        Graphone graphone{letterText(static_cast<std::uint32_t>(key >> 48)), ""};
        // Decodes all three unit fields, hence the constant and not the clamped local limit.
        for (int i = 0; i < katakana_trainer::maximumUnits; ++i) graphone.kana += unitTexts[(key >> (32 - 16 * i)) & 0xFFFF];
        result.graphones.push_back(std::move(graphone));
    }
    for (auto& cut : result.cuts)
        for (auto& g : cut) g = renumber[g];
    return result;
}

namespace {

// Modified Kneser-Ney discounts of one order, from its counts of counts.
struct Discounts {
    std::array<double, 4> byCount{0, 0.5, 1.0, 1.5};  // index min(count, 3)

    explicit Discounts(const std::array<double, 5>& countsOfCounts) {
        const auto& n = countsOfCounts;
        // The formulas below divide by these counts, so small or uneven data keeps the fixed
        // discounts.
        if (n[1] <= 0 || n[2] <= 0 || n[3] <= 0 || n[4] <= 0) return;
        // For counts of counts 100, 40, 20 and 10, y is 100 / 180 = 0.556, and the discounts for
        // 1, 2 and 3 or more come to about 0.56, 1.17 and 1.89.
        const double y = n[1] / (n[1] + 2 * n[2]);
        byCount = {0, 1 - 2 * y * n[2] / n[1], 2 - 3 * y * n[3] / n[2], 3 - 4 * y * n[4] / n[3]};
        // A discount above its count would make a probability negative, and one below 0 would add
        // mass.
        for (int c = 1; c <= 3; ++c) byCount[c] = std::clamp(byCount[c], 0.0, double(c));
    }
    double operator()(double count) const { return byCount[std::min<std::size_t>(static_cast<std::size_t>(count), 3)]; }
};

template <typename Map>
Discounts discountsOf(const Map& counts) {
    // n[c] is how many keys were counted exactly c times; the discounts need only c from 1 to 4.
    std::array<double, 5> n{};
    for (const auto& [key, count] : counts)
        if (count >= 1 && count <= 4) n[static_cast<std::size_t>(count)] += 1;
    return Discounts(n);
}

std::uint64_t pack(std::uint32_t a, std::uint32_t b) { return std::uint64_t(a) << 32 | b; }
// 20 bits for each number are enough because model refuses numbers beyond 16 bits. The context
// sits in the high bits, so a map ordered by these keys keeps the entries of one context together.
std::uint64_t pack(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return std::uint64_t(a) << 40 | std::uint64_t(b) << 20 | c;
}

}  // namespace

// Each order stores only its discounted share of the probability, and what the discounts took is
// stored as the backoff weight of the context. Number 0 is the word start and 1 the word end.
KatakanaGuesser::Model model(const Alignment& alignment, const Options& options) {
    // Graphones of the cuts in order of their letters (then kana), from 2.
    std::vector<std::uint32_t> order;
    {
        std::vector<bool> used(alignment.graphones.size(), false);
        for (const auto& cut : alignment.cuts)
            for (auto g : cut) used[g] = true;
        for (std::uint32_t g = 0; g < used.size(); ++g)
            if (used[g]) order.push_back(g);
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& x = alignment.graphones[a];
        const auto& y = alignment.graphones[b];
        return std::tie(x.letters, x.kana) < std::tie(y.letters, y.kana);
    });
    // The model's bigrams and trigrams store these numbers in 16 bits, and 0 and 1 are already
    // taken.
    if (order.size() + 2 > 65536) throw std::length_error("more graphones than 16-bit numbers reach");
    std::vector<std::uint32_t> number(alignment.graphones.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) number[order[i]] = static_cast<std::uint32_t>(i + 2);
    const std::uint32_t total = static_cast<std::uint32_t>(order.size() + 2);

    // Raw trigram counts over each cut between two word starts and a word end.
    std::map<std::uint64_t, double> trigrams;
    for (const auto& cut : alignment.cuts) {
        if (cut.empty()) continue;
        // A cut A, B yields the trigrams (0, 0, A), (0, A, B) and (A, B, 1).
        std::uint32_t previous = 0, last = 0;
        for (std::size_t i = 0; i <= cut.size(); ++i) {
            const std::uint32_t g = i < cut.size() ? number[cut[i]] : 1;
            trigrams[pack(previous, last, g)] += 1;
            previous = last;
            last = g;
        }
    }
    auto unpack3 = [](std::uint64_t key) {
        return std::array<std::uint32_t, 3>{std::uint32_t(key >> 40), std::uint32_t(key >> 20) & 0xFFFFF,
                                            std::uint32_t(key) & 0xFFFFF};
    };
    // Lower orders count the contexts a graphone follows (Kneser-Ney); after
    // the word start, which has no context of its own, they count occurrences.
    std::map<std::uint64_t, double> bigrams;
    for (const auto& [key, count] : trigrams) {
        auto [p, l, g] = unpack3(key);
        // Each distinct trigram adds 1 however often it occurred: if g follows l seven times but
        // always after the same p, the bigram counts 1.
        bigrams[pack(l, g)] += l == 0 ? count : 1;
    }
    std::vector<double> unigrams(total, 0);
    // Likewise the number of different graphones that g follows. The word start is never
    // predicted, so its entry stays 0.
    for (const auto& [key, count] : bigrams) unigrams[key & 0xFFFFFFFF] += 1;

    const Discounts d3 = discountsOf(trigrams), d2 = discountsOf(bigrams);
    std::map<std::uint64_t, double> unigramMap;
    for (std::uint32_t g = 1; g < total; ++g) unigramMap[g] = unigrams[g];
    const Discounts d1 = discountsOf(unigramMap);

    KatakanaGuesser::Model model;
    model.graphones.resize(total);
    // The two word marks have no text. The start serves only as context, and the end is only
    // predicted, so its backoff stays 0.
    model.graphones[0] = {"", "", 0, 0};
    model.graphones[1] = {"", "", 0, 0};
    for (std::size_t i = 0; i < order.size(); ++i)
        model.graphones[i + 2] = {alignment.graphones[order[i]].letters, alignment.graphones[order[i]].kana, 0, 0};

    double unigramSum = 0, kept = 0;
    for (std::uint32_t g = 1; g < total; ++g) unigramSum += unigrams[g];
    for (std::uint32_t g = 1; g < total; ++g) {
        const double p = unigramSum > 0 ? (unigrams[g] - d1(unigrams[g])) / unigramSum : 0;
        model.graphones[g].unigram = static_cast<float>(p);
        kept += p;
    }
    // What the discounts took is spread evenly over every graphone but the start.
    const double floor = (1 - kept) / double(total - 1);
    // total is at least 2, so the floor above never divides by zero; with no cuts at all, kept is
    // 0 and the floor is 1.
    model.unigramBackoff = static_cast<float>(floor / 0.000002);

    // Bigrams, grouped by context (the map is ordered by it).
    for (auto it = bigrams.begin(); it != bigrams.end();) {
        const std::uint32_t l = static_cast<std::uint32_t>(it->first >> 32);
        // The first loop finds the end of the context's group and its sum, which the second needs
        // before it can turn counts into probabilities.
        auto end = it;
        double sum = 0;
        for (; end != bigrams.end() && (end->first >> 32) == l; ++end) sum += end->second;
        double mass = 0;
        for (; it != end; ++it) {
            // With the fixed discounts, counts 3 and 1 after one context give 1.5 / 4 = 0.375 and
            // 0.5 / 4 = 0.125, which leaves a backoff of 0.5.
            const double value = (it->second - d2(it->second)) / sum;
            mass += value;
            model.bigrams.push_back({static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(it->first & 0xFFFFFFFF),
                                     static_cast<float>(value)});
        }
        // The lower limit keeps the backoff above zero when the discounts took nothing, so
        // graphones not seen after this context keep some probability.
        model.graphones[l].backoff = static_cast<float>(std::max(1 - mass, 1e-6));
    }
    // Trigrams, grouped by their two context graphones; rare ones are left to
    // the bigrams and their mass to the backoff.
    for (auto it = trigrams.begin(); it != trigrams.end();) {
        const std::uint64_t context = it->first >> 20;
        auto end = it;
        double sum = 0;
        for (; end != trigrams.end() && (end->first >> 20) == context; ++end) sum += end->second;
        double mass = 0;
        for (; it != end; ++it) {
            // The skipped count is already in sum, so its share goes to the backoff. With counts 3
            // and 1, a minimum of 2 and the fixed discounts, 0.375 is stored and 0.625 left over.
            if (it->second < options.minimumTrigramCount) continue;
            auto [p, l, g] = unpack3(it->first);
            const double value = (it->second - d3(it->second)) / sum;
            mass += value;
            model.trigrams.push_back({static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(l),
                                      static_cast<std::uint16_t>(g), static_cast<float>(value)});
        }
        // Written for every context, even if all its trigrams were skipped; the backoff is then 1.
        model.secondOrderBackoffs.push_back({static_cast<std::uint16_t>(context >> 20),
                                             static_cast<std::uint16_t>(context & 0xFFFFF),
                                             static_cast<float>(std::max(1 - mass, 1e-6))});
    }
    return model;
}

std::vector<Pair> transliterations(const std::vector<Pair>& pairs) {
    std::vector<Pair> kept;
    for (const auto& pair : pairs)
        if (lexicon_generator::soundsAlike(pair.spelling, pair.katakana)) kept.push_back(pair);
    return kept;
}

// Uses every pair it is given and does not consult heldOut, so keeping test spellings out is up to
// the caller.
Training train(const std::vector<Pair>& pairs, const Options& options) {
    const Alignment alignment = align(options.transliterationsOnly ? transliterations(pairs) : pairs, options);
    Training training{model(alignment, options), 0};
    // Counts only pairs that got a cut, since the others added nothing to the model.
    for (const auto& cut : alignment.cuts) training.pairs += !cut.empty();
    return training;
}

Evaluation evaluate(const KatakanaGuesser& guesser, const std::vector<Pair>& pairs, std::size_t sample) {
    // Groups the pairs by spelling, so that a guess matching any of a spelling's katakana forms
    // counts as right and each spelling is scored once.
    std::map<std::string, std::vector<std::string>> renderings;
    for (const auto& pair : pairs) {
        auto& forms = renderings[pair.spelling];
        if (std::find(forms.begin(), forms.end(), pair.katakana) == forms.end()) forms.push_back(pair.katakana);
    }
    // Takes every step-th spelling in alphabetical order, the same ones on each run. The division
    // rounds down, so sample is not a strict limit: 1050 spellings with a sample of 100 give step
    // 10 and 105 spellings. A sample of 0 takes all.
    const std::size_t step = sample == 0 || renderings.size() <= sample ? 1 : renderings.size() / sample;
    Evaluation result;
    double error = 0;
    std::size_t index = 0;
    for (const auto& [spelling, forms] : renderings) {
        if (index++ % step != 0) continue;
        ++result.spellings;
        const auto guesses = guesser.guesses(spelling, 5, KatakanaGuesser::defaultBeam);
        auto known = [&](const std::string& text) { return std::find(forms.begin(), forms.end(), text) != forms.end(); };
        if (!guesses.empty() && known(guesses.front().text)) ++result.first;
        if (std::any_of(guesses.begin(), guesses.end(), [&](const auto& g) { return known(g.text); })) ++result.five;
        // No guess at all costs a full 1. Otherwise the first guess is measured against its
        // nearest form, as edits over that form's length: コンピュータ for コンピューター is 1 / 7. A guess
        // much longer than the form can cost more than 1.
        double nearest = guesses.empty() ? 1 : std::numeric_limits<double>::infinity();
        if (!guesses.empty())
            for (const auto& form : forms)
                nearest = std::min(nearest, double(kanakanji_convert::characterDistance(guesses.front().text, form)) /
                                                double(std::max<std::size_t>(platform::text::characterCount(form), 1)));
        error += nearest;
    }
    // The mean over spellings, so a short word weighs as much as a long one.
    result.characterError = result.spellings ? error / double(result.spellings) : 0;
    return result;
}

}  // namespace katakana_trainer
