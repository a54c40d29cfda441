#pragma once
// A word trigram model over reading/spelling pairs (`きょう/今日`, verbs as
// stem and ending, `か/買` `う/う`), for scoring whole conversions word by word.
// The file holds the words in a marisa trie (a word's id is its key id), each
// word's bigrams and each pair's trigrams as a range of records sorted by the
// last word's id, and the log10 probabilities and back-offs quantized to one
// byte each. It is read in place from a memory map, paged in by the lookups:
// a checksum over the header and the trie guards the trie, which libmarisa
// does not check, and the lookups stay within bounds of damaged offsets.
// A file of another layout is refused.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kanakanji/dictionary/dicdata_element.h"

namespace kanakanji {

struct WordModelError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class WordModel {
public:
    static constexpr std::int32_t unknown = -1;

    // Throws WordModelError for a file that cannot be read or is damaged.
    static std::shared_ptr<const WordModel> open(const std::filesystem::path& path);
    static std::shared_ptr<const WordModel> fromBytes(std::string bytes);
    // The model of an ARPA text (1- to 3-grams), as the file holds it. A
    // bigram or trigram whose log10 probability lies within `prune` of what
    // backing off gives is left out (a bigram that is the history of a kept
    // trigram stays, for its back-off).
    static std::string build(std::string_view arpa, float prune = 0);

    ~WordModel();
    WordModel(const WordModel&) = delete;
    WordModel& operator=(const WordModel&) = delete;

    std::size_t wordCount() const;
    std::size_t bigramCount() const;
    std::size_t trigramCount() const;
    // The id of a "reading/spelling" word (reading in hiragana), or unknown.
    std::int32_t id(std::string_view word) const;
    // log10 p(w | u v) with back-off; u or v unknown shortens the history.
    float logProbability(std::int32_t u, std::int32_t v, std::int32_t w) const;

    // The model's words of a conversion's words: a word's own reading and
    // spelling, else its stem and its hiragana ending (書か as か/書 か/か);
    // unknown where the model has neither.
    std::vector<std::int32_t> words(const std::vector<DicdataElement>& data) const;
    void appendWords(const DicdataElement& element, std::vector<std::int32_t>& out) const;
    // log10 of the sentence's words from the sentence start, an unknown word
    // at unknownLog10 and cutting the history; with the end mark when `complete`.
    static constexpr float unknownLog10 = -7.0f;
    float score(const std::vector<std::int32_t>& ids, bool complete) const;

    // The sentence marks' ids (unknown when the model lacks them).
    std::int32_t startWord() const;
    std::int32_t endWord() const;
    // The bigrams that follow a word: a range of the bigram records, found once
    // per word so that each follower costs a search of that range only.
    struct Followers {
        std::uint32_t from = 0, to = 0;
    };
    Followers followers(std::int32_t v) const;
    // log10 p(w | v) - log10 p(w): what the word before tells of w; v's
    // back-off where the pair was not counted, 0 when either is unknown.
    float lift(std::int32_t v, Followers followersOfV, std::int32_t w) const;
    // log10 p(w), unknownLog10 for an unknown word.
    float unigram(std::int32_t w) const;
    // The trigrams that follow the pair u v (a range of the trigram records),
    // with the pair's back-off, found once per pair of a search.
    struct Context {
        std::uint32_t from = 0, to = 0;
        float backoff = 0;
    };
    Context context(std::int32_t u, std::int32_t v) const;
    // log10 p(w | u v) - log10 p(w | v), given `liftOfW` = lift(v, .., w): what
    // the word before v tells of w; the pair's back-off where u v w was not
    // counted, 0 for an unknown w.
    float contextGain(Context uv, std::int32_t w, float liftOfW) const;

    struct Body;  // the file's parts, as read

private:
    explicit WordModel(std::unique_ptr<Body> body);
    std::unique_ptr<Body> body_;
};

}  // namespace kanakanji
