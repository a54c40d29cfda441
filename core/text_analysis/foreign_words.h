#pragma once
// Which loanwords a typed Latin spelling stands for: the loanword tables first,
// katakana guesses only when they know nothing and the spelling is no romaji.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_analysis/katakana_guesser.h"
#include "core/text_analysis/loanword_table.h"

namespace ravo {

class ForeignWords {
public:
    static constexpr std::string_view bundledDictionaryFile = "loanwords.bin";
    static constexpr std::string_view guesserFile = "katakana-guesser.bin";

    struct Match {
        std::string spelling;  // the folded key, not the typed text
        std::vector<std::string> words;
        bool alsoJapanese = false;
        std::vector<std::string> guesses;  // empty whenever words are found
        bool operator==(const Match&) const = default;
    };

    ForeignWords(std::vector<LoanwordTable> tables, std::optional<KatakanaGuesser> guesser);

    // "loanwords.bin" and "katakana-guesser.bin" from `lexicon`, then the table at
    // `download`; files that cannot be used are skipped. Null when nothing loaded.
    static std::shared_ptr<const ForeignWords> load(const std::filesystem::path& lexicon,
                                                    const std::optional<std::filesystem::path>& download);

    const std::vector<LoanwordTable>& tables() const { return tables_; }
    const std::optional<KatakanaGuesser>& guesser() const { return guesser_; }

    // None only when the text is no spelling at all.
    std::optional<Match> match(std::string_view typed) const;

private:
    std::vector<LoanwordTable> tables_;
    std::optional<KatakanaGuesser> guesser_;
};

}  // namespace ravo
