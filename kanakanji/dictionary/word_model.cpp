/*
 * Packs a trigram word model from ARPA text into one byte string and answers log10 probability
 * queries on such bytes, mapped from a file or held in memory. A marisa trie gives each word its
 * id; an id leads to a range of bigram records, and a bigram's index leads through a bit and a
 * rank to its range of trigrams. The writer and the reader both take section offsets from Layout,
 * so the order in which build appends sections must match it. Both ways of loading pass through
 * check before a model exists. Dictionary entries are turned into ids by choosing, with the
 * model's own scores, among the whole word and its splits into stem and kana.
 */
#include "kanakanji/dictionary/word_model.h"

#include <marisa.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <sstream>
#include <limits>
#include <unordered_map>

#include "kanakanji/composing/character_utils.h"
#include "kanakanji/dictionary/arpa.h"
#include "platform/files.h"
#include "platform/fnv_hash.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

constexpr char magic[8] = {'R', 'V', 'W', 'O', 'R', 'D', 'L', '2'};
constexpr std::size_t versionByte = 7;  // magic[7]: the layout's version
// Comparing two packed keys compares the first words, then the second, then the third, which is
// the order the record sections are written in.
constexpr int idBits = 21;  // ids of three words pack into one 64-bit key
constexpr std::uint64_t idLimit = std::uint64_t{1} << idBits;
constexpr std::size_t codes = 256;
// Left at -99, such an entry would drag down the mean of the codebook level it shares with other
// values.
constexpr float lowestLog10 = -20.0f;  // <s> is -99: never predicted
// A bigram: the follower's id in 3 bytes, its probability and back-off codes.
constexpr std::uint64_t bigramSize = 5;
// A trigram: the last word's id in 3 bytes, its probability code.
constexpr std::uint64_t trigramSize = 4;
// Where a word's bigrams or a pair's trigrams start: 3 bytes.
constexpr std::uint64_t startSize = 3;
// Start offsets run up to and including the record count, so a count must itself fit in 3 bytes:
// at most 16777215.
constexpr std::uint64_t countLimit = std::uint64_t{1} << 24;

// Copied byte for byte into and out of the data, so field order, field sizes and the machine's
// byte order are part of the format. A change here needs a new version byte in magic.
struct Header {
    char magic[8];
    std::uint64_t checksum;  // FNV-1a of the rest of the header and of the trie
    std::uint32_t words, bigrams, trigrams, trieBytes;
    std::uint32_t heads;  // bigrams that head trigrams
    std::uint32_t reserved;
    float probability[codes];
    float backoff[codes];
};
// The fields before the two tables take 40 bytes and the tables 2048, so the first section starts
// at 2088, a multiple of 8.
static_assert(sizeof(Header) % 8 == 0);

// Rounds up to a multiple of 8: 0 stays 0, 1 gives 8, 8 stays 8 and 9 gives 16.
constexpr std::uint64_t padded(std::uint64_t n) { return (n + 7) / 8 * 8; }
constexpr std::uint64_t blocksOf(std::uint64_t bigrams) { return (bigrams + 63) / 64; }

// The bigrams of each first word are one range of records sorted by the
// follower's id, found by the word's start offset; the trigrams of each pair
// likewise, found through a bit per bigram (set where the pair heads trigrams),
// ranked by a count every 64 bigrams. A lookup reads a few records near each
// other, not a binary search over every n-gram.
struct Layout {
    // Byte offsets from the start of the data, in the order the sections lie. Each is a multiple
    // of 8 because the header and the sections before the trie are padded; the trie is not, so end
    // is the exact size of the data.
    std::uint64_t unigrams, bigramStarts, bigrams, headBits, headRanks, trigramStarts, trigrams, trie, end;
    // The products are taken in 64 bits, so even damaged 32-bit counts cannot wrap round to a
    // small, plausible size.
    explicit Layout(const Header& h) {
        unigrams = sizeof(Header);
        bigramStarts = unigrams + padded(2ull * h.words);
        // One start more than there are words: the range of word v lies between starts v and v +
        // 1, so the last word needs a closing one.
        bigrams = bigramStarts + padded(startSize * (std::uint64_t{h.words} + 1));
        headBits = bigrams + padded(bigramSize * h.bigrams);
        headRanks = headBits + 8ull * blocksOf(h.bigrams);
        trigramStarts = headRanks + padded(4ull * blocksOf(h.bigrams));
        trigrams = trigramStarts + padded(startSize * (std::uint64_t{h.heads} + 1));
        trie = trigrams + padded(trigramSize * h.trigrams);
        end = trie + h.trieBytes;
    }
};

// The checksum guards the header and the trie, which libmarisa does not check;
// the n-gram sections are only paged in by lookups that stay within bounds.
std::uint64_t checksumOf(std::string_view bytes, const Layout& layout) {
    platform::FNVHash hash;
    // Skips magic and the checksum itself, which cannot cover its own value; hashing starts at
    // byte 16.
    const std::size_t from = offsetof(Header, checksum) + sizeof(std::uint64_t);
    hash.add(bytes.substr(from, sizeof(Header) - from));
    hash.add(bytes.substr(layout.trie, layout.end - layout.trie));
    return hash.value;
}

// Both ids must be below idLimit, or the bits of b would run into those of a.
std::uint64_t pack(std::uint64_t a, std::uint64_t b) { return (a << idBits) | b; }

// Low byte first, the order append24 writes in build. Records are 5 or 4 bytes long, so p may have
// any alignment.
std::uint32_t read24(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
}
// Read in the machine's own byte order, as append writes it; memcpy puts no demand on the
// alignment of p.
std::uint32_t read32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
std::uint64_t read64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The first index in [from, to) of records of `size` bytes led by a 3-byte id
// whose id is not below `id`.
std::uint32_t lowerBound(const std::uint8_t* records, std::uint64_t size, std::uint32_t from, std::uint32_t to,
                         std::uint32_t id) {
    // The answer stays within [from, to] while the range halves. mid is below to, so no record
    // outside the range is read, and an empty range reads none. When each id is smaller, the
    // result is the original to.
    while (from < to) {
        const std::uint32_t mid = from + (to - from) / 2;
        if (read24(records + size * mid) < id) from = mid + 1;
        else to = mid;
    }
    return from;
}

// The index of the record of `id` in [from, to), or -1.
std::int64_t find(const std::uint8_t* records, std::uint64_t size, std::uint32_t from, std::uint32_t to,
                  std::uint32_t id) {
    const std::uint32_t at = lowerBound(records, size, from, to, id);
    // The bound is tested first: lowerBound may return to, which can lie past the last record.
    return at < to && read24(records + size * at) == id ? static_cast<std::int64_t>(at) : -1;
}

// Up to 256 levels, each the mean of an equal share of the sorted values.
std::vector<float> codebook(std::vector<float> values) {
    std::vector<float> book;
    // The header copy and encode expect a full table, even where there is nothing to average.
    if (values.empty()) return std::vector<float>(codes, 0.0f);
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < codes; ++i) {
        // With 1000 values level 0 averages indices 0 to 2 and level 1 indices 3 to 6. With fewer
        // values than levels, a share would often be empty; the lower limit of from + 1 gives it
        // one value, and the repeats this causes are removed below.
        const std::size_t from = i * n / codes, to = std::max((i + 1) * n / codes, from + 1);
        if (from >= n) break;
        double sum = 0;
        for (std::size_t j = from; j < std::min(to, n); ++j) sum += values[j];
        book.push_back(static_cast<float>(sum / static_cast<double>(std::min(to, n) - from)));
    }
    std::sort(book.begin(), book.end());
    book.erase(std::unique(book.begin(), book.end()), book.end());
    // Filling up with the highest level keeps the table sorted, as the binary search in encode
    // needs. The filler codes decode to that same level.
    book.resize(codes, book.back());
    return book;
}

std::uint8_t encode(const std::vector<float>& book, float value) {
    const auto it = std::lower_bound(book.begin(), book.end(), value);
    if (it == book.begin()) return 0;
    if (it == book.end()) return static_cast<std::uint8_t>(book.size() - 1);
    const auto i = static_cast<std::size_t>(it - book.begin());
    return static_cast<std::uint8_t>(value - book[i - 1] <= book[i] - value ? i - 1 : i);
}

using arpa::Gram;

// The n-grams of an ARPA section, probabilities raised to lowestLog10.
std::vector<Gram> readSection(std::string_view text, int n) {
    auto grams = arpa::readSection(text, n);
    for (auto& g : grams) g.probability = std::max(g.probability, lowestLog10);
    return grams;
}

// Writes the object's raw bytes, so it suits only plain values without pointers.
template <typename T>
void append(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Padding counts from the start of out, so out must begin with the header for the sections to land
// where Layout puts them.
void pad(std::string& out) { out.resize(padded(out.size()), '\0'); }

// Takes in the small kana and the iteration marks but not the long vowel mark, which Unicode
// places among the katakana.
bool isHiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }

}  // namespace

// The storage behind a model: data points into either file or owned, and the trie is mapped onto
// those same bytes, so the buffers must stay in place as long as the Body lives.
struct WordModel::Body {
    platform::MappedFile file;
    std::vector<std::uint64_t> owned;  // bytes of fromBytes, kept aligned
    const std::uint8_t* data = nullptr;
    Header header{};
    // Holds meaningless offsets until check has read the header and replaced it.
    Layout layout{Header{}};
    marisa::Trie trie;
    std::int32_t start = unknown, end = unknown;

    float probability(std::uint8_t code) const { return header.probability[code]; }
    float backoff(std::uint8_t code) const { return header.backoff[code]; }
    // Two bytes per word, probability code then back-off code. There is no bound test here: w must
    // be an id from the trie, at least 0 and below header.words.
    std::uint8_t unigramProbability(std::int32_t w) const { return data[layout.unigrams + 2ull * static_cast<std::uint32_t>(w)]; }
    std::uint8_t unigramBackoff(std::int32_t w) const { return data[layout.unigrams + 2ull * static_cast<std::uint32_t>(w) + 1]; }
    const std::uint8_t* bigrams() const { return data + layout.bigrams; }
    const std::uint8_t* trigrams() const { return data + layout.trigrams; }
    std::uint8_t bigramProbability(std::uint64_t i) const { return bigrams()[bigramSize * i + 3]; }
    std::uint8_t bigramBackoff(std::uint64_t i) const { return bigrams()[bigramSize * i + 4]; }
    std::uint8_t trigramProbability(std::uint64_t i) const { return trigrams()[trigramSize * i + 3]; }

    // The bigram records of v; empty where the offsets are damaged.
    WordModel::Followers followers(std::uint32_t v) const {
        if (v >= header.words) return {};
        const std::uint8_t* starts = data + layout.bigramStarts + startSize * v;
        const std::uint32_t from = read24(starts), to = read24(starts + startSize);
        // The starts lie outside the checksum, so they are tested at each use. An empty range
        // makes find answer -1 without reading a record, and the lookup then backs off as if
        // nothing had been counted.
        if (from > to || to > header.bigrams) return {};
        return {from, to};
    }
    // The index returned counts from the start of the whole bigram section, not from v's range, so
    // it can be handed on to trigramsOf.
    std::int64_t bigram(std::uint32_t v, std::uint32_t w) const {
        const auto range = followers(v);
        return find(bigrams(), bigramSize, range.from, range.to, w);
    }
    // The trigram records headed by bigram i; empty where the offsets are damaged.
    WordModel::Context trigramsOf(std::uint64_t i) const {
        const std::uint64_t bits = read64(data + layout.headBits + 8 * (i / 64));
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if ((bits & bit) == 0) return {};
        // The rank is the number of heading bigrams before i. For i = 70 it is the stored count
        // for block 1, which covers bigrams 0 to 63, plus the set bits among bits 0 to 5 of that
        // block.
        const std::uint64_t rank =
            std::uint64_t{read32(data + layout.headRanks + 4 * (i / 64))} + static_cast<std::uint64_t>(std::popcount(bits & (bit - 1)));
        if (rank >= header.heads) return {};
        const std::uint8_t* starts = data + layout.trigramStarts + startSize * rank;
        const std::uint32_t from = read24(starts), to = read24(starts + startSize);
        if (from > to || to > header.trigrams) return {};
        // The back-off stays 0 here; context fills it in from the bigram's record.
        return {from, to, 0};
    }
};

// Leaves the ids of the sentence marks unset: they need a working id(), so whoever constructs a
// model sets them next.
WordModel::WordModel(std::unique_ptr<Body> body) : body_(std::move(body)) {}
// Defined here because destroying the unique_ptr needs the complete Body.
WordModel::~WordModel() = default;

namespace {

// The order of the tests matters, as each relies on those before it: the size before the header is
// copied, the counts before the offsets, the exact size before the checksum reads the trie, and
// the checksum before marisa gets the bytes. data must already be set.
void check(WordModel::Body& body, std::size_t size) {
    if (size < sizeof(Header)) throw WordModelError("word model: too short");
    std::memcpy(&body.header, body.data, sizeof(Header));
    const Header& h = body.header;
    if (std::memcmp(h.magic, magic, versionByte) != 0) throw WordModelError("word model: not a word model");
    // A differing last byte means a word model of another layout, which gets its own message
    // asking for a rebuild.
    if (h.magic[versionByte] != magic[versionByte])
        throw WordModelError("word model: written in another layout (version " + std::string(1, h.magic[versionByte]) +
                             ", this program reads " + magic[versionByte] + "): rebuild it");
    if (h.words >= idLimit) throw WordModelError("word model: too many words");
    if (h.bigrams >= countLimit || h.trigrams >= countLimit) throw WordModelError("word model: too many n-grams");
    if (h.heads > h.bigrams) throw WordModelError("word model: damaged (counts)");
    body.layout = Layout(h);
    // An exact match rejects both cut-off and trailing data, and proves that each section lies
    // inside the bytes.
    if (body.layout.end != size) throw WordModelError("word model: wrong size");
    if (checksumOf({reinterpret_cast<const char*>(body.data), size}, body.layout) != h.checksum)
        throw WordModelError("word model: damaged (checksum)");
    // A level that is not finite would spoil the sums it enters, and appendWords reads a
    // non-finite score as no cut found.
    for (std::size_t i = 0; i < codes; ++i)
        if (!std::isfinite(h.probability[i]) || !std::isfinite(h.backoff[i]))
            throw WordModelError("word model: damaged (levels)");
    try {
        // The trie is used in place, not copied, so its section has to be aligned and the bytes
        // must outlive it.
        body.trie.map(body.data + body.layout.trie, h.trieBytes);
    } catch (const marisa::Exception& error) {
        throw WordModelError(std::string("word model: damaged trie: ") + error.what());
    }
    // Ids index the unigram records and the bigram starts; a trie with more keys than h.words
    // would lead past them.
    if (body.trie.num_keys() != h.words) throw WordModelError("word model: the trie's words do not match");
}

}  // namespace

std::shared_ptr<const WordModel> WordModel::open(const std::filesystem::path& path) {
    auto body = std::make_unique<Body>();
    try {
        body->file = platform::MappedFile::open(path, platform::MappedFile::Access::random);
    } catch (const std::exception& error) {
        // A failure to map the file leaves as WordModelError, the type check throws too.
        throw WordModelError(std::string("word model: ") + error.what());
    }
    body->data = body->file.data();
    check(*body, body->file.size());
    // The checksum read the trie's pages; keep resident only those the lookups touch.
    if (body->file.isMapped())
        ::madvise(const_cast<std::uint8_t*>(body->file.data()), body->file.size(), MADV_DONTNEED);
    std::shared_ptr<WordModel> model(new WordModel(std::move(body)));
    // A vocabulary without the sentence marks is accepted; their ids are then unknown, which score
    // allows for.
    model->body_->start = model->id("<s>");
    model->body_->end = model->id("</s>");
    return model;
}

std::shared_ptr<const WordModel> WordModel::fromBytes(std::string bytes) {
    auto body = std::make_unique<Body>();
    // Whole 64-bit words give the alignment the trie needs: 13 bytes take two words. check still
    // gets the true byte count, since the padded size would fail its exact comparison.
    body->owned.resize((bytes.size() + 7) / 8);
    if (!bytes.empty()) std::memcpy(body->owned.data(), bytes.data(), bytes.size());
    body->data = reinterpret_cast<const std::uint8_t*>(body->owned.data());
    check(*body, bytes.size());
    std::shared_ptr<WordModel> model(new WordModel(std::move(body)));
    model->body_->start = model->id("<s>");
    model->body_->end = model->id("</s>");
    return model;
}

// Works in a fixed order: ids first, then packed and sorted n-grams, pruning, the missing head
// pairs, the codebooks, and last the sections. prune is a distance in log10; at 0 or below nothing
// is dropped.
std::string WordModel::build(std::string_view arpa, float prune) {
    const auto unigrams = readSection(arpa, 1);
    if (unigrams.empty()) throw WordModelError("ARPA model: no 1-grams");
    marisa::Keyset keyset;
    for (const auto& g : unigrams) keyset.push_back(g.words[0].data(), g.words[0].size());
    marisa::Trie trie;
    // Ids exist only once the trie is built and do not follow the order of the ARPA text, so each
    // word is looked up again below.
    trie.build(keyset);
    if (trie.num_keys() >= idLimit) throw WordModelError("ARPA model: too many words");
    marisa::Agent agent;
    // The keys are views, so the words in unigrams have to stay alive as long as this map.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    for (const auto& g : unigrams) {
        agent.set_query(g.words[0].data(), g.words[0].size());
        if (trie.lookup(agent)) ids.emplace(g.words[0], static_cast<std::uint32_t>(agent.key().id()));
    }
    const auto idOf = [&](std::string_view w) -> std::int64_t {
        const auto it = ids.find(w);
        return it == ids.end() ? std::int64_t{-1} : std::int64_t{it->second};
    };

    std::vector<float> probabilities, backoffs;
    std::vector<float> uniP(trie.num_keys(), lowestLog10), uniB(trie.num_keys(), 0.0f);
    for (const auto& g : unigrams) {
        const auto id = static_cast<std::size_t>(idOf(g.words[0]));
        // A word listed twice has one id, and its last entry wins.
        uniP[id] = g.probability;
        uniB[id] = g.backoff;
    }
    // Unigrams, bigrams and trigrams share one probability table, so the values of all three
    // orders are gathered before codebook runs.
    probabilities.insert(probabilities.end(), uniP.begin(), uniP.end());
    backoffs.insert(backoffs.end(), uniB.begin(), uniB.end());

    struct Packed {
        std::uint64_t key;
        float probability, backoff;
    };
    const auto packAll = [&](const std::vector<Gram>& grams) {
        std::vector<Packed> out;
        out.reserve(grams.size());
        for (const auto& g : grams) {
            std::uint64_t key = 0;
            bool known = true;
            for (const auto w : g.words) {
                const auto id = idOf(w);
                if (id < 0) known = false;
                // An unknown word adds 0 only to keep the shifts going; the known flag then drops
                // the whole n-gram, as it has no id to be stored under.
                key = (key << idBits) | static_cast<std::uint64_t>(std::max<std::int64_t>(id, 0));
            }
            if (known) out.push_back({key, g.probability, g.backoff});
        }
        // Later steps search and merge these lists by key, so they must be sorted. Sorting also
        // brings equal keys together, and one of each is kept.
        std::sort(out.begin(), out.end(), [](const Packed& a, const Packed& b) { return a.key < b.key; });
        out.erase(std::unique(out.begin(), out.end(), [](const Packed& a, const Packed& b) { return a.key == b.key; }),
                  out.end());
        return out;
    };
    auto bigrams = packAll(readSection(arpa, 2));
    auto trigrams = packAll(readSection(arpa, 3));
    // Trigrams go first: their estimates read the bigrams, and the trigrams that survive decide
    // which bigrams have to stay.
    if (prune > 0) {
        const auto bigramAt = [&](std::uint64_t key) -> const Packed* {
            const auto it = std::lower_bound(bigrams.begin(), bigrams.end(), key,
                                             [](const Packed& p, std::uint64_t k) { return p.key < k; });
            return it != bigrams.end() && it->key == key ? &*it : nullptr;
        };
        const std::uint64_t mask = idLimit - 1;
        // What a bigram's back-off gives: v's back-off and w's unigram.
        const auto backedOff = [&](std::uint64_t v, std::uint64_t w) { return uniB[v] + uniP[w]; };
        // The first two words of each trigram that is kept.
        std::vector<std::uint64_t> histories;
        std::erase_if(trigrams, [&](const Packed& t) {
            const std::uint64_t u = t.key >> (2 * idBits), v = (t.key >> idBits) & mask, w = t.key & mask;
            const Packed* uv = bigramAt(pack(u, v));
            const Packed* vw = bigramAt(pack(v, w));
            // What logProbability would give without this trigram. With a back-off of -0.3 for the
            // pair and -1.2 for the bigram of v and w the estimate is -1.5, so a trigram of -1.45
            // is dropped when prune is 0.1.
            const float estimate = (uv ? uv->backoff : 0.0f) + (vw ? vw->probability : backedOff(v, w));
            if (std::abs(t.probability - estimate) < prune) return true;
            histories.push_back(pack(u, v));
            return false;
        });
        std::sort(histories.begin(), histories.end());
        std::erase_if(bigrams, [&](const Packed& b) {
            // A bigram that heads a kept trigram stays however close its estimate, because the
            // trigram is reached through it.
            if (std::binary_search(histories.begin(), histories.end(), b.key)) return false;
            const std::uint64_t v = b.key >> idBits, w = b.key & mask;
            return std::abs(b.probability - backedOff(v, w)) < prune;
        });
    }
    {
        // Trigrams are found through the bigram of their first two words: a
        // pair the text never counted gets one, priced as backing off prices it.
        const std::uint64_t mask = idLimit - 1;
        // Trigrams are sorted, so those with the same head are neighbours and comparing with the
        // last entry is enough to add each pair once.
        std::vector<Packed> missing;
        for (const auto& t : trigrams) {
            const std::uint64_t head = t.key >> idBits;
            if (!missing.empty() && missing.back().key == head) continue;
            const auto it = std::lower_bound(bigrams.begin(), bigrams.end(), head,
                                             [](const Packed& p, std::uint64_t k) { return p.key < k; });
            // With a back-off of -0.4 for the first word and a unigram of -2.1 for the second, the
            // new pair gets -2.5. Its own back-off of 0 is a factor of 1, so trigrams that back
            // off through it score as they did without it.
            if (it == bigrams.end() || it->key != head)
                missing.push_back({head, std::max(uniB[head >> idBits] + uniP[head & mask], lowestLog10), 0.0f});
        }
        // Added only after the loop, whose binary search needs the list sorted throughout.
        bigrams.insert(bigrams.end(), missing.begin(), missing.end());
        std::sort(bigrams.begin(), bigrams.end(), [](const Packed& a, const Packed& b) { return a.key < b.key; });
    }
    // Taken after pruning and filling in, so the levels are fitted only to values that will be
    // stored.
    for (const auto& b : bigrams) {
        probabilities.push_back(b.probability);
        backoffs.push_back(b.backoff);
    }
    for (const auto& t : trigrams) probabilities.push_back(t.probability);
    const auto probabilityBook = codebook(std::move(probabilities));
    const auto backoffBook = codebook(std::move(backoffs));

    std::stringstream trieBytes;
    trieBytes << trie;
    const std::string trieText = trieBytes.str();

    Header h{};
    std::memcpy(h.magic, magic, sizeof magic);
    h.words = static_cast<std::uint32_t>(trie.num_keys());
    // Tested before the counts are narrowed to 32 bits and before any record or start is written
    // in 3 bytes.
    if (bigrams.size() >= countLimit || trigrams.size() >= countLimit) throw WordModelError("ARPA model: too many n-grams");
    h.bigrams = static_cast<std::uint32_t>(bigrams.size());
    h.trigrams = static_cast<std::uint32_t>(trigrams.size());
    h.trieBytes = static_cast<std::uint32_t>(trieText.size());
    std::copy(probabilityBook.begin(), probabilityBook.end(), h.probability);
    std::copy(backoffBook.begin(), backoffBook.end(), h.backoff);
    std::string out;
    // Holds the header's place for now: heads and checksum are still zero and are written over
    // once known.
    append(out, h);
    for (std::size_t i = 0; i < uniP.size(); ++i) {
        out.push_back(static_cast<char>(encode(probabilityBook, uniP[i])));
        out.push_back(static_cast<char>(encode(backoffBook, uniB[i])));
    }
    pad(out);
    const std::uint64_t mask = idLimit - 1;
    // Keeps the low 24 bits only; the limits on words and n-grams ensure that nothing is cut off.
    const auto append24 = [&out](std::uint64_t id) {
        for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>(id >> (8 * i)));
    };
    // Each word's first bigram.
    std::size_t at = 0;
    // Runs one past the last word to write the closing start. Bigrams with first words 0, 0 and 2
    // in a vocabulary of three give the starts 0, 2, 2, 3, so word 1 has an empty range.
    for (std::uint64_t v = 0; v <= h.words; ++v) {
        while (at < bigrams.size() && (bigrams[at].key >> idBits) < v) ++at;
        append24(at);
    }
    pad(out);
    for (const auto& b : bigrams) {
        append24(b.key & mask);
        out.push_back(static_cast<char>(encode(probabilityBook, b.probability)));
        out.push_back(static_cast<char>(encode(backoffBook, b.backoff)));
    }
    pad(out);
    // Which bigrams head trigrams, and where each one's trigrams start.
    std::vector<std::uint64_t> headBits(blocksOf(bigrams.size()), 0);
    // One start per heading bigram, in bigram order, so a position in this list is the rank that
    // trigramsOf computes.
    std::vector<std::uint32_t> trigramStarts;
    // Walks both sorted lists together, and t never moves back. It relies on each trigram's head
    // being among the bigrams: a trigram without one would fall into the range of the head before
    // it.
    for (std::size_t i = 0, t = 0; i < bigrams.size(); ++i) {
        while (t < trigrams.size() && (trigrams[t].key >> idBits) < bigrams[i].key) ++t;
        if (t < trigrams.size() && (trigrams[t].key >> idBits) == bigrams[i].key) {
            headBits[i / 64] |= std::uint64_t{1} << (i % 64);
            trigramStarts.push_back(static_cast<std::uint32_t>(t));
        }
    }
    trigramStarts.push_back(static_cast<std::uint32_t>(trigrams.size()));
    h.heads = static_cast<std::uint32_t>(trigramStarts.size() - 1);
    // The header is already in out, so the count is patched in place. This has to come before the
    // checksum, which covers it.
    std::memcpy(out.data() + offsetof(Header, heads), &h.heads, sizeof h.heads);
    std::uint32_t rank = 0;
    for (const auto bits : headBits) append(out, bits);
    for (const auto bits : headBits) {
        // Written before this block's own bits are added: blocks with 5, 3 and 7 set bits store 0,
        // 5 and 8.
        append(out, rank);
        rank += static_cast<std::uint32_t>(std::popcount(bits));
    }
    pad(out);
    for (const auto start : trigramStarts) append24(start);
    pad(out);
    for (const auto& t : trigrams) {
        // Only the last word is stored; the range a trigram lies in already implies the first two.
        append24(t.key & mask);
        out.push_back(static_cast<char>(encode(probabilityBook, t.probability)));
    }
    pad(out);
    out += trieText;
    // Comes last because it covers the finished header and the trie. h must match the copy in out,
    // as the offsets are computed from it.
    const std::uint64_t sum = checksumOf(out, Layout(h));
    std::memcpy(out.data() + offsetof(Header, checksum), &sum, sizeof sum);
    return out;
}

std::size_t WordModel::wordCount() const { return body_->header.words; }
std::size_t WordModel::bigramCount() const { return body_->header.bigrams; }
std::size_t WordModel::trigramCount() const { return body_->header.trigrams; }

std::int32_t WordModel::id(std::string_view word) const {
    // A new agent per call keeps the search state out of the model, so this const method changes
    // nothing shared.
    marisa::Agent agent;
    agent.set_query(word.data(), word.size());
    if (!body_->trie.lookup(agent)) return unknown;
    return static_cast<std::int32_t>(agent.key().id());
}

// The log10 probability of w after u and v, taken from the longest n-gram stored. If the trigram
// is missing, a pair back-off of -0.2 and a bigram of -1.5 give -1.7; if the bigram is missing
// too, v's back-off of -0.4 and a unigram of -3.0 give -3.6. A negative u or v shortens the
// context, and a negative w gets a fixed score whatever the context.
float WordModel::logProbability(std::int32_t u, std::int32_t v, std::int32_t w) const {
    const Body& b = *body_;
    if (w < 0) return unknownLog10;
    const auto W = static_cast<std::uint32_t>(w);
    float backoff = 0;
    if (u >= 0 && v >= 0) {
        // A pair that is not stored adds no back-off, which amounts to a factor of 1.
        if (const auto uv = b.bigram(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v)); uv >= 0) {
            const auto range = b.trigramsOf(static_cast<std::uint64_t>(uv));
            if (const auto i = find(b.trigrams(), trigramSize, range.from, range.to, W); i >= 0)
                return b.probability(b.trigramProbability(static_cast<std::uint64_t>(i)));
            backoff += b.backoff(b.bigramBackoff(static_cast<std::uint64_t>(uv)));
        }
    }
    if (v >= 0) {
        if (const auto i = b.bigram(static_cast<std::uint32_t>(v), W); i >= 0)
            return backoff + b.probability(b.bigramProbability(static_cast<std::uint64_t>(i)));
        backoff += b.backoff(b.unigramBackoff(v));
    }
    return backoff + b.probability(b.unigramProbability(w));
}

std::vector<std::int32_t> WordModel::words(const std::vector<DicdataElement>& data) const {
    std::vector<std::int32_t> out;
    // Each element adds at least one id, though it may be unknown, so no word drops out of the
    // score.
    for (const auto& element : data) appendWords(element, out);
    return out;
}

void WordModel::appendWords(const DicdataElement& element, std::vector<std::int32_t>& out) const {
    const std::string reading = toHiragana(element.ruby);
    // The vocabulary's keys are the hiragana reading, a slash and the spelling, such as わかる/分かる.
    const auto whole = id(reading + "/" + element.word);
    const auto text = platform::text::scalars(element.word);
    const std::size_t n = text.size();
    std::size_t kanjiEnd = n;  // before the trailing hiragana
    while (kanjiEnd > 0 && isHiragana(text[kanjiEnd - 1])) --kanjiEnd;
    // Stops at kanjiEnd, so a word all in kana has a lead of 0. For お願い the lead is 1 and kanjiEnd
    // is 2.
    std::size_t lead = 0;  // the leading hiragana (お of お願い)
    while (lead < kanjiEnd && isHiragana(text[lead])) ++lead;
    // Works on scalars, so no cut can fall inside a multi-byte character.
    auto join = [&](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t i = from; i < to; ++i) s += platform::text::fromScalar(text[i]);
        return s;
    };
    // Kana pieces of the spelling the model counts, each looked up once.
    std::vector<std::int32_t> pieceIDs(n * (n + 1), -2);
    auto piece = [&](std::size_t from, std::size_t to) {
        // Rows are n + 1 wide because to can equal n. The value -2 marks a piece not yet looked
        // up, apart from unknown, which is a result worth keeping.
        auto& found = pieceIDs[from * (n + 1) + to];
        if (found == -2) {
            const auto p = join(from, to);
            found = id(p + "/" + p);
        }
        return found;
    };
    // The model counts kana in short pieces (行きます as 行 き ま す): the
    // likeliest cut of text[from, to) after the word `before`, scored from `start`.
    constexpr std::size_t longest = 4;
    // A score still at minus infinity means that no row of known pieces covers the text.
    struct Cut {
        float score = -std::numeric_limits<float>::infinity();
        std::vector<std::int32_t> pieces;
    };
    auto cut = [&](std::size_t from, std::size_t to, std::int32_t before, float start) {
        const std::size_t m = to - from;
        // best[i] is the score of the best cut of the first i characters, last[i] the word it ends
        // in and back[i] where that word begins. Keeping one cut per position works because
        // scoring here looks back a single word.
        std::vector<float> best(m + 1, -std::numeric_limits<float>::infinity());
        std::vector<std::int32_t> last(m + 1, unknown);
        std::vector<std::size_t> back(m + 1, 0);
        best[0] = start;
        last[0] = before;
        for (std::size_t i = 0; i < m; ++i) {
            if (!std::isfinite(best[i])) continue;
            for (std::size_t j = i; j < m && j - i < longest; ++j) {
                const auto w = piece(from + i, from + j + 1);
                if (w == unknown) continue;
                const float score = best[i] + logProbability(unknown, last[i], w);
                // Smaller i are tried first, so on a tie the longer last piece stays.
                if (score > best[j + 1]) {
                    best[j + 1] = score;
                    last[j + 1] = w;
                    back[j + 1] = i;
                }
            }
        }
        Cut result;
        if (!std::isfinite(best[m])) return result;
        result.score = best[m];
        // Follows the cut from its end to its start, hence the reversal. Empty text gives no
        // pieces and the score start.
        for (std::size_t i = m; i > 0; i = back[i]) result.pieces.push_back(last[i]);
        std::reverse(result.pieces.begin(), result.pieces.end());
        return result;
    };
    if (kanjiEnd == 0) {  // kana only: the whole word or its pieces
        const auto pieces = cut(0, n, unknown, 0);
        // The whole word wins a tie. Where neither it nor any cut is known, a single unknown is
        // added.
        if (whole != unknown && !(pieces.score > unigram(whole))) out.push_back(whole);
        else if (!pieces.pieces.empty()) out.insert(out.end(), pieces.pieces.begin(), pieces.pieces.end());
        else out.push_back(unknown);
        return;
    }
    // Else a stem with its kana around it: the model writes 分かる as 分か る
    // and お願い as お 願い, so the stem may take some of the trailing kana, and
    // the leading kana may stand apart. The likeliest reading of the word wins.
    float best = whole == unknown ? -std::numeric_limits<float>::infinity() : unigram(whole);
    std::vector<std::int32_t> chosen;
    // A split must score strictly higher than the whole word to replace it.
    if (whole != unknown) chosen = {whole};
    std::int32_t stemOnly = unknown;  // the likeliest stem where no cut covers its ending
    float stemOnlyScore = -std::numeric_limits<float>::infinity();
    const auto readingText = platform::text::scalars(reading);
    // The first round leaves any leading kana in the stem, the second splits it off.
    for (const std::size_t front : {std::size_t{0}, lead}) {
        Cut before;
        if (front > 0) {
            // The leading kana is its reading's start.
            if (readingText.size() <= front || !std::equal(text.begin(), text.begin() + front, readingText.begin()))
                continue;
            before = cut(0, front, unknown, 0);
            if (before.pieces.empty()) continue;
        } else {
            // Replaces the default of minus infinity, which would sink each stem that has nothing
            // in front.
            before.score = 0;
        }
        // Moves kana from the ending into the stem one at a time: 分かる read わかる tries わ/分 followed
        // by かる, then わか/分か followed by る.
        for (std::size_t end = kanjiEnd; end <= n; ++end) {
            if (front == 0 && end == n) break;  // the whole word
            const std::size_t endingLength = n - end;
            // The ending must read as it is spelled. The size test comes first: it leaves the stem
            // at least one character of reading and keeps the comparison inside readingText.
            if (readingText.size() <= front + endingLength ||
                !std::equal(text.begin() + end, text.end(), readingText.end() - endingLength))
                continue;
            std::string stemReading;
            for (std::size_t i = front; i < readingText.size() - endingLength; ++i)
                stemReading += platform::text::fromScalar(readingText[i]);
            const auto stem = id(stemReading + "/" + join(front, end));
            if (stem == unknown) continue;
            const std::int32_t previous = before.pieces.empty() ? unknown : before.pieces.back();
            // Starts from the score of the leading pieces and is handed to cut as its start, so
            // after.score is the total for the whole split.
            const float stemScore = before.score + logProbability(unknown, previous, stem);
            const auto after = endingLength == 0 ? Cut{stemScore, {}} : cut(end, n, stem, stemScore);
            if (!std::isfinite(after.score)) {
                // Only stems that keep the leading kana qualify, since this fallback adds a single
                // word and split-off kana would be lost.
                if (front == 0 && stemScore > stemOnlyScore) stemOnly = stem, stemOnlyScore = stemScore;
                continue;
            }
            if (!(after.score > best)) continue;
            best = after.score;
            chosen = before.pieces;
            chosen.push_back(stem);
            chosen.insert(chosen.end(), after.pieces.begin(), after.pieces.end());
        }
        if (lead == 0) break;  // no leading kana to stand apart
    }
    // Reached only when the whole word is unknown and no split was complete. stemOnly may itself
    // be unknown, and that is then added.
    if (chosen.empty()) chosen = {stemOnly};
    out.insert(out.end(), chosen.begin(), chosen.end());
}

std::int32_t WordModel::startWord() const { return body_->start; }
std::int32_t WordModel::endWord() const { return body_->end; }

WordModel::Followers WordModel::followers(std::int32_t v) const {
    if (v < 0) return {};
    return body_->followers(static_cast<std::uint32_t>(v));
}

// What knowing v adds to w's unigram: unigram(w) plus this equals logProbability with an unknown
// u. A bigram of -1.5 against a unigram of -3.0 gives 1.5. followersOfV must come from
// followers(v), so a caller trying many w after one v fetches the range once.
float WordModel::lift(std::int32_t v, Followers followersOfV, std::int32_t w) const {
    if (v < 0 || w < 0) return 0;
    const Body& b = *body_;
    // A range that does not fit the section counts as empty, which leaves v's back-off as the
    // answer.
    if (followersOfV.from > followersOfV.to || followersOfV.to > b.header.bigrams) followersOfV = {};
    if (const auto i = find(b.bigrams(), bigramSize, followersOfV.from, followersOfV.to, static_cast<std::uint32_t>(w));
        i >= 0)
        return b.probability(b.bigramProbability(static_cast<std::uint64_t>(i))) - b.probability(b.unigramProbability(w));
    return b.backoff(b.unigramBackoff(v));
}

float WordModel::unigram(std::int32_t w) const {
    if (w < 0) return unknownLog10;
    return body_->probability(body_->unigramProbability(w));
}

WordModel::Context WordModel::context(std::int32_t u, std::int32_t v) const {
    if (u < 0 || v < 0) return {};
    const Body& b = *body_;
    const auto uv = b.bigram(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v));
    if (uv < 0) return {};  // a pair never counted heads no trigram
    Context c = b.trigramsOf(static_cast<std::uint64_t>(uv));
    // Set even where the pair heads no trigram, as it applies to each w that follows.
    c.backoff = b.backoff(b.bigramBackoff(static_cast<std::uint64_t>(uv)));
    return c;
}

// What knowing u adds on top of v, so that unigram, lift and this sum to logProbability(u, v, w).
// liftOfW must be the lift of the same v and w: with a trigram of -0.9, a lift of 1.5 and a
// unigram of -3.0 the gain is 0.6.
float WordModel::contextGain(Context uv, std::int32_t w, float liftOfW) const {
    if (w < 0) return 0;
    const Body& b = *body_;
    if (uv.from >= uv.to || uv.to > b.header.trigrams) return uv.backoff;
    if (const auto i = find(b.trigrams(), trigramSize, uv.from, uv.to, static_cast<std::uint32_t>(w)); i >= 0) {
        const float p3 = b.probability(b.trigramProbability(static_cast<std::uint64_t>(i)));
        return p3 - (liftOfW + b.probability(b.unigramProbability(w)));
    }
    return uv.backoff;
}

float WordModel::score(const std::vector<std::int32_t>& ids, bool complete) const {
    // The sentence start is the first context, and with u unknown the first word is scored by its
    // bigram at most.
    std::int32_t u = unknown, v = body_->start;
    float total = 0;
    for (const auto w : ids) {
        total += logProbability(u, v, w);
        // An unknown word breaks the context: the next word is scored by its unigram and the one
        // after by a bigram at most.
        u = w == unknown ? unknown : v;
        v = w;
    }
    // Without the test for unknown, a model lacking the end mark would add unknownLog10 to each
    // complete sentence.
    if (complete && body_->end != unknown) total += logProbability(u, v, body_->end);
    return total;
}

}  // namespace kanakanji
