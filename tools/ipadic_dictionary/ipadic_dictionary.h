#pragma once
// Builds the default Japanese dictionary from MeCab's IPADIC source files
// (EUC-JP CSV word lists, matrix.def, dicrc).

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kanakanji/dictionary/dicdata_element.h"

namespace ipadic {

class GenerationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Summary {
    std::size_t words = 0;            // words written
    std::size_t skippedWords = 0;     // readings the character table cannot key
    std::size_t characters = 0;       // entries of the character-id table
    std::size_t costRows = 0;         // connection-cost files
    std::size_t predictionTables = 0; // follow-on word lists
    std::size_t countedWords = 0;     // words the counted text raised
    std::size_t compounds = 0;        // compounds added as words
    std::size_t commonWords = 0;      // words edict marks as common, raised
    std::size_t rareForms = 0;        // conjugated forms of classes the counted text seldom uses
    std::size_t rareHomophones = 0;   // conjugated forms of rare base forms behind common homophones
    std::size_t skkRaised = 0;        // words raised to lead their reading typed alone
    std::size_t katakanaParticles = 0;  // one-character katakana spellings put behind their hiragana
    std::size_t katakanaWords = 0;      // counted katakana words the source lacks, added
    std::size_t modelWords = 0;         // words the general-domain model priced
    std::size_t modelNouns = 0;         // the model's nouns the source lacks, added
    std::size_t unseenSpellings = 0;    // spellings neither the model nor the counted text has seen, put behind
    std::size_t katakanaNouns = 0;      // katakana nouns put behind the model's other spelling of their reading
    std::size_t supportingForms = 0;    // kana forms of supporting verbs raised to their reading's kanji verbs
    std::size_t kanaSpellings = 0;      // kana spellings the model prefers, added to their kanji's classes
};

// Word counts of analysed text: (surface, katakana reading, left id, right id) -> times.
struct WordCount {
    std::string word, ruby;
    std::int64_t lcid = 0, rcid = 0;
    auto operator<=>(const WordCount&) const = default;
};
using WordCounts = std::map<WordCount, std::int64_t>;

// Lines of "surface<TAB>reading<TAB>left id<TAB>right id<TAB>times"; malformed lines are skipped.
WordCounts readWordCounts(std::string_view table);

// A counted word rises to at least (best value of its reading) + countedLead +
// countWeight * ln((times + 1) / (times of the reading's most counted spelling + 1)).
inline constexpr float countWeight = 1.0f;
inline constexpr float countedLead = 0.1f;
std::size_t raiseCountedWords(std::vector<kanakanji::DicdataElement>& words, const WordCounts& counts);

// Words per class kept in one follow-on list, and from one left class.
inline constexpr std::size_t predictionWordsPerClass = 30;
inline constexpr std::size_t predictionWordsPerLeftClass = 3;

// Keeps each spelling with katakana and no kanji one step behind the best
// spelling of the same reading and class written in kanji that at least
// `commonKanjiWords` of the words use (the generator's reasons are in its source).
void preferCommonKanjiSpellings(std::vector<kanakanji::DicdataElement>& words, int commonKanjiWords = 150);

// Value steps behind for spellings only analysis needs: symbols and digits read
// as kana words, single katakana characters, single numerals; person names.
inline constexpr float analysisOnlyPenalty = 6.0f;
inline constexpr float numeralPenalty = 2.0f;
inline constexpr float personNamePenalty = 1.0f;
void priceAnalysisOnlySpellings(std::vector<kanakanji::DicdataElement>& words);

// Reads the source folder and writes the dictionary folder `output` (replacing
// it as a whole once everything is written). Throws GenerationError or
// platform::FileError.
// Kanji -> kanjidic frequency rank (1 the most frequent, 0 unranked), from kanjidic's lines.
using KanjiRanks = std::unordered_map<char32_t, int>;
KanjiRanks readKanjiRanks(std::string_view kanjidic);

// Each kanji of a spelling beyond `commonKanjiRank` (or unranked or unknown) costs rareKanjiPenalty.
inline constexpr int commonKanjiRank = 2000;
inline constexpr float rareKanjiPenalty = 2.0f;
void priceRareKanjiSpellings(std::vector<kanakanji::DicdataElement>& words, const KanjiRanks& ranks);

// A run of nouns of the counted text: MeCab's cost of its words and inner connections.
struct Compound {
    std::string word, ruby;
    std::int64_t lcid = 0, rcid = 0, times = 0, cost = 0;
};
// Lines of "surface<TAB>reading<TAB>left id<TAB>right id<TAB>times<TAB>cost".
std::vector<Compound> readCompounds(std::string_view table);

// Compounds seen at least compoundMinimumTimes become words valued compoundStep
// above their parts' path; spellings already in the dictionary are left alone.
inline constexpr std::int64_t compoundMinimumTimes = 2;
inline constexpr float compoundStep = 1.0f;
std::size_t addCompounds(std::vector<kanakanji::DicdataElement>& words, const std::vector<Compound>& compounds,
                         double costFactor);

// A katakana word the counted text writes at least katakanaMinimumTimes
// times that mecab-ipadic lacks (ダイアログ, ブラウザ: MeCab reads them as
// unknown words) becomes a common noun read as written, valued as the median
// counted katakana noun of the dictionary, and a step behind the best word of
// its reading when the counted text writes that reading more often otherwise
// (ナル behind なる). A word starting with a small kana or ー (ッチ) is a
// piece of a longer word and is not added. Gives the words added.
inline constexpr std::int64_t katakanaMinimumTimes = 3;
std::size_t addCountedKatakanaWords(std::vector<kanakanji::DicdataElement>& words, const WordCounts& counts);

// A one-character katakana spelling (ン, ヲ, デ: particles as analysis writes
// them, or pieces of katakana words it cut) stays katakanaParticleStep behind
// the best hiragana spelling of its reading, whatever the counted text says.
inline constexpr float katakanaParticleStep = 2.0f;
std::size_t priceKatakanaParticles(std::vector<kanakanji::DicdataElement>& words);

// Words edict marks as common (P): word -> katakana reading.
using CommonWords = std::unordered_multimap<std::string, std::string>;
CommonWords readEdictCommonWords(std::string_view edict);

// Each common word and each conjugated form of one (`baseForms[i]` is word i's
// base form) rises by commonWordStep.
inline constexpr float commonWordStep = 1.0f;
std::size_t raiseCommonWords(std::vector<kanakanji::DicdataElement>& words, const std::vector<std::string>& baseForms,
                             const CommonWords& common);

// Conjugated forms of a class the counted text uses fewer than
// `rareClassTimes` times (forms before ございます or がる, archaic forms) fall
// behind by classRarityWeight * ln((rareClassTimes + 1) / (times + 1)).
inline constexpr std::int64_t rareClassTimes = 30;
inline constexpr float classRarityWeight = 1.0f;
std::size_t priceRareClasses(std::vector<kanakanji::DicdataElement>& words, const std::vector<bool>& conjugated,
                             const WordCounts& counts);

// A conjugated form of a base form the counted text never uses falls behind
// by rareHomophonePenalty when a homophone of another base form is counted
// (重っ of 重る behind 思っ of 思う; edict marks both verbs common).
inline constexpr float rareHomophonePenalty = 1.5f;
std::size_t priceRareConjugatedHomophones(std::vector<kanakanji::DicdataElement>& words,
                                          const std::vector<std::string>& baseForms,
                                          const std::vector<bool>& conjugated, const WordCounts& counts);

// A supporting verb (ipadic's 非自立: いる, おく, みる, くる, しまう after
// て) written in kana is how it is written; mecab-ipadic prices it by its
// connection after て, and the word model in the search scores the kanji
// verb of its reading (置き, 来) as a stem and an ending whose inner link adds
// to it. A kana form rises to supportingLead from the best kanji verb or
// adjective form of its reading (a step behind it); its connection keeps it
// after て and behind particles (机に置き). `supporting[i]` says word i is
// such a form. Gives the words raised.
inline constexpr float supportingLead = -1.0f;
std::size_t priceSupportingKanaForms(std::vector<kanakanji::DicdataElement>& words, const std::vector<bool>& conjugated,
                                     const std::vector<bool>& supporting);

// skkdic's first candidate of each reading (okuri-nasi entries, annotations
// dropped): reading in katakana -> spelling.
using SkkFirsts = std::vector<std::pair<std::string, std::string>>;
SkkFirsts readSkkFirstCandidates(std::string_view skkdic);
// Every okuri-nasi candidate of skkdic, the same way: "KATAKANA READING<TAB>spelling".
std::unordered_set<std::string> readSkkWords(std::string_view skkdic);

// Readings typed alone should give skkdic's first spelling when it is a word
// of the dictionary that edict marks common or the counted text uses, unless
// the counted text spells the reading otherwise more often (空き, not 秋): the
// dictionary in `folder` converts each such reading, and where the first
// conversion is another spelling made only of content words (二+本 for
// にほん, 異常 for いじょう), the skkdic word rises to skkLead above it, by at
// most skkMaximumRaise. Clauses with a particle (法が), kana words (または)
// and loanwords (ページ) are left alone. Gives the words raised.
inline constexpr float skkLead = 0.3f;
inline constexpr float skkMaximumRaise = 3.0f;
// A word the general-domain model writes at least skkModelCommonLog10 often
// (model_unigrams.h; 日本 for にほん) may rise by up to skkModelMaximumRaise.
inline constexpr float skkModelCommonLog10 = -4.5f;
inline constexpr float skkModelMaximumRaise = 6.0f;
std::size_t preferSkkFirstCandidates(std::vector<kanakanji::DicdataElement>& words, const SkkFirsts& firsts,
                                     const CommonWords& common, const WordCounts& counts,
                                     const std::filesystem::path& folder,
                                     const std::unordered_map<std::string, float>& modelUnigrams = {});

// Class pairs of the counted text: (right id of the earlier word, left id of
// the later word) -> times; 0 stands for either end of a line. Lines of
// "right id<TAB>left id<TAB>times"; malformed lines are skipped.
using PairCounts = std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t>;
PairCounts readPairCounts(std::string_view table);

// Connection costs as the store reads them: [right id of the left word][left
// id of the right word], higher is better; row 0 is the start of a
// composition, column 1316 its end.
using CostMatrix = std::vector<std::vector<float>>;

// A composition starts where the user started typing, mostly at a clause
// (する, して after a committed noun), not where a sentence starts. The cost
// from the start into each class moves startWeight of the way towards the
// mean cost into it from what precedes it at the counted starts of clauses and
// lines (weighted by those counts, drawn back to the matrix by startSmoothing
// pseudo-counts).
inline constexpr float startSmoothing = 100.0f;
void priceCompositionStarts(CostMatrix& costs, const PairCounts& pairs, float startWeight);

// Measured through the session on the tuning split of the held-out text:
// 0 gives 90.2 % of weighted clauses and 72.1 % of sentences first, 0.3 gives
// 91.0 % and 72.1 %, 0.5 gives 91.1 % and 72.1 %, 0.65 gives 91.7 % and 71.3 %.
inline constexpr float measuredStartWeight = 0.5f;

// `wordCounts` is a table for readWordCounts, `compounds` one for readCompounds;
// `kanjidic` and `edict` the EUC-JP files; `model` an ARPA word model (model_unigrams.h).
Summary generate(const std::filesystem::path& source, const std::filesystem::path& output,
                 const std::optional<std::filesystem::path>& wordCounts = std::nullopt,
                 const std::optional<std::filesystem::path>& kanjidic = std::nullopt,
                 const std::optional<std::filesystem::path>& compounds = std::nullopt,
                 const std::optional<std::filesystem::path>& edict = std::nullopt,
                 const std::optional<std::filesystem::path>& skkdic = std::nullopt,
                 const std::optional<std::filesystem::path>& pairCounts = std::nullopt,
                 float startWeight = measuredStartWeight,
                 const std::optional<std::filesystem::path>& model = std::nullopt);

}  // namespace ipadic
