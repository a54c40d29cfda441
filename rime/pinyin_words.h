#pragma once
// The read-only lexicon of Chinese words with their toneless pinyin readings
// and log-probabilities, from "pinyin-words.txt": the respeller splits
// sentences with it, scores words with it and lists homophones from it. The
// build also writes the table in binary form ("pinyin-words.bin"), which the
// program reads in place: a start neither parses nor copies the list.

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

class PinyinWords {
public:
    struct Spelling {
        std::string text;
        float logProbability = 0;
        bool operator==(const Spelling&) const = default;
    };
    // One word of a reading as the table holds it.
    struct SpellingView {
        std::string_view text;
        float logProbability = 0;
    };
    // Only the first few lines of a reading are listed as its spellings.
    static constexpr int spellingsPerReading = 6;

    // The stored rows, sorted by key, as in the binary form: 12 bytes a word
    // and a spelling, 16 a reading (the file keeps them 4-byte aligned).
#pragma pack(push, 4)
    struct WordRow {
        std::uint64_t key;
        float logProbability;
        bool operator==(const WordRow&) const = default;
    };
#pragma pack(pop)
    struct ReadingRow {
        std::uint64_t key;
        std::uint32_t first, end;
        bool operator==(const ReadingRow&) const = default;
    };
    struct SpellingRow {
        std::uint32_t offset, length;
        float logProbability;
        bool operator==(const SpellingRow&) const = default;
    };

    // The spellings of one reading, read from the table as they are visited.
    class Spellings {
    public:
        class iterator {
        public:
            using value_type = SpellingView;
            using difference_type = std::ptrdiff_t;
            iterator() = default;
            iterator(const SpellingRow* row, std::string_view text) : row_(row), text_(text) {}
            SpellingView operator*() const;
            iterator& operator++() {
                ++row_;
                return *this;
            }
            iterator operator++(int) {
                auto copy = *this;
                ++row_;
                return copy;
            }
            bool operator==(const iterator& other) const { return row_ == other.row_; }

        private:
            const SpellingRow* row_ = nullptr;
            std::string_view text_;
        };
        Spellings() = default;
        Spellings(std::span<const SpellingRow> rows, std::string_view text) : rows_(rows), text_(text) {}
        iterator begin() const { return {rows_.data(), text_}; }
        iterator end() const { return {rows_.data() + rows_.size(), text_}; }
        bool empty() const { return rows_.empty(); }
        std::size_t size() const { return rows_.size(); }

    private:
        std::span<const SpellingRow> rows_;
        std::string_view text_;
    };

    PinyinWords() = default;
    // Never fails: lines that are not word, reading and a positive weight are skipped.
    explicit PinyinWords(std::string_view data);
    static PinyinWords fromLines(const std::vector<std::string>& lines);
    // The text form. Throws platform::FileError when the file cannot be read.
    static PinyinWords fromFile(const std::filesystem::path& file);
    // The binary form, mapped. Throws platform::FileError when the file cannot
    // be read or is not such a table; a damaged row reads as missing.
    static PinyinWords fromBinaryFile(const std::filesystem::path& file);
    // The binary form of this table.
    std::string binary() const;

    std::optional<float> logProbability(std::string_view word, std::span<const std::string> syllables) const;
    // At most six spellings of the reading, in file order; empty when it is unknown.
    Spellings spellings(std::span<const std::string> syllables) const;

    // Keys: FNV-1a of the word, a tab and the reading; of the reading alone.
    static std::uint64_t wordKey(std::string_view word, std::span<const std::string> syllables);
    static std::uint64_t readingKey(std::span<const std::string> syllables);

    std::span<const WordRow> words() const { return words_; }
    std::span<const ReadingRow> readings() const { return readings_; }
    std::span<const SpellingRow> spellingRows() const { return spellings_; }
    std::string_view spellingText() const { return text_; }

private:
    struct Storage;
    // Owns what the views below look into: the parsed rows or the mapping.
    std::shared_ptr<const Storage> storage_;
    std::span<const WordRow> words_;
    std::span<const ReadingRow> readings_;
    std::span<const SpellingRow> spellings_;
    std::string_view text_;
};

}  // namespace ravo
