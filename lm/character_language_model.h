#pragma once
// A character n-gram model read in place from an "RVLM" file: a header, then
// the ascending n-gram hashes, their log-probabilities and their backoff
// weights (natural logarithms, in thousandths). Immutable once loaded, so any
// thread may score with it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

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
    static constexpr std::uint32_t formatVersion = 1;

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

    std::uint64_t hash(std::uint32_t index) const;
    float logProbability(std::uint32_t index) const;
    float backoff(std::uint32_t index) const;

private:
    platform::MappedFile file_;
    int order_ = 0;
    std::uint32_t count_ = 0;
    float unseen_ = 0;
    const std::uint8_t* hashes_ = nullptr;
    const std::uint8_t* logProbabilities_ = nullptr;
    const std::uint8_t* backoffs_ = nullptr;
};

}  // namespace ravo
