#pragma once
// A character n-gram model read in place from an "RVLM" file: a header, then
// two tables, each a directory of buckets and 8-byte records (the low 48 bits
// of an n-gram's hash and one value, a natural logarithm in thousandths):
// - the n-grams with their log-probabilities, bucketed by the hash of their
//   context (the n-gram without its last scalar);
// - the contexts with their backoff weights, bucketed by the hash of the
//   context one scalar shorter (without its first scalar).
// Every n-gram's context and every context's shorter context is in the
// contexts' table, so a lookup walks from the shortest context up and every
// bucket it reads belongs to a context that typing has just met. The buckets
// are laid out by how often their contexts occur in the counted text, most
// often first: the records that typing reads share a few pages at the front
// of the file, and the rare contexts' pages stay on disk.
// Immutable once loaded, so any thread may score with it.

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
    static constexpr std::uint32_t formatVersion = 3;
    static constexpr std::size_t recordSize = 8;
    static constexpr std::size_t slotSize = 8;
    static constexpr std::uint32_t maximumBucketBits = 24;

    // One n-gram as the builder gives it.
    struct Entry {
        std::u32string gram;
        std::int16_t logProbability = 0;  // thousandths
        std::int16_t backoff = 0;
        // How often the n-gram occurs in the counted text: the file puts the
        // records looked up after common contexts first.
        std::uint64_t uses = 0;
    };
    // The whole file for these entries (any order; of n-grams whose hashes
    // agree in the bits a table keeps, the first stays). The contexts the
    // walk needs and no entry names are added with a backoff of 0, which
    // changes no score.
    static std::string fileBytes(int order, float unseen, std::vector<Entry> entries);

    // Throws platform::FileError when the file cannot be read and ModelError
    // when its contents are not a model.
    explicit CharacterLanguageModel(const std::filesystem::path& path);

    int order() const { return order_; }
    // Records in the n-grams' table and in the contexts' table.
    std::uint32_t count() const { return ngrams_.count; }
    std::uint32_t contexts() const { return contexts_.count; }
    float unseen() const { return unseen_; }

    // Sum of the natural-log probabilities of the text's scalars after the context.
    float logProbability(std::string_view text, std::string_view context) const;
    // One scalar after at most order - 1 preceding scalars, oldest first.
    float scalarLogProbability(char32_t scalar, std::span<const char32_t> history) const;

    // What the file holds for one n-gram: its log-probability, and its
    // backoff weight when it is a context. None when absent.
    std::optional<float> storedLogProbability(std::u32string_view gram) const;
    std::optional<float> storedBackoff(std::u32string_view gram) const;

private:
    struct Table {
        std::uint32_t count = 0;
        std::uint32_t bits = 0;
        const std::uint8_t* directory = nullptr;
        const std::uint8_t* records = nullptr;
        // The value of the record keyed by `hash` in the bucket of `group`.
        std::optional<float> find(std::uint64_t group, std::uint64_t hash) const;
    };
    platform::MappedFile file_;
    int order_ = 0;
    float unseen_ = 0;
    Table ngrams_, contexts_;
};

}  // namespace ravo
