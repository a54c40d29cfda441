#pragma once
// Typo correction: the readings a span of typed Japanese input could have had
// if some keys were mistyped or a voicing mark was left out, each with a
// penalty. The search replaces typed elements by the alternatives of a typo
// table and feeds them through the input tables as the composing text does.

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/composing_text.h"
#include "kanakanji/composing/lattice_index.h"
#include "kanakanji/composing/roman2kana_typo_rule.h"

namespace kanakanji {

class TypoCorrectionGenerator {
public:
    using InputElement = ComposingText::InputElement;
    using ConvertTargetElements = ComposingText::ConvertTargetElements;

    // One alternative for a run of typed elements.
    struct TypoCandidate {
        std::vector<InputElement> inputElements;
        float weight = 0;       // 0 for the input as typed
        int consumedCount = 0;  // how many typed elements it stands for
        friend bool operator==(const TypoCandidate&, const TypoCandidate&) = default;
    };

    // Alternatives keyed by the katakana form of a run's text: `direct` for
    // runs typed in the direct style, `roman2Kana` for romaji runs.
    struct Table {
        std::unordered_map<std::string, std::vector<TypoCandidate>> direct;
        std::unordered_map<std::string, std::vector<TypoCandidate>> roman2Kana;
        int maxKeyLength = 1;

        // The built-in kana and romaji alternatives, and a table without any.
        static const Table& defaultTable();
        static const Table& emptyTable();
        // The table with the rules' candidates appended to `roman2Kana`.
        Table addingRules(const std::vector<Roman2KanaTypoRule>& rules) const;
        friend bool operator==(const Table&, const Table&) = default;
    };

    // The span: its first element, and the indices its last element may have.
    struct ProcessRange {
        struct Range {
            int lowerBound;
            int upperBound;  // excluded
            bool contains(int i) const { return lowerBound <= i && i < upperBound; }
            friend bool operator==(const Range&, const Range&) = default;
        };
        int leftIndex;
        Range rightIndexRange;
        friend bool operator==(const ProcessRange&, const ProcessRange&) = default;
    };

    // A pending search state: the runs chosen so far for the span, how many
    // typed elements from leftIndex on they consumed, and the penalty.
    struct State {
        ConvertTargetElements convertTargetElements;
        int count = 0;
        float penalty = 0;
    };

    struct Reading {
        CharacterList reading;  // katakana
        LatticeIndex endIndex;  // the input index of the reading's last element
        float penalty;
    };

    // 0 ≤ range.leftIndex < range.rightIndexRange.upperBound ≤ inputs.size().
    TypoCorrectionGenerator(std::vector<InputElement> inputs, ProcessRange range, const Table& table);

    // The next reading in depth-first order; nothing once exhausted.
    std::optional<Reading> next();

    // Whether the settled text of the runs (what no later element can change)
    // begins with the prefix. Both sides compare in katakana, the form that
    // next() gives its readings in, so an owner can prune with a failed
    // reading prefix as it stands.
    static bool stableTextHasPrefix(const ConvertTargetElements& runs, std::span<const Character> prefix);

    static std::vector<TypoCandidate> typoCandidates(std::span<const InputElement> run, const Table& table);
    static std::optional<State> initialState(const TypoCandidate& candidate,
                                             const std::vector<ConvertTargetElements>& contexts);
    static bool isRunPrefix(const ConvertTargetElements& old, const ConvertTargetElements& updated);
    static std::optional<CharacterList> finalizedReading(const ConvertTargetElements& old, const InputElement& next,
                                                         const ConvertTargetElements& updated);

    float maxPenalty = 10.5f;
    std::vector<InputElement> inputs;
    ProcessRange range;
    std::vector<std::vector<TypoCandidate>> nodes;  // alternatives of the runs starting at leftIndex + i
    int count;                                     // span positions
    std::vector<State> stack;                      // the last is the top
};

}  // namespace kanakanji
