#pragma once
// The Chinese development set: clauses of simplified Chinese cut from zh_CN
// message catalogues that no generator counts, each with its toneless pinyin
// taken from the word readings of a Rime dictionary.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravo::chineseeval {

struct Clause {
    std::string text;
    std::string pinyin;  // syllables joined by single spaces
    bool operator==(const Clause&) const = default;
};

// The translated messages of a GNU .mo file (either byte order); empty when it is not one.
std::vector<std::string> moTranslations(std::string_view bytes);

// Runs of Han characters between punctuation, non-Han text and line ends,
// of `shortest` to `longest` characters.
std::vector<std::string> clauses(std::string_view text, std::size_t shortest, std::size_t longest);

// Word readings from a Rime dictionary's "word<TAB>pin yin<TAB>weight" lines.
class Readings {
public:
    explicit Readings(std::string_view rimeDictionary);
    // The likeliest reading covering the clause with known words, or empty.
    std::string pinyin(std::string_view clause) const;

private:
    struct Reading {
        std::string pinyin;
        double logWeight;
    };
    std::vector<std::pair<std::string, Reading>> sorted_;  // by word
    std::size_t longest_ = 1;
    const Reading* find(std::string_view word) const;
};

// Development-set lines "pinyin<TAB>clause": a test set of the conversion evaluation.
std::string format(const std::vector<Clause>& clauses);

}  // namespace ravo::chineseeval
