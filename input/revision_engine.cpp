/*
 * Offers the original text followed by the differing results as one candidate list. options()
 * fixes that order for both rebuildState() and select(), so an index means the same text in each.
 * Choosing or committing clears the results and the state, but the original stays.
 */
#include "input/revision_engine.h"

#include "platform/text.h"

namespace ravo {

// Builds no candidates yet; they appear once setResults() or rebuildState() runs.
RevisionEngine::RevisionEngine(std::string original, TextTask task)
    : original_(std::move(original)), task_(std::move(task)) {}

void RevisionEngine::setResults(const std::vector<std::string>& results) {
    results_.clear();
    // Canonical equality also drops a result that differs from the original only in how accents
    // are encoded.
    for (const auto& r : results)
        if (!platform::text::canonicallyEqual(r, original_)) results_.push_back(r);
    rebuildState();
}

std::vector<std::string> RevisionEngine::options() const {
    std::vector<std::string> out{original_};
    out.insert(out.end(), results_.begin(), results_.end());
    return out;
}

void RevisionEngine::rebuildState() {
    std::vector<Candidate> candidates;
    const auto all = options();
    for (std::size_t i = 0; i < all.size(); ++i)
        candidates.emplace_back(all[i], Candidate::Source::engine(static_cast<int>(i)));
    state_ = CompositionState({CompositionSegment(original_, CompositionSegment::Role::input)},
                              static_cast<int>(platform::text::characterCount(original_)), std::move(candidates),
                              std::nullopt, CompositionState::Phase::composing, original_, "");
}

SelectionResult RevisionEngine::select(int index) {
    // Copied before clear() empties results_; an index out of range leaves everything as it was.
    const auto all = options();
    if (index < 0 || index >= static_cast<int>(all.size())) return SelectionResult::continued();
    clear();
    return SelectionResult::committed(Commit(all[static_cast<std::size_t>(index)], original_, {}, true));
}

std::optional<Commit> RevisionEngine::commitOriginal() {
    if (state_.isEmpty()) return std::nullopt;
    clear();
    return Commit(original_, original_, {}, true);
}

void RevisionEngine::clear() {
    results_.clear();
    state_ = CompositionState::empty();
}

}  // namespace ravo
