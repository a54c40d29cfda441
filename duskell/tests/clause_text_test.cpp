// Clause lengths worked out without completing the composition agree with the
// completion itself.

#include <gtest/gtest.h>

#include "duskell/clause_text.h"

namespace ravo {
namespace {

namespace kk = kanakanji;
using kk::ComposingCount;

// Inserts one key at a time, as typing does, so that roman keys are converted step by step and an
// unfinished ending stays pending. Pieces with different styles can follow each other in one text.
kk::ComposingText typed(const std::vector<std::pair<std::string, kk::InputStyle>>& pieces) {
    kk::ComposingText text;
    for (const auto& [keys, style] : pieces)
        for (const char key : keys) text.insertAtCursorPosition(std::string(1, key), style);
    return text;
}

// The expected value: completes a copy, so the caller's input stays whole for the next count, and
// returns by how many characters the converted text shrank.
int completedLength(const ComposingCount& count, const kk::ComposingText& input) {
    kk::ComposingText rest = input;
    rest.prefixComplete(count);
    return clause_text::characterCount(input.convertTarget) - clause_text::characterCount(rest.convertTarget);
}

// Builds a composite nested to the left: `emptyInputs` counts of zero inputs, then one surface
// count per cut. Cuts {2, 1} with emptyInputs 3 give input 0, 0, 0, then surface 2, 1. One zero
// input leads even when emptyInputs is below 1.
ComposingCount startingOnCharacters(const std::vector<int>& cuts, int emptyInputs = 1) {
    ComposingCount count = ComposingCount::inputCount(0);
    for (int i = 1; i < emptyInputs; ++i) count = ComposingCount::composite(count, ComposingCount::inputCount(0));
    for (const int n : cuts) count = ComposingCount::composite(count, ComposingCount::surfaceCount(n));
    return count;
}

TEST(ClauseText, CharactersTakenWithoutInputAreWhatCompletionTakes) {
    const auto roman = kk::InputStyle::roman2kana();
    const auto direct = kk::InputStyle::direct();
    const std::vector<kk::ComposingText> inputs = {
        typed({{"kyouhaiitenki", roman}}),
        typed({{"konnnichiha", roman}}),
        typed({{"shinnyuu", roman}}),
        typed({{"kan", roman}}),            // a pending n at the end
        typed({{"tteikkya", roman}}),       // doubled consonants and a pending kya
        typed({{"abc", direct}, {"nihonn", roman}, {"xyz", direct}}),
    };
    for (const auto& input : inputs) {
        const int length = clause_text::characterCount(input.convertTarget);
        std::vector<ComposingCount> counts;
        // Runs from one below zero to one past the end, so that cuts out of range must agree with
        // the completion too.
        for (int n = -1; n <= length + 1; ++n) {
            counts.push_back(startingOnCharacters({n}));
            counts.push_back(startingOnCharacters({n}, 3));
            // With length 5 and n = 3, m takes 0 and 2, giving the cuts {3, 0, 1} and {3, 2, 1}.
            // At the largest m the cuts can add up to more than the text holds.
            for (int m = 0; m <= length - n + 1; m += 2) counts.push_back(startingOnCharacters({n, m, 1}));
        }
        for (const auto& count : counts) {
            const auto taken = clause_text::charactersTakenWithoutInput(count, input);
            // Stops the test when there is no value, as the next line dereferences it.
            ASSERT_TRUE(taken) << input.convertTarget;
            EXPECT_EQ(*taken, completedLength(count, input)) << input.convertTarget;
        }
    }
}

// The shortcut must give no value here, which leaves the caller to run the real completion. The
// cases are a bare surface count without a zero input before it, counts that take inputs before or
// after a cut, a zero input after the cut, and zero inputs with no cut at all.
TEST(ClauseText, CountsThatConsumeInputAreLeftToCompletion) {
    const auto input = typed({{"kyouhaiitenki", kk::InputStyle::roman2kana()}});
    const ComposingCount empty = ComposingCount::inputCount(0);
    const ComposingCount cases[] = {
        ComposingCount::inputCount(3),
        ComposingCount::surfaceCount(2),
        ComposingCount::composite(ComposingCount::inputCount(2), ComposingCount::surfaceCount(2)),
        ComposingCount::composite(ComposingCount::composite(empty, ComposingCount::surfaceCount(2)), empty),
        ComposingCount::composite(ComposingCount::composite(empty, ComposingCount::surfaceCount(2)),
                                  ComposingCount::inputCount(4)),
        ComposingCount::composite(empty, empty),
    };
    for (const auto& count : cases) EXPECT_FALSE(clause_text::charactersTakenWithoutInput(count, input));
}

}  // namespace
}  // namespace ravo
