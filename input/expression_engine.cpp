/*
 * Edits a short text that starts with the number prefix and offers the computed results as
 * candidates. Each edit ends in refresh, which rebuilds the whole state from the text and caret,
 * so state_ is not patched piece by piece apart from the highlight. The caret counts characters,
 * and characterBoundaries turns it into byte offsets for the string. Committing clears the engine;
 * the commit's reading keeps the prefix, so restore can bring the same text back.
 */
#include "input/expression_engine.h"

#include <algorithm>

#include "core/core_utilities.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;

ExpressionEngine::ExpressionEngine(ComputedCandidates computed, const platform::Clock& clock)
    : computed_(std::move(computed)), clock_(clock) {}

int ExpressionEngine::count() const { return static_cast<int>(text::characterCount(text_)); }

// An empty text takes only the prefix; after it come digits, operators, the point and parentheses.
// The size test keeps longer inputs from matching on their first byte.
bool ExpressionEngine::accepts(std::string_view character) const {
    if (text_.empty()) return character == ComputedCandidates::chineseNumberPrefix;
    if (isASCIIDigitCharacter(character)) return true;
    return character.size() == 1 && std::string_view("+-*/^%().").find(character[0]) != std::string_view::npos;
}

void ExpressionEngine::insert(std::string_view inserted) {
    const auto bounds = text::characterBoundaries(text_);
    text_.insert(bounds[static_cast<std::size_t>(std::clamp(caret_, 0, count()))], inserted);
    caret_ += static_cast<int>(text::characterCount(inserted));
    refresh();
}

void ExpressionEngine::deleteBackward() {
    const int n = count();
    // The prefix stays while anything follows it.
    if (caret_ < (n == 0 ? 1 : 2) && n != 1) return;
    if (caret_ <= 0) return;
    const auto bounds = text::characterBoundaries(text_);
    text_.erase(bounds[caret_ - 1], bounds[caret_] - bounds[caret_ - 1]);
    --caret_;
    refresh();
}

void ExpressionEngine::deleteForward() {
    if (caret_ >= count()) return;
    const auto bounds = text::characterBoundaries(text_);
    text_.erase(bounds[caret_], bounds[caret_ + 1] - bounds[caret_]);
    refresh();
}

void ExpressionEngine::moveCaret(CaretMotion motion) {
    // The caret does not move in front of the prefix, so typed characters land after it.
    const int floor = text_.empty() ? 0 : 1;
    switch (motion) {
        case CaretMotion::left: caret_ = std::max(caret_ - 1, floor); break;
        case CaretMotion::right: caret_ = std::min(caret_ + 1, count()); break;
        case CaretMotion::start: caret_ = floor; break;
        case CaretMotion::end: caret_ = count(); break;
    }
    // The rebuild puts the highlight back on the first candidate, even though the text is
    // unchanged.
    refresh();
}

void ExpressionEngine::highlight(int index) {
    if (index >= 0 && index < static_cast<int>(state_.candidates.size())) state_.highlightedIndex = index;
}

SelectionResult ExpressionEngine::select(int index) {
    if (index < 0 || index >= static_cast<int>(state_.candidates.size())) return SelectionResult::continued();
    // Built before clear, which empties both the candidates and the text it copies from.
    Commit commit(state_.candidates[static_cast<std::size_t>(index)].text, text_, {}, true);
    clear();
    return SelectionResult::committed(std::move(commit));
}

std::optional<Commit> ExpressionEngine::commitConverted() {
    if (text_.empty()) return std::nullopt;
    if (auto h = state_.highlightedIndex; h && *h >= 0 && *h < static_cast<int>(state_.candidates.size())) {
        if (auto result = select(*h); result.commit) return result.commit;
    }
    // An incomplete expression may have no candidates, and then the typed text is committed.
    return commitRaw();
}

std::optional<Commit> ExpressionEngine::commitRaw() {
    if (text_.empty()) return std::nullopt;
    // Drops the prefix: "v12" commits "12". A prefix alone is committed as it stands, so the
    // commit is not empty.
    auto committed = text::slice(text_, 1);
    if (committed.empty()) committed = text_;
    Commit commit(committed, text_, {}, true);
    clear();
    return commit;
}

void ExpressionEngine::clear() {
    text_.clear();
    caret_ = 0;
    state_ = CompositionState::empty();
}

// The reading must include the prefix, because commitRaw and the caret limits count on it as the
// first character.
void ExpressionEngine::restore(std::string_view reading) {
    text_ = std::string(reading);
    caret_ = count();
    refresh();
}

void ExpressionEngine::refresh() {
    if (text_.empty()) {
        state_ = CompositionState::empty();
        return;
    }
    std::vector<Candidate> candidates;
    // The time is read at each rebuild, so results that depend on it are current as of the last
    // edit.
    const auto computed = computed_.candidates(text_, InputMode::chinese, clock_.now());
    for (std::size_t i = 0; i < computed.size(); ++i)
        candidates.emplace_back(computed[i].text, Candidate::Source::engine(static_cast<int>(i)));
    const auto highlighted = candidates.empty() ? std::nullopt : std::optional<int>(0);
    state_ = CompositionState({CompositionSegment(text_, CompositionSegment::Role::input)}, caret_,
                              std::move(candidates), highlighted, CompositionState::Phase::composing, text_, "");
}

}  // namespace ravo
