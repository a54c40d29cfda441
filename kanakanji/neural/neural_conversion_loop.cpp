/*
 * Alternates lattice searches with calls to an evaluator until a candidate is settled. Each round
 * of runNeuralConversion builds paths under the current constraint and evaluates the best one;
 * reviewEvaluation then turns the verdict into a finish, a retry of another candidate from the
 * same round, or a rebuild under the constraint it has just changed in place. The rounds share
 * that constraint and the first lattice, and what is kept of them leaves in the cache, from which
 * newConstraint derives the start of the next run.
 */
#include "kanakanji/neural/neural_conversion_loop.h"

#include <algorithm>

#include "kanakanji/composing/character.h"
#include "kanakanji/composing/character_utils.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kanakanji {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Constraint = Kana2Kanji::PrefixConstraint;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An empty prefix matches everything, so any bytes count as extending an empty constraint.
bool startsWith(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// One learned or user dictionary word is enough. It gives reviewEvaluation one more thing to try
// before giving up: going on with such words ignored.
bool usesPersonalWords(const Candidate& candidate) {
    return std::any_of(candidate.data.begin(), candidate.data.end(), [](const DicdataElement& word) {
        return word.metadata.contains(DicdataElementMetadata::isLearned) ||
               word.metadata.contains(DicdataElementMetadata::isFromUserDictionary);
    });
}

bool hasCombiningSoundMark(std::string_view text) {
    return text.find("\u3099") != std::string_view::npos || text.find("\u309A") != std::string_view::npos;
}

// The first other candidate whose text passes the test: retry it, else search anew.
template <typename Test>
ReviewOutcome searchAnother(std::size_t index, const std::vector<Candidate>& candidates, Test test) {
    for (std::size_t j = 0; j < candidates.size(); ++j) {
        if (j == index || hasCombiningSoundMark(candidates[j].text) || !test(candidates[j].text)) continue;
        ReviewOutcome outcome;
        outcome.kind = ReviewOutcome::Kind::retry;
        outcome.candidateIndex = j;
        return outcome;
    }
    return ReviewOutcome{};
}

ReviewOutcome finish(Constraint constraint, std::vector<CandidateEvaluationResult::AlternativeConstraint> alternatives,
                     bool satisfied) {
    ReviewOutcome outcome;
    outcome.kind = ReviewOutcome::Kind::finish;
    outcome.constraint = std::move(constraint);
    outcome.alternatives = std::move(alternatives);
    outcome.satisfied = satisfied;
    return outcome;
}

// The empty constraint goes into the cache, so a run that ends here leaves no prefix for the next
// one to honour.
ReviewOutcome giveUp() { return finish(Constraint{}, {}, false); }

// Equal values keep the earliest index. An empty list gives 0, so the caller must rule that out
// before indexing.
std::size_t bestIndex(const std::vector<Candidate>& candidates) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (candidates[i].value > candidates[best].value) best = i;
    return best;
}

}  // namespace

std::string description(const Constraint& constraint) {
    const std::string text(constraint.constraint.begin(), constraint.constraint.end());
    std::u32string repaired;
    // Malformed sequences read as the replacement character.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the expected length, 0 when it cannot start a sequence. The bytes E3
        // 81, a cut あ, become two replacement characters: E3 wants three bytes where two are left,
        // then 81 starts nothing.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size() || !isValidUTF8(std::string_view(text).substr(i, length))) {
            repaired += U'\uFFFD';
            ++i;
            continue;
        }
        repaired += platform::text::scalars(std::string_view(text).substr(i, length));
        i += length;
    }
    return "PrefixConstraint(constraint: \"" + platform::text::fromScalars(repaired) +
           "\", hasEOS: " + (constraint.hasEOS ? "true" : "false") +
           ", ignoreMemoryAndUserDictionary: " + (constraint.ignoreMemoryAndUserDictionary ? "true" : "false") + ")";
}

bool isActive(const Constraint& constraint) { return !constraint.constraint.empty() || constraint.hasEOS; }

// With a satisfying candidate, its words are kept as long as their readings still match the new
// target. If 今日 (キョウ) and は (ハ) were accepted and the target is now きょうはい, the constraint is 今日は;
// if it shrank to きょう, ハ no longer matches and only 今日 stays. The end mark is left unset in both
// branches, so the text may grow past the prefix.
Constraint newConstraint(const PellornCache& cache, const std::string& convertTarget) {
    Constraint constraint;
    if (cache.satisfyingCandidate) {
        auto remaining = platform::text::characters(toKatakana(convertTarget));
        std::size_t consumed = 0;
        for (const auto& word : cache.satisfyingCandidate->data) {
            std::string rest;
            for (std::size_t i = consumed; i < remaining.size(); ++i) rest += remaining[i];
            if (rest.compare(0, word.ruby.size(), word.ruby) != 0) continue;
            constraint.constraint.insert(constraint.constraint.end(), word.word.begin(), word.word.end());
            // Counted in characters because remaining is split that way, although the comparison
            // above works on bytes.
            consumed = std::min(remaining.size(), consumed + platform::text::characterCount(word.ruby));
        }
    } else if (cache.inputData && convertTarget.compare(0, cache.inputData->convertTarget.size(),
                                                         cache.inputData->convertTarget) == 0) {
        constraint.constraint = cache.prefixConstraint.constraint;
    }
    return constraint;
}

// The returned outcome holds a copy of the constraint only when it finishes; for a retry or
// rebuild the caller goes on with the one changed here.
ReviewOutcome reviewEvaluation(std::size_t index, const std::vector<Candidate>& candidates,
                               const CandidateEvaluationResult& result, Constraint& constraint) {
    using Kind = CandidateEvaluationResult::Kind;
    const bool personal = index < candidates.size() && usesPersonalWords(candidates[index]);
    switch (result.kind) {
        case Kind::pass:
            return finish(constraint, result.alternativeConstraints, true);
        case Kind::error:
            // The constraint survives an error, but the candidate is not marked as satisfying.
            return finish(constraint, {}, false);
        case Kind::fixRequired: {
            const Bytes& bytes = result.prefixConstraint;
            // The model asks for a prefix the search already honours, so searching again unchanged
            // would repeat itself. The one way left is to drop personal words, if this candidate
            // has some and they are not ignored yet.
            if (bytes == constraint.constraint) {
                if (constraint.ignoreMemoryAndUserDictionary || !personal) return giveUp();
                constraint.ignoreMemoryAndUserDictionary = true;
                constraint.hasEOS = false;
                return searchAnother(index, candidates, [&](const std::string& text) { return startsWith(bytesOf(text), bytes); });
            }
            // Must be computed before the assignment below, which would make it true every time.
            // Going from 今 to 今日 extends, so a candidate at hand may already fit; going from 今 to
            // 京 does not, and the lattice is searched anew.
            const bool extends = startsWith(bytes, constraint.constraint);
            constraint.constraint = bytes;
            constraint.hasEOS = false;
            if (extends)
                return searchAnother(index, candidates, [&](const std::string& text) { return startsWith(bytesOf(text), bytes); });
            return ReviewOutcome{};
        }
        case Kind::wholeResult: {
            const Bytes bytes = bytesOf(result.wholeResult);
            // The same text without the end mark is still progress: it falls through and gains
            // hasEOS. Only text and mark together count as a repeat.
            if (bytes == constraint.constraint && constraint.hasEOS) {
                if (constraint.ignoreMemoryAndUserDictionary || !personal) return giveUp();
                constraint.ignoreMemoryAndUserDictionary = true;
                return searchAnother(index, candidates, [&](const std::string& text) { return bytesOf(text) == bytes; });
            }
            const bool extends = startsWith(bytes, constraint.constraint);
            // A new whole result also lets personal words back in, unlike a new prefix above,
            // which leaves that flag as it was.
            constraint = Constraint{bytes, true, false};
            if (extends)
                return searchAnother(index, candidates, [&](const std::string& text) { return text == result.wholeResult; });
            return ReviewOutcome{};
        }
    }
    return ReviewOutcome{};
}

// With the default 100 ms limit and 40 ms reserve, the model's share ends 60 ms after a run
// starts. The reference is to one shared object, so a change affects later conversions too.
NeuralBudget& neuralConversionBudget() {
    static NeuralBudget budget{&platform::SystemClock::shared()};
    return budget;
}

NeuralConversionResult runNeuralConversion(const Kana2Kanji& converter, const ComposingText& inputData,
                                           const std::optional<PellornCache>& cache, int inferenceLimit,
                                           bool requestRichCandidates, DicdataStoreState& state,
                                           const CandidateEvaluator& evaluate, const NeuralBudget& budget) {
    using Entry = std::pair<RegisteredNodeRef, Candidate>;
    // Taken once at entry, so all rounds share a single deadline. Without a clock there is none
    // and outOfTime stays false.
    const auto deadline = budget.deadlineFromNow();
    auto outOfTime = [&] { return deadline && budget.clock->now() >= *deadline; };

    Constraint constraint = cache ? newConstraint(*cache, inputData.convertTarget) : Constraint{};
    auto eos = makeLatticeNode(DicdataElement::eosElement(), NodeVector<RegisteredNodeRef>{},
                                             NodeVector<float>{0}, LatticeRange::input(0, 0));
    Lattice lattice;
    // constructed gathers the paths of every round as material for alternatives; inserted holds
    // the chosen ones, latest first, and becomes the result's order.
    std::vector<Entry> constructed, inserted;
    const std::string input = toKatakana(inputData.convertTarget);
    int remaining = inferenceLimit;

    auto candidatesOf = [&](const LatticeNode& end) {
        std::vector<Candidate> out;
        for (const auto& data : pathCandidateData(end)) out.push_back(converter.makeCandidate(data));
        return out;
    };
    auto done = [&](Constraint kept, std::optional<Candidate> satisfying) {
        for (const auto& entry : inserted) eos->prevs.push_back(entry.first);
        PellornCache next{std::move(kept), std::move(satisfying), inputData, lattice};
        return NeuralConversionResult{eos, lattice, std::move(next)};
    };
    // The null end node and missing cache mark an abandoned run, so a half-settled constraint does
    // not reach the next one.
    auto timedOut = [&] { return NeuralConversionResult{nullptr, lattice, std::nullopt}; };

    while (true) {
        std::optional<Lattice> handed;
        // Later rounds search this run's own lattice again with its paths reset. Only the first
        // round looks at the cached one, which is used as it is for identical input and updated
        // otherwise.
        if (!lattice.isEmpty()) {
            lattice.resetPaths();
            handed = lattice;
        } else if (cache && cache->cachedLattice) {
            if (cache->inputData && cache->inputData->input == inputData.input &&
                cache->inputData->convertTarget == inputData.convertTarget) {
                cache->cachedLattice->resetPaths();
                handed = *cache->cachedLattice;
            } else {
                handed = converter.updateConstrainedLattice(inputData, cache->inputData, cache->cachedLattice, state);
            }
        }
        auto built = isActive(constraint) ? converter.buildConstrainedLattice(inputData, 3, constraint, handed, state)
                                          : converter.buildLatticeFromScratch(inputData, 2, false, handed, state);
        // Set by the first round that yields a lattice and not replaced afterwards; this is the
        // one that goes into the cache.
        if (lattice.isEmpty()) lattice = built.lattice;
        const auto candidates = candidatesOf(*built.eos);
        const std::size_t pairs = std::min(candidates.size(), built.eos->prevs.size());
        for (std::size_t j = 0; j < pairs; ++j) constructed.emplace_back(built.eos->prevs[j], candidates[j]);
        // No path meets the constraint, so it is dropped. Candidates inserted by earlier rounds
        // still come out through eos.
        if (pairs == 0) return done(Constraint{}, std::nullopt);

        std::size_t index = bestIndex(candidates);
        std::optional<ReviewOutcome> finished;
        while (true) {
            const Candidate& candidate = candidates[index];
            // Inserted before the limit is checked, so an inferenceLimit of 0 still returns the
            // best candidate. With a limit of 1, a rejected first choice is followed by a second
            // that is returned without being evaluated.
            inserted.insert(inserted.begin(), Entry{built.eos->prevs[index], candidate});
            if (remaining <= 0) return done(constraint, candidate);
            if (outOfTime()) return timedOut();
            const auto result = evaluate(input, candidate, constraint);
            // Checked again because time may have run out during the evaluation, and a verdict
            // that late is not acted on.
            if (outOfTime()) return timedOut();
            --remaining;
            auto outcome = reviewEvaluation(index, candidates, result, constraint);
            if (outcome.kind == ReviewOutcome::Kind::retry) {
                index = outcome.candidateIndex;
                continue;
            }
            if (outcome.kind == ReviewOutcome::Kind::finish) finished = std::move(outcome);
            break;
        }
        if (!finished) continue;

        if (requestRichCandidates)
            for (auto a = finished->alternatives.rbegin(); a != finished->alternatives.rend(); ++a) {
                if (!(a->probabilityRatio > 0.25f)) continue;
                const Entry* best = nullptr;
                for (const auto& entry : constructed)
                    if (startsWith(bytesOf(entry.second.text), a->prefixConstraint) &&
                        (!best || entry.second.value > best->second.value))
                        best = &entry;
                const auto at = inserted.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(1, inserted.size()));
                if (best) {
                    // A path already built costs no search. Without one, a ratio of 0.6 earns an
                    // extra constrained search, while 0.4 is dropped.
                    inserted.insert(at, *best);
                } else if (a->probabilityRatio > 0.5f) {
                    lattice.resetPaths();
                    const auto extra = converter.buildConstrainedLattice(inputData, 3, Constraint{a->prefixConstraint, false, false},
                                                                         lattice, state);
                    const auto extraCandidates = candidatesOf(*extra.eos);
                    const std::size_t count = std::min(extraCandidates.size(), extra.eos->prevs.size());
                    if (count > 0) {
                        std::size_t k = 0;
                        for (std::size_t j = 1; j < count; ++j)
                            if (extraCandidates[j].value > extraCandidates[k].value) k = j;
                        inserted.insert(at, Entry{extra.eos->prevs[k], extraCandidates[k]});
                    }
                }
            }
        std::optional<Candidate> satisfying;
        // The accepted candidate was the last put in front, and alternatives only went in behind
        // it.
        if (finished->satisfied) satisfying = inserted.front().second;
        return done(finished->constraint, std::move(satisfying));
    }
}

// A missing context or one of another type fails the cast and yields an empty string.
std::string pureGreedyDecoding(const Pell& pell, const std::string& pureInput, int maxCount) {
    auto* context = dynamic_cast<LlamaPellContext*>(pell.pellContext.get());
    return context ? context->decodeGreedily(pureInput, maxCount) : std::string();
}

}  // namespace kanakanji
