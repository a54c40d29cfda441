#pragma once
// Word completions for a partial word in a language, from packaged word lists
// (wamerican for English, hunspell-el's list for Greek). Lists are read on
// the first request for their language and kept.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    // Completions of `partialWord`, the most likely first; nothing when the
    // language has no word list.
    virtual std::optional<std::vector<std::string>> completions(std::string_view partialWord,
                                                                std::string_view language) = 0;

    // The process-wide checker over the packaged word lists.
    static std::shared_ptr<SpellChecker> shared();
};

// One word list: which language codes it serves and where it lies.
struct WordListSource {
    std::string language;  // primary language subtag, "en" or "el"
    std::filesystem::path path;
    std::string encoding = "UTF-8";  // any ICU converter name
    bool firstLineIsCount = false;   // hunspell lists start with their word count
};

class WordListSpellChecker final : public SpellChecker {
public:
    explicit WordListSpellChecker(std::vector<WordListSource> sources, std::size_t maxCompletions = 10);

    std::optional<std::vector<std::string>> completions(std::string_view partialWord,
                                                        std::string_view language) override;

    // The lists of the packages scripts/setup installs.
    static std::vector<WordListSource> packagedSources();

private:
    struct WordList {
        std::string keys;                   // lower-cased words, NUL-separated
        std::vector<std::uint32_t> offsets; // sorted by key
        std::vector<std::uint32_t> words;   // offset into `originals`, or UINT32_MAX: the key itself
        std::string originals;
        std::string_view key(std::size_t i) const;
        std::string_view word(std::size_t i) const;
    };
    const WordList* list(std::string_view language);
    static std::optional<WordList> read(const WordListSource& source);

    std::vector<WordListSource> sources_;
    std::size_t maxCompletions_;
    std::mutex mutex_;
    std::vector<std::optional<std::optional<WordList>>> loaded_;  // per source: not tried / failed / list
};

}  // namespace platform
