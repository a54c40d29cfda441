#pragma once
// A token n-gram model over the neural tokenizer's first 6000 ids, with
// absolute discounting interpolated down to a uniform floor (Kneser-Ney
// style). Its counts live in the keys of four marisa tries written by the
// trainer; a model is immutable once built and can be read from any thread.

#include <marisa.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/neural/pell_tokenizer.h"

namespace kanakanji {

class EfficientNGramError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The byte layout of trie keys: a token id as two base-126 digits plus one, a
// count as five; 0x80 opens the count, 0x81 marks the last token.
namespace ngram_keys {
inline constexpr std::uint8_t countMark = 0x80;
inline constexpr std::uint8_t lastTokenMark = 0x81;
inline constexpr std::int32_t largestTokenId = 16001;
inline constexpr std::uint64_t countLimit = 127ull * 126 * 126 * 126 * 126;  // five digits, the first up to 126

void appendToken(std::string& key, std::int32_t token);
void appendCount(std::string& key, std::uint64_t count);
std::string encodeTokens(std::span<const std::int32_t> tokens);
// Layout A (the tokens) or B (last token marked), then the count.
std::string encodeKey(std::span<const std::int32_t> tokens, std::uint64_t count, bool lastTokenMarked);
// The tokens (0x81 skipped) and the count; none when the key is malformed.
std::optional<std::pair<std::vector<std::int32_t>, std::uint64_t>> decodeKey(std::string_view key);
// Up to five digits; none for a byte that is no digit.
std::optional<std::uint64_t> decodeCount(std::string_view digits);
}  // namespace ngram_keys

class EfficientNGram {
public:
    static constexpr int vocabularySize = 6000;

    // Reads baseFilename + "_c_abc.marisa", "_u_abx.marisa", "_u_xbc.marisa" and
    // "_r_xbx.marisa"; throws EfficientNGramError when one cannot be read or n < 2.
    EfficientNGram(const std::string& baseFilename, int n, double d, std::shared_ptr<const PellTokenizer> tokenizer);

    int n() const { return n_; }
    double d() const { return d_; }
    const PellTokenizer& tokenizer() const { return *tokenizer_; }

    // The probability of each of the 6000 ids coming next. Empty for a query
    // that cannot be answered: an id outside 0 to 16001, or a short context
    // and a tokenizer without a beginning-of-sequence id.
    std::vector<double> bulkPredict(std::span<const std::int32_t> context) const;

    // The count stored for the tokens (layout A), or none.
    static std::optional<std::uint32_t> storedCount(const marisa::Trie& trie, std::span<const std::int32_t> tokens);
    struct NextCounts {
        std::vector<std::uint32_t> counts;  // by id, 6000 entries
        std::uint32_t total = 0;
    };
    // The counts of the tokens seen after the context (layout B). Ids past
    // the vocabulary and counts past 32 bits are skipped; a total past 32 bits
    // makes the level count as unseen.
    static NextCounts nextTokenCounts(const marisa::Trie& trie, std::span<const std::int32_t> context);

private:
    int n_;
    double d_;
    std::shared_ptr<marisa::Trie> c_abc_, u_abx_, u_xbc_, r_xbx_;
    std::shared_ptr<const PellTokenizer> tokenizer_;
};

// The input continued greedily by the mix (1 − mixAlpha) log2 Pbase + mixAlpha log2 Pperson.
std::string generateText(const std::string& inputText, float mixAlpha, const EfficientNGram& lmBase,
                         const EfficientNGram& lmPerson, const PellTokenizer& tokenizer, int maxCount = 100);

}  // namespace kanakanji
