#pragma once
// A character n-gram model read in place from an "RVLM" file: a header, then
// three codebooks, then two tables, each a directory of buckets by the top
// bits of the n-gram hashes and the records ascending within each bucket:
// 5-byte records for the contexts (the hash's low 24 bits, a one-byte code of
// the log-probability and one of the backoff weight), 4-byte records for the
// n-grams without a backoff (most of them). A codebook holds 256 values,
// natural logarithms in thousandths: every value of its kind when there are
// no more, otherwise levels fitted to how the values are spread. With about
// 16 records a bucket, 24 bits leave a lookup of an absent n-gram one chance
// in a million of a false match. Typing reaches nearly every page of a
// model, so what stays resident is the file's size. A lookup reads one
// directory slot and one bucket of each table at most. Immutable once loaded,
// so any thread may score with it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace ravo {

class CharacterLanguageModel {
public:
    class ModelError : public std::runtime_error {
    public:
        enum class Code { malformed };
        explicit ModelError(Code code) : std::runtime_error("malformed language model"), code_(code) {}
        Code code() const { return code_; }

    private:
        Code code_;
    };

    static constexpr std::size_t headerSize = 32;
    static constexpr std::uint32_t formatVersion = 5;
    static constexpr std::size_t keySize = 3;
    static constexpr std::size_t contextRecordSize = keySize + 2;
    static constexpr std::size_t plainRecordSize = keySize + 1;
    static constexpr std::size_t codes = 256;
    // The log-probabilities of the contexts, their backoffs, the log-probabilities of the rest.
    static constexpr std::size_t codebooksSize = 3 * codes * 2;
    static constexpr std::uint32_t maximumBucketBits = 24;

    // One n-gram as the file holds it.
    struct Entry {
        std::uint64_t hash = 0;
        std::int16_t logProbability = 0;  // thousandths
        std::int16_t backoff = 0;
    };
    // The whole file for these entries (any order; of n-grams whose hashes
    // agree in the bits a table keeps, the first stays). An entry whose
    // backoff is 0 goes to the short-record table: a missing context adds 0 too.
    // Values are kept exactly when a codebook has room for all of their kind,
    // otherwise as the nearest of its levels.
    static std::string fileBytes(int order, float unseen, std::vector<Entry> entries);

    // Throws platform::FileError when the file cannot be read and ModelError
    // when its contents are not a model.
    explicit CharacterLanguageModel(const std::filesystem::path& path);

    int order() const { return order_; }
    std::uint32_t count() const { return contexts_.count + plain_.count; }
    // The n-grams with a backoff weight: indices 0 to contexts() - 1.
    std::uint32_t contexts() const { return contexts_.count; }
    float unseen() const { return unseen_; }

    // Sum of the natural-log probabilities of the text's scalars after the context.
    float logProbability(std::string_view text, std::string_view context) const;
    // One scalar after at most order - 1 preceding scalars, oldest first.
    float scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const;
    std::optional<std::uint32_t> findHash(std::uint64_t hash) const;

    // The hash bits the file keeps of entry `index` (its table's top bucket
    // bits and the low 24 bits); findHash finds the entry by it.
    std::uint64_t hash(std::uint32_t index) const;
    float logProbability(std::uint32_t index) const;
    float backoff(std::uint32_t index) const;

private:
    struct Table {
        std::uint32_t count = 0;
        std::uint32_t bits = 0;
        std::size_t recordSize = 0;
        const std::uint8_t* directory = nullptr;
        const std::uint8_t* records = nullptr;
        const std::uint8_t* probabilities = nullptr;  // codebooks
        const std::uint8_t* backoffs = nullptr;
        std::uint32_t bucketStart(std::uint64_t bucket) const;
        std::uint32_t key(std::uint32_t index) const;
        std::optional<std::uint32_t> find(std::uint64_t hash) const;
        std::uint64_t hash(std::uint32_t index) const;
    };
    platform::MappedFile file_;
    int order_ = 0;
    float unseen_ = 0;
    Table contexts_, plain_;
};

}  // namespace ravo
