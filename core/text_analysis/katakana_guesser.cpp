/*
 * Spells a Latin word in katakana by cutting it into chunks of one to three letters and scoring
 * the kana each chunk may stand for, and also writes the model image it reads. Both public
 * constructors run validate(), which fixes the section offsets that the lookups read through.
 * guesses() moves along the letter positions: the chunk table names the graphones for a chunk,
 * probability() scores them through lookup(), and a shared trace of back links rebuilds the
 * finished paths. encode() writes the sections in the order validate() expects, so a layout change
 * has to be made in both.
 */
#include "core/text_analysis/katakana_guesser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <unordered_map>

#include "platform/text.h"

namespace ravo {
namespace {

constexpr std::string_view magic = "RVK2";
// One slot for each number of up to three base-27 digits, 19683 in all. The digit 0 is used by no
// letter, so "a" (1) and "aa" (28) get different slots.
constexpr std::uint64_t chunkEntries = 27 * 27 * 27;
constexpr std::uint64_t chunkTableBytes = chunkEntries * 8;
constexpr std::uint16_t wordEnd = 1;

// Rounds up to a multiple of 8: 33 becomes 40, 32 stays 32.
constexpr std::uint64_t align8(std::uint64_t x) { return (x + 7) & ~std::uint64_t(7); }

// The search reads the image through a plain view of its bytes.
std::uint32_t u32(std::string_view bytes, std::uint64_t offset) {
    // Reading byte by byte gives little-endian values on any host and needs no alignment. The text
    // area may have any length, so the tables behind it can start at odd offsets.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
float f32(std::string_view bytes, std::uint64_t offset) { return std::bit_cast<float>(u32(bytes, offset)); }

// Scores from a damaged file may be NaN; they rank below everything.
float rank(float score) { return std::isnan(score) ? -std::numeric_limits<float>::infinity() : score; }

// A partial path that ends at some letter position. The score is a sum of natural logs, and the
// last two graphones are all the context the trigram model needs to extend it.
struct Hypothesis {
    float score;
    std::uint16_t previous;
    std::uint16_t last;
    // Index of the newest entry in the trace of guesses(); -1 is the empty path.
    std::int32_t back;
};

// A table of n-grams bucketed by their first graphone: a directory of
// graphones + 1 bucket starts, then the rest of each key (the later
// graphones), ascending within its bucket, then the values in the same order.
// Of two n-grams with the same key, the later stays.
struct SortedTable {
    // 2 when the rest of the key is one graphone, 4 when it is two packed together.
    std::size_t restBytes;
    // The map's order, bucket first and then rest, is the order the file needs, so write() does
    // not sort.
    std::map<std::pair<std::uint16_t, std::uint32_t>, float> entries;

    void insert(std::size_t graphones, std::uint16_t bucket, std::uint32_t rest, float value) {
        // write() counts into slot bucket + 1 of a directory with graphones + 1 slots, so a larger
        // bucket would write past its end.
        if (bucket >= graphones) throw std::invalid_argument("n-gram of a graphone the model lacks");
        entries[{bucket, rest}] = value;
    }
    void write(std::string& out, std::size_t graphones) const {
        std::vector<std::uint32_t> starts(graphones + 1, 0);
        // Counts go one slot up so that the running sum turns them into starts. Buckets of 2, 0
        // and 3 entries count as 0, 2, 0, 3 and become 0, 2, 2, 5; a bucket ends where the next
        // one starts.
        for (const auto& [key, value] : entries) ++starts[key.first + 1];
        for (std::size_t b = 1; b <= graphones; ++b) starts[b] += starts[b - 1];
        for (auto start : starts) appendU32(out, start);
        for (const auto& [key, value] : entries) {
            if (restBytes == 2) {
                // Low byte first, as lookup() reads it back.
                out.push_back(static_cast<char>(key.second & 0xFF));
                out.push_back(static_cast<char>(key.second >> 8));
            } else {
                appendU32(out, key.second);
            }
        }
        for (const auto& [key, value] : entries) appendF32(out, value);
    }
};

}  // namespace

// bytes_ is a view of data_, so data_ has to stay declared before it in the class.
KatakanaGuesser::KatakanaGuesser(std::string data) : data_(std::move(data)), bytes_(data_.bytes()) { validate(); }

KatakanaGuesser::KatakanaGuesser(BinaryImage image) : data_(std::move(image)), bytes_(data_.bytes()) { validate(); }

KatakanaGuesser KatakanaGuesser::contentsOf(const std::filesystem::path& path) {
    return KatakanaGuesser(BinaryImage::read(path));
}

// Derives every section offset from the header counts, then checks the text entries and the chunk
// table. Directory slots are not checked here; lookup() does that on each read.
void KatakanaGuesser::validate() {
    const LoadError invalid(LoadErrorCode::invalidFormat, "invalid katakana guesser");
    const std::uint64_t size = data_.size();
    // The size test comes first because the header reads below need all 32 bytes.
    if (size < 32 || data_.range(0, 4) != magic) throw invalid;
    header_.magic = data_.u32(0);
    header_.graphones = data_.u32(4);
    header_.bigrams = data_.u32(8);
    header_.trigrams = data_.u32(12);
    header_.backoffs = data_.u32(16);
    header_.textBytes = data_.u32(20);
    header_.unigramBackoff = data_.f32(24);
    header_.reserved = data_.u32(28);

    // 64-bit arithmetic throughout: no header value can wrap an offset.
    const std::uint64_t n = header_.graphones;
    // Two float arrays, then pairs of text offset and length. With 10 graphones the backoffs start
    // at 72, the text entries at 112 and the chunk table at 192.
    unigrams_ = 32;
    backoffs_ = unigrams_ + 4 * n;
    texts_ = backoffs_ + 4 * n;
    chunks_ = texts_ + 8 * n;
    textBytes_ = chunks_ + chunkTableBytes;
    std::uint64_t next = textBytes_ + header_.textBytes;
    // Puts a table where the previous one ended and moves `next` behind it, so the order of the
    // three calls is the file order. With 10 graphones, 3 entries and 2-byte rests a table takes
    // 44 + 6 + 12 = 62 bytes.
    const auto place = [&](Table& table, std::uint64_t count, std::uint64_t restBytes) {
        table.count = count;
        table.restBytes = restBytes;
        table.directory = next;
        table.rests = table.directory + 4 * (n + 1);
        table.values = table.rests + restBytes * count;
        next = table.values + 4 * count;
    };
    place(bigramTable_, header_.bigrams, 2);
    place(trigramTable_, header_.trigrams, 4);
    place(backoffTable_, header_.backoffs, 2);
    const std::uint64_t end = align8(next);
    // The size must match exactly, so trailing bytes are refused too. This has to precede the
    // loops below, which read at offsets that follow from the header counts.
    if (end != size) throw invalid;

    // Every kana text inside the text area, every chunk's graphones inside the
    // graphone list and within 16-bit numbers.
    for (std::uint64_t g = 0; g < n; ++g) {
        std::uint64_t offset = data_.u32(texts_ + 8 * g);
        std::uint64_t length = data_.u32(texts_ + 8 * g + 4);
        if (offset + length > header_.textBytes) throw invalid;
    }
    for (std::uint64_t c = 0; c < chunkEntries; ++c) {
        std::uint64_t first = data_.u32(chunks_ + 8 * c);
        std::uint64_t count = data_.u32(chunks_ + 8 * c + 4);
        // guesses() narrows graphone numbers to 16 bits, so the last one may be 65535 at most. A
        // slot with count 0 is never followed, and its first index does not matter.
        if (count > 0 && (first + count > n || first + count > 65536)) throw invalid;
    }
}

// Needs one to three letters a-z to stay inside the chunk table: "ab" is 1 * 27 + 2 = 29, and
// "zzz" is 19682, the last slot.
std::uint32_t KatakanaGuesser::chunkIndex(std::string_view letters) {
    std::uint32_t index = 0;
    for (char c : letters) index = index * 27 + static_cast<std::uint32_t>(static_cast<unsigned char>(c) - 96);
    return index;
}

// Binary search for the first rest not below the wanted one, within a single bucket. A missing key
// gives 0, which probability() takes as nothing to add or, for a backoff, as an unknown context.
float KatakanaGuesser::lookup(const Table& table, std::uint16_t bucket, std::uint32_t rest) const {
    if (bucket >= header_.graphones) return 0;
    std::uint64_t lo = u32(bytes_, table.directory + 4 * std::uint64_t(bucket));
    const std::uint64_t end = u32(bytes_, table.directory + 4 * std::uint64_t(bucket) + 4);
    // A damaged directory reads as an empty bucket.
    if (lo > end || end > table.count) return 0;
    const auto restAt = [&](std::uint64_t i) -> std::uint32_t {
        if (table.restBytes == 4) return u32(bytes_, table.rests + 4 * i);
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + table.rests + 2 * i);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    };
    std::uint64_t hi = end;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (restAt(mid) < rest) lo = mid + 1;
        else hi = mid;
    }
    // When all rests in the bucket are smaller, lo equals end, and reading there would hit the
    // next bucket's key or run past the table.
    if (lo < end && restAt(lo) == rest) return f32(bytes_, table.values + 4 * lo);
    return 0;
}

// Depends only on the context and not on the next graphone, so guesses() looks it up once for each
// hypothesis and passes it on.
float KatakanaGuesser::secondOrderBackoff(std::uint16_t previous, std::uint16_t last) const {
    return lookup(backoffTable_, previous, last);
}

float KatakanaGuesser::probability(std::uint16_t previous, std::uint16_t last, std::uint16_t g, float b2) const {
    float p = f32(bytes_, unigrams_ + 4 * std::uint64_t(g)) + header_.unigramBackoff * 0.000002f;
    float b1 = f32(bytes_, backoffs_ + 4 * std::uint64_t(last));
    if (b1 > 0) p = b1 * p + lookup(bigramTable_, last, g);
    // The same packing as in encode(): the middle graphone in the high 16 bits, the new one in the
    // low 16.
    if (b2 > 0) p = b2 * p + lookup(trigramTable_, previous, std::uint32_t(last) << 16 | g);
    return std::log(p);
}

// The offset counts from the start of the text area; validate() has checked that the piece ends
// inside it.
std::string KatakanaGuesser::text(std::uint16_t g) const {
    std::uint32_t offset = u32(bytes_, texts_ + 8 * std::uint64_t(g));
    std::uint32_t length = u32(bytes_, texts_ + 8 * std::uint64_t(g) + 4);
    return platform::text::fromScalars(platform::text::scalars(bytes_.substr(textBytes_ + offset, length)));
}

std::vector<KatakanaGuesser::Guess> KatakanaGuesser::guesses(std::string_view word, int limit, int beam) const {
    if (word.empty() || word.size() > static_cast<std::size_t>(maximumLength) || limit <= 0) return {};
    // Any other byte would make chunkIndex() leave the chunk table.
    if (!std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return {};
    // Without a word-end graphone no path can be finished.
    if (header_.graphones <= wordEnd) return {};
    beam = std::max(beam, 1);

    const std::size_t n = word.size();
    // lists[e] holds the paths that cover exactly the first e letters.
    std::vector<std::vector<Hypothesis>> lists(n + 1);
    // Pairs of a graphone and the index of the entry before it. Entries are never removed, so
    // links stay good after a list is cut to the beam, and paths share their beginnings.
    std::vector<std::pair<std::uint16_t, std::int32_t>> trace;
    // Score 0 is the log of 1, and graphone 0, the word start, fills both context places.
    lists[0].push_back({0, 0, 0, -1});

    // Positions are handled in ascending order, so each list extended here is already complete and
    // cut.
    for (std::size_t e = 1; e <= n; ++e) {
        for (std::size_t j = 1; j <= std::min<std::size_t>(e, maximumChunk); ++j) {
            // For "taxi" with e = 4 and j = 2 the chunk is "xi", which extends the paths in
            // lists[2].
            std::uint64_t chunk = chunks_ + 8 * std::uint64_t(chunkIndex(word.substr(e - j, j)));
            std::uint32_t first = u32(bytes_, chunk);
            std::uint32_t count = u32(bytes_, chunk + 4);
            if (count == 0 || lists[e - j].empty()) continue;
            for (const Hypothesis& h : lists[e - j]) {
                float b2 = secondOrderBackoff(h.previous, h.last);
                for (std::uint32_t k = first; k < first + count; ++k) {
                    auto g = static_cast<std::uint16_t>(k);
                    trace.emplace_back(g, h.back);
                    // j is at least 1, so this grows a different list from the one being walked
                    // and `h` stays valid.
                    lists[e].push_back({h.score + probability(h.previous, h.last, g, b2), h.last, g,
                                        static_cast<std::int32_t>(trace.size() - 1)});
                }
            }
        }
        auto& list = lists[e];
        if (list.size() > static_cast<std::size_t>(beam)) {
            // The best `beam` in a stable order: `back` grows in build order.
            std::partial_sort(list.begin(), list.begin() + beam, list.end(), [](const Hypothesis& a, const Hypothesis& b) {
                const float x = rank(a.score), y = rank(b.score);
                return x != y ? x > y : a.back < b.back;
            });
            list.resize(static_cast<std::size_t>(beam));
        }
    }

    // Different cuts of the word can give the same kana; their probabilities are added up under
    // one key.
    std::unordered_map<std::string, float> scores;
    std::vector<std::uint16_t> path;
    for (const Hypothesis& h : lists[n]) {
        // A path is complete only once the word end has been scored after its last two graphones.
        float end = probability(h.previous, h.last, wordEnd, secondOrderBackoff(h.previous, h.last));
        path.clear();
        // The links run from the last graphone to the first, hence the reversed walk when the kana
        // is joined.
        for (std::int32_t i = h.back; i != -1; i = trace[static_cast<std::size_t>(i)].second)
            path.push_back(trace[static_cast<std::size_t>(i)].first);
        std::string kana;
        for (auto it = path.rbegin(); it != path.rend(); ++it) kana += text(*it);
        if (kana.empty()) continue;
        float total = h.score + end;
        auto [it, inserted] = scores.try_emplace(std::move(kana), total);
        if (!inserted) {
            float high = std::max(it->second, total);
            float low = std::min(it->second, total);
            // Adds two probabilities kept as logs without leaving log space, where long paths
            // could underflow: -1 and -2 give -1 + log(1 + e^-1), about -0.69.
            it->second = high + std::log(1.0f + std::exp(low - high));
        }
    }

    struct Ranked {
        std::string normalised;
        Guess guess;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(scores.size());
    for (auto& [kana, score] : scores) ranked.push_back({platform::text::nfc(kana), Guess{kana, score}});
    // The entries come from a hash map in no fixed order, so ties are settled down to the raw text
    // to give the same result every time.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        float sa = rank(a.guess.score), sb = rank(b.guess.score);
        if (sa != sb) return sa > sb;
        if (a.normalised != b.normalised) return a.normalised < b.normalised;
        return a.guess.text < b.guess.text;
    });
    std::vector<Guess> out;
    for (std::size_t i = 0; i < ranked.size() && i < static_cast<std::size_t>(limit); ++i)
        out.push_back(std::move(ranked[i].guess));
    return out;
}

// Writes the image validate() accepts. Throws std::invalid_argument for an n-gram whose first
// graphone is out of range or for letters the chunk table cannot number.
std::string KatakanaGuesser::encode(const Model& model) {
    const std::size_t n = model.graphones.size();
    SortedTable bigrams{2, {}}, trigrams{4, {}}, backoffs{2, {}};
    for (const auto& b : model.bigrams) bigrams.insert(n, b.last, b.graphone, b.value);
    for (const auto& t : model.trigrams) {
        // These two are packed into one number below, so they are checked while still apart;
        // insert() checks `previous`.
        if (t.last >= n || t.graphone >= n) throw std::invalid_argument("n-gram of a graphone the model lacks");
        trigrams.insert(n, t.previous, std::uint32_t(t.last) << 16 | t.graphone, t.value);
    }
    for (const auto& s : model.secondOrderBackoffs) backoffs.insert(n, s.previous, s.last, s.value);

    std::string textArea, textEntries;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chunks(chunkEntries, {0, 0});
    for (std::size_t g = 0; g < model.graphones.size(); ++g) {
        const auto& graphone = model.graphones[g];
        appendU32(textEntries, static_cast<std::uint32_t>(textArea.size()));
        appendU32(textEntries, static_cast<std::uint32_t>(graphone.kana.size()));
        textArea += graphone.kana;
        // The word start and end stand for no letters, so they get a text entry but no chunk slot.
        if (g < 2) continue;
        const auto& letters = graphone.letters;
        if (letters.empty() || letters.size() > static_cast<std::size_t>(maximumChunk) ||
            !std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            throw std::invalid_argument("graphone letters must be 1 to 3 letters a-z");
        // A slot keeps only a first index and a count, which is why graphones with the same
        // letters must be neighbours: 5, 6 and 7 become first 5, count 3.
        auto& chunk = chunks[chunkIndex(letters)];
        if (chunk.second == 0) chunk.first = static_cast<std::uint32_t>(g);
        ++chunk.second;
    }

    std::string out(magic);
    appendU32(out, static_cast<std::uint32_t>(model.graphones.size()));
    // The counts come from the sorted tables and not from the model, because repeated keys have
    // collapsed into one entry there.
    appendU32(out, static_cast<std::uint32_t>(bigrams.entries.size()));
    appendU32(out, static_cast<std::uint32_t>(trigrams.entries.size()));
    appendU32(out, static_cast<std::uint32_t>(backoffs.entries.size()));
    appendU32(out, static_cast<std::uint32_t>(textArea.size()));
    appendF32(out, model.unigramBackoff);
    appendU32(out, 0);
    for (const auto& g : model.graphones) appendF32(out, g.unigram);
    for (const auto& g : model.graphones) appendF32(out, g.backoff);
    out += textEntries;
    for (const auto& [first, count] : chunks) {
        appendU32(out, first);
        appendU32(out, count);
    }
    out += textArea;
    bigrams.write(out, n);
    trigrams.write(out, n);
    backoffs.write(out, n);
    // validate() compares the file size with the rounded-up end, so the padding is part of the
    // format.
    out.resize(align8(out.size()), '\0');
    return out;
}

}  // namespace ravo
