#pragma once
// Reading the n-gram sections of an ARPA language model text, for the word
// model's builder and the dictionary generator's word prices.

#include <string_view>
#include <vector>

namespace kanakanji::arpa {

struct Gram {
    std::vector<std::string_view> words;  // views into the text
    float probability = 0;                // log10
    float backoff = 0;                    // log10; 0 where the line has none
};

// Whether the text has a "\n-grams:" section.
bool hasSection(std::string_view text, int n);

// The lines of the "\n-grams:" section, in file order: "log10 p<TAB>w1 … wn
// [<TAB>back-off]". Lines whose probability is not a finite number <= 0,
// whose word count is not n or whose words are not UTF-8 are skipped; an
// unreadable back-off reads as 0. Probabilities are given as written (<s>'s
// -99 too). Empty when the section is missing.
std::vector<Gram> readSection(std::string_view text, int n);

}  // namespace kanakanji::arpa
