#pragma once
// Katakana renderings of a Latin word no loanword table knows: a joint-sequence
// (graphone) trigram model, read in place from an "RVK2" file image, searched
// with a beam over letter positions. Its n-gram tables are bucketed by their
// first graphone and sorted within a bucket: a lookup reads one directory
// slot and searches one bucket.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/binary_image.h"

namespace ravo {

class KatakanaGuesser {
public:
    static constexpr int maximumChunk = 3;    // letters
    static constexpr int maximumLength = 32;  // bytes
    static constexpr int defaultBeam = 10;

    struct Header {
        std::uint32_t magic = 0;
        std::uint32_t graphones = 0;
        std::uint32_t bigrams = 0;  // n-grams in each table
        std::uint32_t trigrams = 0;
        std::uint32_t backoffs = 0;
        std::uint32_t textBytes = 0;
        float unigramBackoff = 0;
        std::uint32_t reserved = 0;
    };

    struct Model {
        struct Graphone {
            std::string letters;
            std::string kana;
            float unigram = 0;
            float backoff = 0;
        };
        struct Bigram {
            std::uint16_t last;
            std::uint16_t graphone;
            float value;
        };
        struct Trigram {
            std::uint16_t previous;
            std::uint16_t last;
            std::uint16_t graphone;
            float value;
        };
        struct SecondOrderBackoff {
            std::uint16_t previous;
            std::uint16_t last;
            float value;
        };
        // Index 0 is the word start, 1 the word end; graphones with the same
        // letters stand next to each other.
        std::vector<Graphone> graphones;
        float unigramBackoff = 0;
        std::vector<Bigram> bigrams;
        std::vector<Trigram> trigrams;
        std::vector<SecondOrderBackoff> secondOrderBackoffs;
    };

    struct Guess {
        std::string text;
        float score;  // natural log of the summed path probabilities
        bool operator==(const Guess&) const = default;
    };

    using LoadErrorCode = BinaryFormatErrorCode;
    using LoadError = BinaryFormatError;

    // Validates the image as untrusted data; throws LoadError(invalidFormat).
    explicit KatakanaGuesser(std::string data);
    explicit KatakanaGuesser(BinaryImage image);
    // Memory-mapped; a read failure throws platform::FileError.
    static KatakanaGuesser contentsOf(const std::filesystem::path& path);

    const Header& header() const { return header_; }

    // At most `limit` guesses, best first; empty for a word that is not 1 to 32
    // letters a–z.
    std::vector<Guess> guesses(std::string_view word, int limit, int beam = defaultBeam) const;

    // Base-27 number of the letters (a = 1 … z = 26), first letter most significant.
    static std::uint32_t chunkIndex(std::string_view letters);

    static std::string encode(const Model& model);

private:
    void validate();
    float probability(std::uint16_t previous, std::uint16_t last, std::uint16_t graphone, float secondOrder) const;
    float secondOrderBackoff(std::uint16_t previous, std::uint16_t last) const;
    struct Table {
        std::uint64_t count = 0, restBytes = 0, directory = 0, rests = 0, values = 0;  // offsets in the image
    };
    float lookup(const Table& table, std::uint16_t bucket, std::uint32_t rest) const;
    std::string text(std::uint16_t graphone) const;

    BinaryImage data_;
    std::string_view bytes_;  // of data_, whose image copies share
    Header header_;
    std::uint64_t unigrams_ = 0, backoffs_ = 0, texts_ = 0, chunks_ = 0, textBytes_ = 0;
    Table bigramTable_, trigramTable_, backoffTable_;
};

}  // namespace ravo
