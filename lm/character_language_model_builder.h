#pragma once
// Turns sentences into an "RVLM" character model: counts the n-grams of each
// sentence, estimates interpolated Kneser-Ney probabilities, prunes rare long
// n-grams and those the backoff already predicts well, and writes
// log-probabilities with backoff weights.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ravo {

class CharacterLanguageModelBuilder {
public:
    struct Model {
        std::string data;  // the complete file
        std::uint32_t entries = 0;
    };

    // An order outside 2...8 stops the process.
    explicit CharacterLanguageModelBuilder(int order);

    int order() const { return order_; }
    std::int64_t sentences() const { return sentences_; }
    int minimumCount = 2;  // n-grams of three or more scalars seen fewer times are pruned
    // Relative-entropy pruning (Stolcke): an n-gram of two or more scalars goes
    // when leaving it to the backoff moves the model by less than this many nats,
    // weighted by how often its history occurs in the counted text. An n-gram
    // that is the history of a kept longer one stays. 0 keeps them all.
    double pruneThreshold = 0;

    void add(std::string_view sentence) { add(sentence, 1); }
    // Counts the sentence as if it had been added `times` times (a weighted word list).
    void add(std::string_view sentence, std::int64_t times);

    // None until a sentence has been counted: the unseen value needs statistics.
    std::optional<Model> build() const;

    // An n-gram of up to 8 scalars packed into three words, 21 bits a scalar
    // (stored plus one, so absent scalars are zero); packed keys compare like
    // their scalar sequences.
    struct Gram {
        std::array<std::uint64_t, 3> words{};

        static Gram of(const char32_t* scalars, std::size_t length);
        std::size_t length() const;
        char32_t at(std::size_t i) const;
        Gram withoutFirst() const;
        Gram withoutLast() const;
        std::u32string scalars() const;
        bool operator==(const Gram&) const = default;
        auto operator<=>(const Gram&) const = default;
    };
    struct GramHash {
        std::size_t operator()(const Gram& g) const;
    };

    std::int64_t count(std::u32string_view gram) const;

private:
    int order_;
    std::int64_t sentences_ = 0;
    std::unordered_map<Gram, std::int64_t, GramHash> counts_;
};

}  // namespace ravo
