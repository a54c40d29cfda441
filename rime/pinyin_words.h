#pragma once
// The read-only lexicon of Chinese words with their toneless pinyin readings
// and log-probabilities, from "pinyin-words.txt": the respeller splits
// sentences with it, scores words with it and lists homophones from it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravo {

class PinyinWords {
public:
    struct Spelling {
        std::string text;
        float logProbability = 0;
        bool operator==(const Spelling&) const = default;
    };
    // Only the first few lines of a reading are listed as its spellings.
    static constexpr int spellingsPerReading = 6;

    PinyinWords() = default;
    // Never fails: lines that are not word, reading and a positive weight are skipped.
    explicit PinyinWords(std::string_view data);
    static PinyinWords fromLines(const std::vector<std::string>& lines);
    // Throws platform::FileError when the file cannot be read.
    static PinyinWords fromFile(const std::filesystem::path& file);

    std::optional<float> logProbability(std::string_view word, std::span<const std::string> syllables) const;
    // At most six spellings of the reading, in file order; empty when it is unknown.
    std::span<const Spelling> spellings(std::span<const std::string> syllables) const;

    // Keys: FNV-1a of the word, a tab and the reading; of the reading alone.
    static std::uint64_t wordKey(std::string_view word, std::span<const std::string> syllables);
    static std::uint64_t readingKey(std::span<const std::string> syllables);

    const std::unordered_map<std::uint64_t, float>& words() const { return words_; }
    const std::unordered_map<std::uint64_t, std::pair<std::int32_t, std::int32_t>>& spellingRanges() const {
        return spellingRanges_;
    }
    const std::vector<Spelling>& spellingList() const { return spellingList_; }

private:
    std::unordered_map<std::uint64_t, float> words_;
    std::unordered_map<std::uint64_t, std::pair<std::int32_t, std::int32_t>> spellingRanges_;
    std::vector<Spelling> spellingList_;
};

}  // namespace ravo
