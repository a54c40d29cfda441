#pragma once
// Folded Latin spellings to loanwords, read in place from an "RVL1" file image.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/binary_image.h"

namespace ravo {

class LoanwordTable {
public:
    struct Entry {
        std::string key;
        std::vector<std::string> words;
        bool alsoJapanese = false;
        bool operator==(const Entry&) const = default;
    };

    using LoadErrorCode = BinaryFormatErrorCode;
    using LoadError = BinaryFormatError;

    // The file is untrusted (one table is downloaded): anything that does not
    // add up throws LoadError(invalidFormat).
    explicit LoanwordTable(std::string data);
    explicit LoanwordTable(BinaryImage image);
    // Memory-mapped; a read failure throws platform::FileError.
    static LoanwordTable contentsOf(const std::filesystem::path& path);

    std::uint32_t count() const { return count_; }
    std::optional<Entry> entry(std::string_view key) const;

    // File bytes for entries in any order.
    static std::string encode(const std::vector<Entry>& entries);

private:
    void validate();
    std::string_view keyAt(std::uint64_t index) const;

    BinaryImage data_;
    std::uint32_t count_ = 0;
    std::uint64_t keyBytesStart_ = 0;
    std::uint64_t wordBytesStart_ = 0;
};

}  // namespace ravo
