#include "kanakanji/dictionary/word_model.h"

#include <marisa.h>
#include <sys/mman.h>

#include <algorithm>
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

constexpr char magic[8] = {'R', 'V', 'W', 'O', 'R', 'D', 'L', '1'};
constexpr int idBits = 21;  // ids of three words pack into one 64-bit key
constexpr std::uint64_t idLimit = std::uint64_t{1} << idBits;
constexpr std::size_t codes = 256;
constexpr float lowestLog10 = -20.0f;  // <s> is -99: never predicted

struct Header {
    char magic[8];
    std::uint64_t checksum;  // FNV-1a of every byte after this field
    std::uint32_t words, bigrams, trigrams, trieBytes;
    float probability[codes];
    float backoff[codes];
};
static_assert(sizeof(Header) % 8 == 0);

constexpr std::uint64_t padded(std::uint64_t n) { return (n + 7) / 8 * 8; }

struct Layout {
    std::uint64_t unigrams, bigramKeys, bigramValues, trigramKeys, trigramValues, trie, end;
    explicit Layout(const Header& h) {
        unigrams = sizeof(Header);
        bigramKeys = unigrams + padded(2ull * h.words);
        bigramValues = bigramKeys + 8ull * h.bigrams;
        trigramKeys = bigramValues + padded(2ull * h.bigrams);
        trigramValues = trigramKeys + 8ull * h.trigrams;
        trie = trigramValues + padded(h.trigrams);
        end = trie + h.trieBytes;
    }
};

std::uint64_t checksumOf(std::string_view bytes) {
    platform::FNVHash hash;
    hash.add(bytes.substr(offsetof(Header, checksum) + sizeof(std::uint64_t)));
    return hash.value;
}

std::uint64_t pack(std::uint64_t a, std::uint64_t b) { return (a << idBits) | b; }
std::uint64_t pack(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return (pack(a, b) << idBits) | c; }

// The first index in a sorted array of packed keys whose key is not below `key`.
std::uint32_t lowerBound(const std::uint8_t* keys, std::uint32_t count, std::uint64_t key) {
    std::uint32_t low = 0, high = count;
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        std::uint64_t k;
        std::memcpy(&k, keys + 8ull * mid, sizeof k);
        if (k < key) low = mid + 1;
        else high = mid;
    }
    return low;
}

// The index of `key` in a sorted array of packed keys, or -1.
std::int64_t find(const std::uint8_t* keys, std::uint32_t count, std::uint64_t key) {
    const std::uint32_t low = lowerBound(keys, count, key);
    if (low == count) return -1;
    std::uint64_t k;
    std::memcpy(&k, keys + 8ull * low, sizeof k);
    return k == key ? static_cast<std::int64_t>(low) : -1;
}

// Up to 256 levels, each the mean of an equal share of the sorted values.
std::vector<float> codebook(std::vector<float> values) {
    std::vector<float> book;
    if (values.empty()) return std::vector<float>(codes, 0.0f);
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < codes; ++i) {
        const std::size_t from = i * n / codes, to = std::max((i + 1) * n / codes, from + 1);
        if (from >= n) break;
        double sum = 0;
        for (std::size_t j = from; j < std::min(to, n); ++j) sum += values[j];
        book.push_back(static_cast<float>(sum / static_cast<double>(std::min(to, n) - from)));
    }
    std::sort(book.begin(), book.end());
    book.erase(std::unique(book.begin(), book.end()), book.end());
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

template <typename T>
void append(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void pad(std::string& out) { out.resize(padded(out.size()), '\0'); }

bool isHiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }

}  // namespace

struct WordModel::Body {
    platform::MappedFile file;
    std::vector<std::uint64_t> owned;  // bytes of fromBytes, kept aligned
    const std::uint8_t* data = nullptr;
    Header header{};
    Layout layout{Header{}};
    marisa::Trie trie;
    std::int32_t start = unknown, end = unknown;

    float probability(std::uint8_t code) const { return header.probability[code]; }
    float backoff(std::uint8_t code) const { return header.backoff[code]; }
    std::uint8_t unigramProbability(std::int32_t w) const { return data[layout.unigrams + 2ull * static_cast<std::uint32_t>(w)]; }
    std::uint8_t unigramBackoff(std::int32_t w) const { return data[layout.unigrams + 2ull * static_cast<std::uint32_t>(w) + 1]; }
};

WordModel::WordModel(std::unique_ptr<Body> body) : body_(std::move(body)) {}
WordModel::~WordModel() = default;

namespace {

void check(WordModel::Body& body, std::size_t size) {
    if (size < sizeof(Header)) throw WordModelError("word model: too short");
    std::memcpy(&body.header, body.data, sizeof(Header));
    const Header& h = body.header;
    if (std::memcmp(h.magic, magic, sizeof magic) != 0) throw WordModelError("word model: not a word model");
    if (h.words >= idLimit) throw WordModelError("word model: too many words");
    body.layout = Layout(h);
    if (body.layout.end != size) throw WordModelError("word model: wrong size");
    if (checksumOf({reinterpret_cast<const char*>(body.data), size}) != h.checksum)
        throw WordModelError("word model: damaged (checksum)");
    for (std::size_t i = 0; i < codes; ++i)
        if (!std::isfinite(h.probability[i]) || !std::isfinite(h.backoff[i]))
            throw WordModelError("word model: damaged (levels)");
    try {
        body.trie.map(body.data + body.layout.trie, h.trieBytes);
    } catch (const marisa::Exception& error) {
        throw WordModelError(std::string("word model: damaged trie: ") + error.what());
    }
    if (body.trie.num_keys() != h.words) throw WordModelError("word model: the trie's words do not match");
}

}  // namespace

std::shared_ptr<const WordModel> WordModel::open(const std::filesystem::path& path) {
    auto body = std::make_unique<Body>();
    try {
        body->file = platform::MappedFile::open(path, platform::MappedFile::Access::random);
    } catch (const std::exception& error) {
        throw WordModelError(std::string("word model: ") + error.what());
    }
    body->data = body->file.data();
    check(*body, body->file.size());
    // The checksum read every page; keep resident only those the lookups touch.
    if (body->file.isMapped())
        ::madvise(const_cast<std::uint8_t*>(body->file.data()), body->file.size(), MADV_DONTNEED);
    std::shared_ptr<WordModel> model(new WordModel(std::move(body)));
    model->body_->start = model->id("<s>");
    model->body_->end = model->id("</s>");
    return model;
}

std::shared_ptr<const WordModel> WordModel::fromBytes(std::string bytes) {
    auto body = std::make_unique<Body>();
    body->owned.resize((bytes.size() + 7) / 8);
    if (!bytes.empty()) std::memcpy(body->owned.data(), bytes.data(), bytes.size());
    body->data = reinterpret_cast<const std::uint8_t*>(body->owned.data());
    check(*body, bytes.size());
    std::shared_ptr<WordModel> model(new WordModel(std::move(body)));
    model->body_->start = model->id("<s>");
    model->body_->end = model->id("</s>");
    return model;
}

std::string WordModel::build(std::string_view arpa, float prune) {
    const auto unigrams = readSection(arpa, 1);
    if (unigrams.empty()) throw WordModelError("ARPA model: no 1-grams");
    marisa::Keyset keyset;
    for (const auto& g : unigrams) keyset.push_back(g.words[0].data(), g.words[0].size());
    marisa::Trie trie;
    trie.build(keyset);
    if (trie.num_keys() >= idLimit) throw WordModelError("ARPA model: too many words");
    marisa::Agent agent;
    std::unordered_map<std::string_view, std::uint32_t> ids;
    for (const auto& g : unigrams) {
        agent.set_query(g.words[0].data(), g.words[0].size());
        if (trie.lookup(agent)) ids.emplace(g.words[0], static_cast<std::uint32_t>(agent.key().id()));
    }
    const auto idOf = [&](std::string_view w) -> std::int64_t {
        const auto it = ids.find(w);
        return it == ids.end() ? -1 : it->second;
    };

    std::vector<float> probabilities, backoffs;
    std::vector<float> uniP(trie.num_keys(), lowestLog10), uniB(trie.num_keys(), 0.0f);
    for (const auto& g : unigrams) {
        const auto id = static_cast<std::size_t>(idOf(g.words[0]));
        uniP[id] = g.probability;
        uniB[id] = g.backoff;
    }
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
                key = (key << idBits) | static_cast<std::uint64_t>(std::max<std::int64_t>(id, 0));
            }
            if (known) out.push_back({key, g.probability, g.backoff});
        }
        std::sort(out.begin(), out.end(), [](const Packed& a, const Packed& b) { return a.key < b.key; });
        out.erase(std::unique(out.begin(), out.end(), [](const Packed& a, const Packed& b) { return a.key == b.key; }),
                  out.end());
        return out;
    };
    auto bigrams = packAll(readSection(arpa, 2));
    auto trigrams = packAll(readSection(arpa, 3));
    if (prune > 0) {
        const auto bigramAt = [&](std::uint64_t key) -> const Packed* {
            const auto it = std::lower_bound(bigrams.begin(), bigrams.end(), key,
                                             [](const Packed& p, std::uint64_t k) { return p.key < k; });
            return it != bigrams.end() && it->key == key ? &*it : nullptr;
        };
        const std::uint64_t mask = idLimit - 1;
        // What a bigram's back-off gives: v's back-off and w's unigram.
        const auto backedOff = [&](std::uint64_t v, std::uint64_t w) { return uniB[v] + uniP[w]; };
        std::vector<std::uint64_t> histories;
        std::erase_if(trigrams, [&](const Packed& t) {
            const std::uint64_t u = t.key >> (2 * idBits), v = (t.key >> idBits) & mask, w = t.key & mask;
            const Packed* uv = bigramAt(pack(u, v));
            const Packed* vw = bigramAt(pack(v, w));
            const float estimate = (uv ? uv->backoff : 0.0f) + (vw ? vw->probability : backedOff(v, w));
            if (std::abs(t.probability - estimate) < prune) return true;
            histories.push_back(pack(u, v));
            return false;
        });
        std::sort(histories.begin(), histories.end());
        std::erase_if(bigrams, [&](const Packed& b) {
            if (std::binary_search(histories.begin(), histories.end(), b.key)) return false;
            const std::uint64_t v = b.key >> idBits, w = b.key & mask;
            return std::abs(b.probability - backedOff(v, w)) < prune;
        });
    }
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
    h.bigrams = static_cast<std::uint32_t>(bigrams.size());
    h.trigrams = static_cast<std::uint32_t>(trigrams.size());
    h.trieBytes = static_cast<std::uint32_t>(trieText.size());
    std::copy(probabilityBook.begin(), probabilityBook.end(), h.probability);
    std::copy(backoffBook.begin(), backoffBook.end(), h.backoff);
    std::string out;
    append(out, h);
    for (std::size_t i = 0; i < uniP.size(); ++i) {
        out.push_back(static_cast<char>(encode(probabilityBook, uniP[i])));
        out.push_back(static_cast<char>(encode(backoffBook, uniB[i])));
    }
    pad(out);
    for (const auto& b : bigrams) append(out, b.key);
    for (const auto& b : bigrams) {
        out.push_back(static_cast<char>(encode(probabilityBook, b.probability)));
        out.push_back(static_cast<char>(encode(backoffBook, b.backoff)));
    }
    pad(out);
    for (const auto& t : trigrams) append(out, t.key);
    for (const auto& t : trigrams) out.push_back(static_cast<char>(encode(probabilityBook, t.probability)));
    pad(out);
    out += trieText;
    const std::uint64_t sum = checksumOf(out);
    std::memcpy(out.data() + offsetof(Header, checksum), &sum, sizeof sum);
    return out;
}

std::size_t WordModel::wordCount() const { return body_->header.words; }
std::size_t WordModel::bigramCount() const { return body_->header.bigrams; }
std::size_t WordModel::trigramCount() const { return body_->header.trigrams; }

std::int32_t WordModel::id(std::string_view word) const {
    marisa::Agent agent;
    agent.set_query(word.data(), word.size());
    if (!body_->trie.lookup(agent)) return unknown;
    return static_cast<std::int32_t>(agent.key().id());
}

float WordModel::logProbability(std::int32_t u, std::int32_t v, std::int32_t w) const {
    const Body& b = *body_;
    const Layout& l = b.layout;
    const Header& h = b.header;
    if (w < 0) return unknownLog10;
    const auto W = static_cast<std::uint64_t>(w);
    float backoff = 0;
    if (u >= 0 && v >= 0) {
        const auto U = static_cast<std::uint64_t>(u), V = static_cast<std::uint64_t>(v);
        if (const auto i = find(b.data + l.trigramKeys, h.trigrams, pack(U, V, W)); i >= 0)
            return b.probability(b.data[l.trigramValues + static_cast<std::uint64_t>(i)]);
        if (const auto i = find(b.data + l.bigramKeys, h.bigrams, pack(U, V)); i >= 0)
            backoff += b.backoff(b.data[l.bigramValues + 2ull * static_cast<std::uint64_t>(i) + 1]);
    }
    if (v >= 0) {
        const auto V = static_cast<std::uint64_t>(v);
        if (const auto i = find(b.data + l.bigramKeys, h.bigrams, pack(V, W)); i >= 0)
            return backoff + b.probability(b.data[l.bigramValues + 2ull * static_cast<std::uint64_t>(i)]);
        backoff += b.backoff(b.unigramBackoff(v));
    }
    return backoff + b.probability(b.unigramProbability(w));
}

std::vector<std::int32_t> WordModel::words(const std::vector<DicdataElement>& data) const {
    std::vector<std::int32_t> out;
    for (const auto& element : data) appendWords(element, out);
    return out;
}

void WordModel::appendWords(const DicdataElement& element, std::vector<std::int32_t>& out) const {
    const std::string reading = toHiragana(element.ruby);
    const auto whole = id(reading + "/" + element.word);
    const auto text = platform::text::scalars(element.word);
    const std::size_t n = text.size();
    std::size_t kanjiEnd = n;  // before the trailing hiragana
    while (kanjiEnd > 0 && isHiragana(text[kanjiEnd - 1])) --kanjiEnd;
    std::size_t lead = 0;  // the leading hiragana (お of お願い)
    while (lead < kanjiEnd && isHiragana(text[lead])) ++lead;
    auto join = [&](std::size_t from, std::size_t to) {
        std::string s;
        for (std::size_t i = from; i < to; ++i) s += platform::text::fromScalar(text[i]);
        return s;
    };
    // Kana pieces of the spelling the model counts, each looked up once.
    std::vector<std::int32_t> pieceIDs(n * (n + 1), -2);
    auto piece = [&](std::size_t from, std::size_t to) {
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
    struct Cut {
        float score = -std::numeric_limits<float>::infinity();
        std::vector<std::int32_t> pieces;
    };
    auto cut = [&](std::size_t from, std::size_t to, std::int32_t before, float start) {
        const std::size_t m = to - from;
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
        for (std::size_t i = m; i > 0; i = back[i]) result.pieces.push_back(last[i]);
        std::reverse(result.pieces.begin(), result.pieces.end());
        return result;
    };
    if (kanjiEnd == 0) {  // kana only: the whole word or its pieces
        const auto pieces = cut(0, n, unknown, 0);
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
    if (whole != unknown) chosen = {whole};
    std::int32_t stemOnly = unknown;  // the likeliest stem where no cut covers its ending
    float stemOnlyScore = -std::numeric_limits<float>::infinity();
    const auto readingText = platform::text::scalars(reading);
    for (const std::size_t front : {std::size_t{0}, lead}) {
        Cut before;
        if (front > 0) {
            // The leading kana is its reading's start.
            if (readingText.size() <= front || !std::equal(text.begin(), text.begin() + front, readingText.begin()))
                continue;
            before = cut(0, front, unknown, 0);
            if (before.pieces.empty()) continue;
        } else {
            before.score = 0;
        }
        for (std::size_t end = kanjiEnd; end <= n; ++end) {
            if (front == 0 && end == n) break;  // the whole word
            const std::size_t endingLength = n - end;
            if (readingText.size() <= front + endingLength ||
                !std::equal(text.begin() + end, text.end(), readingText.end() - endingLength))
                continue;
            std::string stemReading;
            for (std::size_t i = front; i < readingText.size() - endingLength; ++i)
                stemReading += platform::text::fromScalar(readingText[i]);
            const auto stem = id(stemReading + "/" + join(front, end));
            if (stem == unknown) continue;
            const std::int32_t previous = before.pieces.empty() ? unknown : before.pieces.back();
            const float stemScore = before.score + logProbability(unknown, previous, stem);
            const auto after = endingLength == 0 ? Cut{stemScore, {}} : cut(end, n, stem, stemScore);
            if (!std::isfinite(after.score)) {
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
    if (chosen.empty()) chosen = {stemOnly};
    out.insert(out.end(), chosen.begin(), chosen.end());
}

std::int32_t WordModel::startWord() const { return body_->start; }
std::int32_t WordModel::endWord() const { return body_->end; }

WordModel::Followers WordModel::followers(std::int32_t v) const {
    if (v < 0) return {};
    const Body& b = *body_;
    const std::uint8_t* keys = b.data + b.layout.bigramKeys;
    const std::uint32_t count = b.header.bigrams;
    const auto V = static_cast<std::uint64_t>(v);
    return {lowerBound(keys, count, pack(V, 0)), lowerBound(keys, count, pack(V + 1, 0))};
}

float WordModel::lift(std::int32_t v, Followers followersOfV, std::int32_t w) const {
    if (v < 0 || w < 0) return 0;
    const Body& b = *body_;
    const Layout& l = b.layout;
    const std::uint64_t key = pack(static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(w));
    const std::uint8_t* keys = b.data + l.bigramKeys + 8ull * followersOfV.from;
    if (const auto i = find(keys, followersOfV.to - followersOfV.from, key); i >= 0) {
        const std::uint64_t at = followersOfV.from + static_cast<std::uint64_t>(i);
        return b.probability(b.data[l.bigramValues + 2ull * at]) - b.probability(b.unigramProbability(w));
    }
    return b.backoff(b.unigramBackoff(v));
}

float WordModel::unigram(std::int32_t w) const {
    if (w < 0) return unknownLog10;
    return body_->probability(body_->unigramProbability(w));
}

WordModel::Context WordModel::context(std::int32_t u, std::int32_t v) const {
    if (u < 0 || v < 0) return {};
    const Body& b = *body_;
    const Layout& l = b.layout;
    const auto U = static_cast<std::uint64_t>(u), V = static_cast<std::uint64_t>(v);
    Context c;
    if (const auto i = find(b.data + l.bigramKeys, b.header.bigrams, pack(U, V)); i >= 0)
        c.backoff = b.backoff(b.data[l.bigramValues + 2ull * static_cast<std::uint64_t>(i) + 1]);
    else
        return c;  // a pair never counted heads no trigram
    const std::uint8_t* keys = b.data + l.trigramKeys;
    c.from = lowerBound(keys, b.header.trigrams, pack(U, V, 0));
    c.to = lowerBound(keys, b.header.trigrams, pack(U, V + 1, 0));
    return c;
}

float WordModel::contextGain(Context uv, std::int32_t w, float liftOfW) const {
    if (w < 0) return 0;
    if (uv.from == uv.to) return uv.backoff;
    const Body& b = *body_;
    const Layout& l = b.layout;
    const std::uint8_t* keys = b.data + l.trigramKeys + 8ull * uv.from;
    std::uint64_t first;
    std::memcpy(&first, keys, sizeof first);
    const std::uint64_t key = (first & ~(idLimit - 1)) | static_cast<std::uint64_t>(w);
    if (const auto i = find(keys, uv.to - uv.from, key); i >= 0) {
        const float p3 = b.probability(b.data[l.trigramValues + uv.from + static_cast<std::uint64_t>(i)]);
        return p3 - (liftOfW + b.probability(b.unigramProbability(w)));
    }
    return uv.backoff;
}

float WordModel::score(const std::vector<std::int32_t>& ids, bool complete) const {
    std::int32_t u = unknown, v = body_->start;
    float total = 0;
    for (const auto w : ids) {
        total += logProbability(u, v, w);
        u = w == unknown ? unknown : v;
        v = w;
    }
    if (complete && body_->end != unknown) total += logProbability(u, v, body_->end);
    return total;
}

}  // namespace kanakanji
