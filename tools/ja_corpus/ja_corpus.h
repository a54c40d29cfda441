#pragma once
// Japanese text from packaged documents (manual pages, plain-text and HTML
// manuals, message catalogues), analysed with MeCab. The documents of every
// source are split by a hash of their names: most are counted (word and class
// pair frequencies for the dictionary generator, sentences for the character
// language model); the others are held out and give the development sets
// (sentences, single clauses weighted by their frequency, and the most frequent
// clause readings) and a tuning split of the same kinds, so nothing the
// generator counts is ever evaluated and nothing evaluated is tuned on.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace jacorpus {

// Text lines of a roff page: macros dropped, their arguments kept, escapes removed.
std::vector<std::string> roffText(std::string_view roff);

// Paragraphs of a plain-text document: indented, wrapped lines joined.
std::vector<std::string> plainText(std::string_view text);

// Runs of Japanese (kana, kanji, the prolonged sound mark, 、) cut at 。！？
// and at every other character.
std::vector<std::string> japaneseRuns(std::string_view line);

// One in `heldOutEvery` documents is held out; of those, one in
// `tuningEvery` goes to the tuning split, the others to the development sets.
inline constexpr std::uint32_t heldOutEvery = 5;
inline constexpr std::uint32_t tuningEvery = 3;
bool heldOut(std::string_view documentName);
enum class Split { counted, development, tuning };
Split splitOf(std::string_view documentName);

// The text of an HTML page, one paragraph per block element (inline markup
// joins its neighbours), outside scripts and styles, entities decoded.
std::vector<std::string> htmlParagraphs(std::string_view html);

// Runs for the sentence sets: like japaneseRuns, but digits stay (half-width)
// and quotes and brackets are dropped without cutting.
std::vector<std::string> sentenceRuns(std::string_view line);

struct Token {
    std::string surface, reading;  // reading in katakana, empty when MeCab has none
    int lcid = 0, rcid = 0;
    bool known = true;
    std::string partOfSpeech;  // MeCab's first two fields, "名詞,一般"
    long wordCost = 0;         // MeCab's cost of the word
    long pathCost = 0;         // MeCab's cost of the best path up to and including the word
    std::string baseForm;      // MeCab's base form, empty when it has none
};

class Analyser {
public:
    explicit Analyser(const std::string& dictionaryFolder);
    ~Analyser();
    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;
    std::vector<Token> analyse(const std::string& text);

private:
    void* tagger_;
};

// A development case: the reading in hiragana and the sentence, when every
// token is a known word with a reading, the sentence has kanji and kana and
// does not start with a word that attaches to the one before (a run cut out of
// a longer sentence). 行 read くだり is MeCab's usual misreading of "line" in
// these documents: such cases are left out.
std::optional<std::pair<std::string, std::string>> developmentCase(const std::vector<Token>& tokens);

// An everyday-style case: unknown katakana words read as written, digits
// typed as digits, other unknown words refused; the same rules for where a
// sentence may start. Reading in hiragana (digits and 、 as they are).
std::optional<std::pair<std::string, std::string>> sentenceCase(const std::vector<Token>& tokens);

// The clauses of an analysed sentence: a content word with the words that
// attach to it (particles, auxiliaries, suffixes, dependent words) and the
// nouns of a compound. Clauses with a token that has no kana reading, digits
// or symbols are left out. Pairs of (reading in hiragana, text).
std::vector<std::pair<std::string, std::string>> clauses(const std::vector<Token>& tokens);

// Clause frequencies: (reading, text) -> times.
struct ClauseCounts {
    std::map<std::pair<std::string, std::string>, std::int64_t> times;
    void add(const std::vector<Token>& tokens);
    // "# weighted" header, then reading, text and times, most frequent first.
    std::string weightedTable() const;
    // The `rows` most frequent readings with their most frequent text.
    std::string firstCandidateTable(std::size_t rows) const;
};

struct Counts {
    // (surface, reading, lcid, rcid) -> times
    std::map<std::tuple<std::string, std::string, int, int>, std::int64_t> words;
    // (rcid of the earlier word, lcid of the later word) -> times; 0 is either end
    std::map<std::pair<int, int>, std::int64_t> pairs;
    // Runs of two to four nouns (初期 値, 高齢 者): (surface, reading, first lcid,
    // last rcid) -> times and MeCab's cost of the run's words and inner connections.
    struct Compound {
        std::int64_t times = 0;
        long cost = 0;
    };
    std::map<std::tuple<std::string, std::string, int, int>, Compound> compounds;
    void add(const std::vector<Token>& tokens);
    std::string wordTable() const;
    std::string pairTable() const;
    std::string compoundTable() const;
};

std::string gunzip(const std::filesystem::path& file);

}  // namespace jacorpus
