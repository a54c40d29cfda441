/*
 * Predicts the next token from n-gram counts kept in four marisa tries, and continues a text
 * greedily from two such models mixed. Keys hold token ids and a count as base-126 digits, so a
 * count is read by searching for keys that begin with the tokens. The constructor loads the tries;
 * bulkPredict then takes the counts for the longest context and for shorter ones, and blends them
 * by absolute discounting down to an even share for each token.
 */
#include "kanakanji/neural/efficient_ngram.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <limits>

#include "kanakanji/neural/trie_file.h"
#include "platform/files.h"
#include "platform/log.h"

namespace kanakanji {

namespace ngram_keys {

// Splits an id into two base-126 digits, each plus 1 so that no zero byte appears: 300 is 2 · 126
// + 48 and becomes the bytes 3 and 49. The id is not checked here; bulkPredict does that through
// validQuery.
void appendToken(std::string& key, std::int32_t token) {
    key += static_cast<char>(token / 126 + 1);
    key += static_cast<char>(token % 126 + 1);
}

// Writes five digits, highest first: 300 becomes the bytes 1, 1, 1, 3, 49. The first digit is not
// reduced, so a count must stay below 126 to the fifth power, which every 32-bit count does.
void appendCount(std::string& key, std::uint64_t count) {
    std::uint64_t scale = 126ull * 126 * 126 * 126;
    for (int digit = 0; digit < 5; ++digit) {
        key += static_cast<char>((digit == 0 ? count / scale : (count / scale) % 126) + 1);
        scale /= 126;
    }
}

std::string encodeTokens(std::span<const std::int32_t> tokens) {
    std::string key;
    key.reserve(tokens.size() * 2 + 6);
    for (const auto token : tokens) appendToken(key, token);
    return key;
}

// With the mark before the last token, all followers of a context share one prefix, which
// nextTokenCounts searches for. Without it the key is tokens, count mark and count, the form
// storedCount looks up.
std::string encodeKey(std::span<const std::int32_t> tokens, std::uint64_t count, bool lastTokenMarked) {
    std::string key;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (lastTokenMarked && i + 1 == tokens.size()) key += static_cast<char>(lastTokenMark);
        appendToken(key, tokens[i]);
    }
    key += static_cast<char>(countMark);
    appendCount(key, count);
    return key;
}

// Undoes appendCount: 1, 1, 1, 3, 49 gives 2 · 126 + 48 = 300. Fewer than five bytes are accepted,
// and empty input gives 0.
std::optional<std::uint64_t> decodeCount(std::string_view digits) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < digits.size() && i < 5; ++i) {
        const auto b = static_cast<std::uint8_t>(digits[i]);
        if (b < 1 || b > 127) return std::nullopt;
        count = count * 126 + (b - 1u);
    }
    return count;
}

// Leaves the last-token mark out, so marked and unmarked keys give the same tokens. Exactly five
// bytes must follow the first count mark.
std::optional<std::pair<std::vector<std::int32_t>, std::uint64_t>> decodeKey(std::string_view key) {
    const auto mark = key.find(static_cast<char>(countMark));
    if (mark == std::string_view::npos || key.size() - mark - 1 != 5) return std::nullopt;
    std::string tokenBytes;
    for (std::size_t i = 0; i < mark; ++i)
        if (static_cast<std::uint8_t>(key[i]) != lastTokenMark) tokenBytes += key[i];
    if (tokenBytes.size() % 2 != 0) return std::nullopt;
    std::vector<std::int32_t> tokens;
    for (std::size_t i = 0; i < tokenBytes.size(); i += 2) {
        const auto a = static_cast<std::uint8_t>(tokenBytes[i]), b = static_cast<std::uint8_t>(tokenBytes[i + 1]);
        if (a < 1 || a > 127 || b < 1 || b > 127) return std::nullopt;
        tokens.push_back((a - 1) * 126 + (b - 1));
    }
    const auto count = decodeCount(key.substr(mark + 1));
    if (!count) return std::nullopt;
    return std::pair{std::move(tokens), *count};
}

}  // namespace ngram_keys

namespace {

const platform::Logger& log() {
    static const platform::Logger logger("com.vessmark.inputmethod.Ravo", "neural");
    return logger;
}

// libmarisa reads the file only where a crash ends nothing but that read; a
// damaged file is set aside, so that no later start reads it again.
std::shared_ptr<marisa::Trie> openTrie(const std::string& path) {
    try {
        return trie_file::load(path);
    } catch (const TrieFileError& error) {
        if (error.damaged()) {
            // A failure to move the file is logged and goes no further, so the caller still gets
            // the load error.
            try {
                const auto aside = platform::setAside(path, std::chrono::system_clock::now());
                log().error("N-gram trie damaged, set aside: %{public}s", aside.string());
            } catch (const std::exception&) {
                log().error("N-gram trie damaged: %{public}s", path);
            }
        }
        throw EfficientNGramError(error.what());
    }
}

bool validQuery(std::span<const std::int32_t> tokens) {
    for (const auto t : tokens)
        if (t < 0 || t > ngram_keys::largestTokenId) return false;
    return true;
}

}  // namespace

EfficientNGram::EfficientNGram(const std::string& baseFilename, int n, double d,
                               std::shared_ptr<const PellTokenizer> tokenizer)
    : n_(n), d_(d), tokenizer_(std::move(tokenizer)) {
    if (n < 2) throw EfficientNGramError("an n-gram model needs n of at least 2");
    if (!tokenizer_) throw EfficientNGramError("an n-gram model needs a tokenizer");
    // Each trie is listed by the helper and built anew: the four at once.
    auto open = [&](const char* suffix) {
        return std::async(std::launch::async, [path = baseFilename + suffix] { return openTrie(path); });
    };
    auto c_abc = open("_c_abc.marisa"), u_abx = open("_u_abx.marisa"), u_xbc = open("_u_xbc.marisa"),
         r_xbx = open("_r_xbx.marisa");
    // Every one is waited for before the first error is passed on.
    std::exception_ptr failure;
    const auto take = [&](std::future<std::shared_ptr<marisa::Trie>>& trie) -> std::shared_ptr<marisa::Trie> {
        try {
            return trie.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
            return nullptr;
        }
    };
    c_abc_ = take(c_abc);
    u_abx_ = take(u_abx);
    u_xbc_ = take(u_xbc);
    r_xbx_ = take(r_xbx);
    if (failure) std::rethrow_exception(failure);
}

// The count mark ends the prefix, so a longer n-gram with the same beginning does not match. The
// first key found supplies the count; an absent key, an undecodable count or one past 32 bits
// gives nothing, which bulkPredict takes as 0.
std::optional<std::uint32_t> EfficientNGram::storedCount(const marisa::Trie& trie, std::span<const std::int32_t> tokens) {
    std::string prefix = ngram_keys::encodeTokens(tokens);
    prefix += static_cast<char>(ngram_keys::countMark);
    marisa::Agent agent;
    agent.set_query(prefix.data(), prefix.size());
    if (!trie.predictive_search(agent)) return std::nullopt;
    const std::string_view key(agent.key().ptr(), agent.key().length());
    const auto count = ngram_keys::decodeCount(key.substr(prefix.size()));
    if (!count || *count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*count);
}

EfficientNGram::NextCounts EfficientNGram::nextTokenCounts(const marisa::Trie& trie,
                                                           std::span<const std::int32_t> context) {
    NextCounts result{std::vector<std::uint32_t>(vocabularySize, 0), 0};
    std::string prefix = ngram_keys::encodeTokens(context);
    prefix += static_cast<char>(ngram_keys::lastTokenMark);
    marisa::Agent agent;
    // The agent keeps a pointer to the query, so prefix must stay unchanged until the search ends.
    agent.set_query(prefix.data(), prefix.size());
    std::uint64_t total = 0;
    while (trie.predictive_search(agent)) {
        const std::string_view key(agent.key().ptr(), agent.key().length());
        if (key.size() < prefix.size() + 3 || static_cast<std::uint8_t>(key[prefix.size() + 2]) != ngram_keys::countMark)
            continue;
        const auto a = static_cast<std::uint8_t>(key[prefix.size()]), b = static_cast<std::uint8_t>(key[prefix.size() + 1]);
        if (a < 1 || a > 127 || b < 1 || b > 127) continue;
        const int w = (a - 1) * 126 + (b - 1);
        const auto count = ngram_keys::decodeCount(key.substr(prefix.size() + 3));
        // Files are data from outside: an id past the vocabulary or a count past 32 bits is skipped.
        if (w >= vocabularySize || !count || *count > std::numeric_limits<std::uint32_t>::max()) continue;
        // Adds the difference to the token's earlier count, so a repeated token replaces its count
        // and total stays the sum of counts. For 5 followed by 3 the unsigned subtraction wraps
        // and the addition wraps back, leaving 3.
        total += *count - result.counts[static_cast<std::size_t>(w)];
        result.counts[static_cast<std::size_t>(w)] = static_cast<std::uint32_t>(*count);
    }
    // A total past 32 bits is answered as if nothing was counted, and bulkPredict then relies on
    // the shorter contexts.
    if (total > std::numeric_limits<std::uint32_t>::max()) return NextCounts{std::vector<std::uint32_t>(vocabularySize, 0), 0};
    result.total = static_cast<std::uint32_t>(total);
    return result;
}

// Returns vocabularySize probabilities, or an empty vector for an invalid id or a missing start
// token, so callers have to check the size. The context is brought to n - 1 tokens: with n = 5,
// two tokens get two start tokens in front, and a longer query keeps its last four.
std::vector<double> EfficientNGram::bulkPredict(std::span<const std::int32_t> tokens) const {
    if (!validQuery(tokens)) return {};
    const std::size_t width = static_cast<std::size_t>(n_ - 1);
    std::vector<std::int32_t> context;
    if (tokens.size() < width) {
        const auto bos = tokenizer_->bosTokenId();
        if (!bos || *bos < 0 || *bos > ngram_keys::largestTokenId) return {};
        context.assign(width - tokens.size(), *bos);
        context.insert(context.end(), tokens.begin(), tokens.end());
    } else {
        context.assign(tokens.end() - static_cast<std::ptrdiff_t>(width), tokens.end());
    }

    const auto top = nextTokenCounts(*c_abc_, context);
    const double U = storedCount(*u_abx_, context).value_or(0);
    // The weight handed to shorter contexts: d = 0.75, U = 4 and a total of 10 give 0.3, which is
    // what the discount takes from four followers. A context without counts hands on everything.
    const double lambda = top.total > 0 ? d_ * U / top.total : 1.0;

    struct Level {
        NextCounts counts;
        double lambda;
    };
    std::vector<Level> levels;
    // Each step drops one more of the oldest tokens: context lengths 3, 2, 1 for n = 5. For n = 2
    // there is no step, and the even share alone is left.
    for (std::size_t k = 1; k + 1 < static_cast<std::size_t>(n_); ++k) {
        const std::span<const std::int32_t> shorter(context.data() + k, context.size() - k);
        auto counts = nextTokenCounts(*u_xbc_, shorter);
        const double R = storedCount(*r_xbx_, shorter).value_or(0);
        const double lk = counts.total > 0 ? d_ * R / counts.total : 1.0;
        levels.push_back({std::move(counts), lk});
    }

    std::vector<double> probabilities(vocabularySize);
    for (int w = 0; w < vocabularySize; ++w) {
        const auto i = static_cast<std::size_t>(w);
        // Unrolls the recursion from the longest of the shorter contexts down, as p1 + λ1 · p2 +
        // λ1 · λ2 · p3. What product still holds after the last level is spread evenly over the
        // vocabulary.
        double sum = 0, product = 1;
        for (const auto& level : levels) {
            const double p = level.counts.total > 0
                                 ? std::max(static_cast<double>(level.counts.counts[i]) - d_, 0.0) / level.counts.total
                                 : 0.0;
            sum += p * product;
            product *= level.lambda;
        }
        const double lower = sum + product / vocabularySize;
        // The discount stops at 0 for uncounted tokens. A count of 3 in 10 with d = 0.75 gives
        // 0.225, to which lambda times lower is added.
        const double main = top.total > 0 ? std::max(static_cast<double>(top.counts[i]) - d_, 0.0) / top.total : 0.0;
        probabilities[i] = main + lambda * lower;
    }
    return probabilities;
}

// Appends the best token of the mix until the end token or maxCount tokens. The input's tokens
// count too, so an input that long gets nothing added.
std::string generateText(const std::string& inputText, float mixAlpha, const EfficientNGram& lmBase,
                         const EfficientNGram& lmPerson, const PellTokenizer& tokenizer, int maxCount) {
    auto tokens = tokenizer.encode(inputText);
    const auto eos = tokenizer.eosTokenId();
    const std::size_t width = static_cast<std::size_t>(lmBase.n() - 1);
    while (static_cast<long>(tokens.size()) < maxCount) {
        const std::size_t from = tokens.size() > width ? tokens.size() - width : 0;
        const std::span<const std::int32_t> window(tokens.data() + from, tokens.size() - from);
        const auto base = lmBase.bulkPredict(window);
        const auto person = lmPerson.bulkPredict(window);
        std::optional<std::int32_t> chosen;
        double best = -INFINITY;
        for (std::size_t w = 0; w < std::min(base.size(), person.size()); ++w) {
            if (base[w] <= 0 || person[w] <= 0) continue;
            // Mixes the logarithms, which is a weighted geometric mean: mixAlpha 0.5 with 0.25 and
            // 0.0625 gives -3, that is 0.125. On equal scores the lower id stays.
            const double score = (1.0 - mixAlpha) * std::log2(base[w]) + mixAlpha * std::log2(person[w]);
            if (!chosen || score > best) {
                best = score;
                chosen = static_cast<std::int32_t>(w);
            }
        }
        // Nothing is chosen when either model returned an empty vector; the text so far is then
        // the result.
        if (!chosen || chosen == eos) break;
        tokens.push_back(*chosen);
    }
    return tokenizer.decode(tokens);
}

}  // namespace kanakanji
