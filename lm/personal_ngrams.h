#pragma once
// Character n-gram counts learned from the user's commits, keyed by the model
// hash, with the total count of each context. Shared between the learned store,
// which changes them, and the blended models, which read them; main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lm/count_table.h"

namespace ravo {

class PersonalNGrams {
public:
    struct Estimate {
        float probability = 0;
        float weight = 0;
        bool operator==(const Estimate&) const = default;
    };

    // An order outside 2...8 stops the process.
    explicit PersonalNGrams(int order);

    int order() const { return order_; }
    std::uint64_t version() const { return version_; }
    bool isEmpty() const { return counts_.empty(); }

    std::int64_t count(std::string_view gram) const;
    // The n-grams (2 to `order` scalars) of `text`, reaching back into the end of `context`.
    static std::vector<std::string> grams(std::string_view text, std::string_view context, int order);
    // Changes the count of a gram of 2 to `order` scalars; a count never goes below zero.
    void add(std::string_view gram, std::int64_t delta);
    void removeAll();
    // Takes the counts of `loaded` (of the same order) in place of these, as a change.
    void replaceAll(PersonalNGrams&& loaded);
    // The probability of `scalar` after the longest recorded context at the end
    // of `history`, with its mixing weight; none when no context was recorded.
    std::optional<Estimate> personalLookup(char32_t scalar, std::span<const char32_t> history) const;

private:
    // Room for the longest order and one scalar more.
    using Buffer = std::array<char32_t, 9>;
    static std::u32string_view gramScalars(std::string_view gram, Buffer& buffer, std::u32string& slow);

    int order_;
    CountTable counts_;
    CountTable totals_;
    std::uint64_t version_ = 0;
};

}  // namespace ravo
