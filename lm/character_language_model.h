#pragma once
// A character n-gram model read in place from an "RVLM" file: a header, a
// directory of buckets by the top bits of the n-gram hashes, then one 8-byte
// record per n-gram (the hash's low 32 bits, its log-probability and its
// backoff weight, natural logarithms in thousandths), ascending within each
// bucket. A lookup reads one directory slot and one bucket, so the pages that
// typing touches are what stays resident. Immutable once loaded, so any
// thread may score with it.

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

    static constexpr std::size_t headerSize = 24;
    static constexpr std::uint32_t formatVersion = 2;
    static constexpr std::size_t recordSize = 8;
    static constexpr std::uint32_t maximumBucketBits = 24;

    // One n-gram as the file holds it.
    struct Entry {
        std::uint64_t hash = 0;
        std::int16_t logProbability = 0;  // thousandths
        std::int16_t backoff = 0;
    };
    // The whole file for these entries (any order; of n-grams whose hashes
    // agree in the bits the file keeps, the first stays).
    static std::string fileBytes(int order, float unseen, std::vector<Entry> entries);

    // Throws platform::FileError when the file cannot be read and ModelError
    // when its contents are not a model.
    explicit CharacterLanguageModel(const std::filesystem::path& path);

    int order() const { return order_; }
    std::uint32_t count() const { return count_; }
    float unseen() const { return unseen_; }

    // Sum of the natural-log probabilities of the text's scalars after the context.
    float logProbability(std::string_view text, std::string_view context) const;
    // One scalar after at most order - 1 preceding scalars, oldest first.
    float scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const;
    std::optional<std::uint32_t> findHash(std::uint64_t hash) const;

    // The hash bits the file keeps of entry `index` (the top bucket bits and
    // the low 32 bits); findHash finds the entry by it.
    std::uint64_t hash(std::uint32_t index) const;
    float logProbability(std::uint32_t index) const;
    float backoff(std::uint32_t index) const;

private:
    platform::MappedFile file_;
    int order_ = 0;
    std::uint32_t count_ = 0;
    float unseen_ = 0;
    std::uint32_t bucketBits_ = 0;
    const std::uint8_t* directory_ = nullptr;
    const std::uint8_t* records_ = nullptr;
    std::uint32_t bucketStart(std::uint64_t bucket) const;
    std::uint32_t key(std::uint32_t index) const;
};

}  // namespace ravo
