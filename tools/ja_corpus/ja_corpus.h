#pragma once
// Japanese text from packaged documents (manpages-ja's roff pages,
// debian-reference-ja's plain text), analysed with MeCab. The documents are
// split in two by a hash of their names: one part is counted (word and class
// pair frequencies for the dictionary generator, sentences for the character
// language model), the other gives the development set of readings and their
// sentences, so nothing the generator counts is ever evaluated.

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

// One in `heldOutEvery` documents goes to the development set.
inline constexpr std::uint32_t heldOutEvery = 5;
bool heldOut(std::string_view documentName);

struct Token {
    std::string surface, reading;  // reading in katakana, empty when MeCab has none
    int lcid = 0, rcid = 0;
    bool known = true;
    std::string partOfSpeech;  // MeCab's first two fields, "名詞,一般"
    long wordCost = 0;         // MeCab's cost of the word
    long pathCost = 0;         // MeCab's cost of the best path up to and including the word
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
