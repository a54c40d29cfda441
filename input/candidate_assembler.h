#pragma once
// Builds the shown candidate list around the engine's own candidates: learned
// words, foreign words, computed candidates, symbol names, the typed Latin
// letters and Chinese forms of Japanese names, each at its fixed place.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/composition.h"
#include "core/computed_candidates/computed_candidates.h"
#include "core/text_analysis/foreign_words.h"
#include "core/text_analysis/latin_inference.h"
#include "core/learned_word.h"
#include "core/settings_values.h"
#include "platform/clock.h"

namespace ravo {

class CandidateAssembler {
public:
    struct Input {
        InputMode mode = InputMode::english;
        bool includesRavoCandidates = false;
        CompositionState state;
        std::string context;
        std::string vocabulary;
        int pageSize = 5;
        ChineseScript chineseScript = ChineseScript::simplified;
        std::function<std::optional<std::string>(const std::string&)> chineseText;
        bool offersChineseForms = false;
        std::shared_ptr<const ForeignWords> foreignWords;
        platform::TimePoint now{};
    };

    CandidateAssembler(ComputedCandidates computed, std::optional<LatinInference> latin,
                       std::shared_ptr<LearnedStoreInterface> store);

    std::vector<Candidate> assemble(const Input& input) const;

    ComputedCandidates computed;
    // The session replaces its allow list when the settings change.
    std::optional<LatinInference> latin;
    std::shared_ptr<LearnedStoreInterface> store;

private:
    struct ForeignCandidates {
        std::vector<Candidate> established, leading, taught, following;
        std::optional<Candidate> guess;
        std::vector<Candidate> otherGuesses;
    };
    ForeignCandidates foreignCandidates(const Input& input, const std::string& typed) const;
};

// Re-ranks the engine's list by the text around the caret: same-length
// alternatives found there move before a first candidate that is not.
std::vector<Candidate> rankByContext(std::vector<Candidate> candidates, const std::string& context,
                                     const std::string& vocabulary);

}  // namespace ravo
