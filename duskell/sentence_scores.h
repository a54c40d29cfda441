#pragma once
// The blended model's scores of whole conversions after one context, kept
// scalar by scalar: a text that begins as one scored before is scored from
// where the two part. Typing changes the end of a sentence, and the re-ranked
// candidates mostly share their start, so a key costs what changed. The sums
// run in the model's own order, so every score equals logProbability's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

class BlendedLanguageModel;

class SentenceScores {
public:
    // Texts remembered per context; the oldest goes first.
    static constexpr std::size_t capacity = 32;

    // BlendedLanguageModel::logProbability(text, context), exactly.
    float score(const BlendedLanguageModel& model, std::string_view text, std::string_view context);
    void clear();

    // Scalars of the last score that were read from an earlier one, for the tests.
    std::size_t lastReused() const { return lastReused_; }

private:
    struct Scored {
        std::u32string scalars;
        std::vector<float> totals;  // the sum after each scalar
    };

    std::uint64_t identity_ = 0;  // of the model the kept scores are of; 0 none
    std::uint64_t version_ = 0;
    std::string context_;
    std::u32string history_;  // the history before a text's first scalar
    std::vector<Scored> scored_;
    std::size_t next_ = 0;  // the entry to replace when full
    std::size_t lastReused_ = 0;
};

}  // namespace ravo
