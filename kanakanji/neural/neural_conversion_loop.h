#pragma once
// The neural conversion loop: the lattice search proposes, the model judges
// the best proposal, and a disagreement comes back as a constraint the next
// search must honour; until the model accepts, gives up, the call limit is
// reached or the time budget runs out. Between keystrokes only the cache
// carries over (the first constraint and the first lattice).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kanakanji/conversion/kana2kanji.h"
#include "kanakanji/conversion/neural_conversion.h"
#include "kanakanji/neural/pell_context.h"
#include "platform/clock.h"


namespace kanakanji {

// "PrefixConstraint(constraint: "…", hasEOS: …, ignoreMemoryAndUserDictionary: …)".
std::string description(const Kana2Kanji::PrefixConstraint& constraint);
// Some bytes, or the end mark.
bool isActive(const Kana2Kanji::PrefixConstraint& constraint);
// The first constraint of a run after this cache, for the new conversion target.
Kana2Kanji::PrefixConstraint newConstraint(const PellornCache& cache, const std::string& convertTarget);

struct ReviewOutcome {
    enum class Kind { finish, rebuild, retry };
    Kind kind = Kind::rebuild;
    // finish
    Kana2Kanji::PrefixConstraint constraint;
    std::vector<CandidateEvaluationResult::AlternativeConstraint> alternatives;
    bool satisfied = false;
    // retry
    std::size_t candidateIndex = 0;
    bool operator==(const ReviewOutcome&) const = default;
};

// What one evaluation decides; changes the constraint in place.
ReviewOutcome reviewEvaluation(std::size_t index, const std::vector<Candidate>& candidates,
                               const CandidateEvaluationResult& result, Kana2Kanji::PrefixConstraint& constraint);

// How long one conversion may hold its thread before the lattice result stands.
// The model's share ends `reserve` before the limit, which the lattice build
// and result assembly that follow an abandoned run take.
struct NeuralBudget {
    const platform::Clock* clock = nullptr;  // none: no limit
    std::chrono::milliseconds limit{100};
    std::chrono::milliseconds reserve{40};
    std::optional<platform::TimePoint> deadlineFromNow() const {
        if (!clock) return std::nullopt;
        return clock->now() + limit - std::min(reserve, limit);
    }
};

// Judges one candidate under the current constraint (the model's scoreCandidate, or a test's script).
using CandidateEvaluator =
    std::function<CandidateEvaluationResult(const std::string& input, const Candidate& candidate,
                                            const Kana2Kanji::PrefixConstraint& constraint)>;

NeuralConversionResult runNeuralConversion(const Kana2Kanji& converter, const ComposingText& inputData,
                                           const std::optional<PellornCache>& cache, int inferenceLimit,
                                           bool requestRichCandidates, DicdataStoreState& state,
                                           const CandidateEvaluator& evaluate, const NeuralBudget& budget = {});

// The budget the built-in services give every conversion (the system clock, 100 ms); tests change it.
NeuralBudget& neuralConversionBudget();

// Greedy continuation of a raw text by the holder's model; empty without a context.
std::string pureGreedyDecoding(const Pell& pell, const std::string& pureInput, int maxCount = INT32_MAX);

}  // namespace kanakanji
