// Candidate refresh from the engine, the display rebuild, highlighting and paging.

#include <algorithm>

#include "core/keyboard/width_conversion.h"
#include "input/input_session.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;
using Phase = CompositionState::Phase;
using Style = EngineTraits::Composition;

// Reads the active engine's state after a change, builds the candidate list from it and turns both
// into the marked text and candidate page that the client shows. updateCandidates is the full
// pass: it commits overflow, reassembles the list, picks a highlight and ends in refreshDisplay.
// refreshDisplay alone redraws from state_ and leaves the list as it is, so it suits a change of
// highlight, page or transform. Highlighting and paging alter state_.list first and then redraw;
// during a conversion the chosen engine candidate is also reported to the engine, and the list is
// assembled again from its new state.
void InputSession::updateCandidates() {
    if (!state_.engine) {
        refreshDisplay();
        return;
    }
    if (auto overflow = state_.engine->takeOverflow()) commitOverflow(std::move(*overflow));
    const auto state = state_.engine->state();
    if (state.isEmpty()) {
        setActive(nullptr);
        state_.list.empty();
        refreshDisplay();
        return;
    }
    state_.composedTyped = state.typedText();
    state_.list.candidates = assembleCandidates(state);
    suggestions_.update();
    if (state.phase == Phase::converting) {
        int highlight = 0;
        // The engine's index counts its own candidates, but the assembled list can hold others as
        // well, so the position is searched for. If the engine's candidate 2 sits at list position
        // 5 and a page holds 5, the highlight becomes 5 and the page 5 / 5 = 1. Without a match
        // the first entry is highlighted.
        if (state.highlightedIndex) {
            auto it = std::find_if(state_.list.candidates.begin(), state_.list.candidates.end(), [&](const Candidate& c) {
                return c.engineIndex() == state.highlightedIndex;
            });
            if (it != state_.list.candidates.end()) highlight = static_cast<int>(it - state_.list.candidates.begin());
        }
        state_.list.highlight = highlight;
        state_.list.page = highlight / state_.list.pageSize;
    } else {
        if (state_.engine->traits().composition == Style::live && !state_.list.candidates.empty() && !loadingHoldsZhuyin())
            state_.list.highlight = 0;
        else
            state_.list.highlight.reset();
        state_.list.page = 0;
    }
    refreshDisplay();
}

std::vector<Candidate> InputSession::assembleCandidates(const CompositionState& state) {
    const bool contextOn = preferences_.leftContextRanking;
    // The context is passed on only with left-context ranking enabled, and the vocabulary needs
    // that preference as well as its own. The chineseText callback borrows the raw engines_
    // pointer, so it must not be kept beyond the life of engines_.
    CandidateAssembler::Input input{
        .mode = state_.mode,
        .includesRavoCandidates = state_.engine && state_.engine->traits().takesRavoCandidates,
        .state = state,
        .context = contextOn ? context_ : std::string(),
        .vocabulary = contextOn && preferences_.documentVocabulary ? vocabulary_ : std::string(),
        .pageSize = state_.list.pageSize,
        .chineseScript = effectiveChineseScript(),
        .chineseText = [engines = engines_.get()](const std::string& t) { return engines->chineseText(t); },
        .offersChineseForms = std::find(preferences_.enabledModes.begin(), preferences_.enabledModes.end(),
                                        InputMode::chinese) != preferences_.enabledModes.end(),
        .foreignWords = preferences_.foreignWordKatakana ? engines_->foreignWords() : nullptr,
        .now = loop_.clock().now(),
    };
    takeLoadedLatinInference();
    auto candidates = mergeSuggestions(assembler_.assemble(input), state.reading);
    // Filtering comes after the merge so that a forgotten text cannot return as a suggestion. The
    // match is by text, so duplicates from several sources go together.
    if (!state_.forgotten.empty()) {
        std::erase_if(candidates, [&](const Candidate& c) { return state_.forgotten.contains(c.text); });
    }
    return candidates;
}

void InputSession::refreshDisplay() {
    std::vector<CompositionSegment> segments;
    int caret = 0;
    std::optional<CandidatePresentation> presentation;
    if (state_.engine) {
        const auto state = state_.engine->state();
        if (!state.isEmpty()) {
            segments = state.segments;
            caret = state.caret;
            // A transform replaces the whole composition with one focused segment and skips the
            // branch that fills in the presentation, so no candidate page is shown with it.
            if (state_.transformed) {
                segments = {CompositionSegment(*state_.transformed, CompositionSegment::Role::focused)};
                caret = static_cast<int>(text::characterCount(*state_.transformed));
            } else {
                const bool loadingZhuyin = loadingHoldsZhuyin();
                const auto style = state_.engine->traits().composition;
                const auto* highlighted = state_.list.highlighted();
                // Each rule replaces the one before, so the marked text is what Return commits.
                if (composesKatakana(state)) {
                    segments = {CompositionSegment(WidthConversion::katakana(state.reading),
                                                   CompositionSegment::Role::input)};
                    // If the marked text equals the reading, the engine's caret still fits the
                    // katakana, as with かな and カナ. Otherwise its position counts different
                    // characters, so the caret moves to the end.
                    if (!text::canonicallyEqual(state.markedText(), state.reading))
                        caret = static_cast<int>(text::characterCount(state.reading));
                }
                if (commitsTypedLetters()) {
                    const auto& typed = state.typedText();
                    segments = {CompositionSegment(typed, CompositionSegment::Role::input)};
                    caret = static_cast<int>(text::characterCount(typed));
                }
                // In a staged conversion an engine candidate is already part of the clause
                // segments, so they stay. A candidate without an engine index is unknown to the
                // engine and has to replace them here.
                if (!loadingZhuyin && style == Style::staged && highlighted &&
                    (state.phase == Phase::composing || !highlighted->engineIndex())) {
                    segments = {CompositionSegment(highlighted->text, CompositionSegment::Role::focused)};
                    caret = static_cast<int>(text::characterCount(highlighted->text));
                }
                bool shows;
                if (state.phase == Phase::converting)
                    shows = state_.showsConversionWindow || loadingZhuyin || style == Style::sentence;
                else
                    shows = style != Style::staged || loadingZhuyin || preferences_.japanesePredictions;
                if (shows) {
                    auto page = state_.list.currentPage();
                    if (!page.candidates.empty()) {
                        // The page is a local copy, so dropping the annotations hides the hints
                        // without losing them from the list.
                        if (!preferences_.readingHints)
                            for (auto& c : page.candidates) c.annotation.reset();
                        presentation = CandidatePresentation{
                            std::move(page.candidates), page.highlightedPosition, state_.list.page, page.hasPreviousPage,
                            page.hasNextPage,
                            state.phase == Phase::composing && style == Style::staged && !loadingZhuyin};
                    }
                }
            }
        }
    }
    // The new display is stored before the client and the listener are told, so onChange can read
    // it from the session.
    state_.display = SessionDisplay{state_.mode, segments, caret, std::move(presentation)};
    if (auto client = clientText_.client()) client->setMarkedText(segments, caret);
    if (onChange) onChange(*this);
}

void InputSession::highlightCandidate(int index) {
    state_.list.highlight = index;
    state_.list.page = index / state_.list.pageSize;
    if (state_.engine && state_.engine->state().phase == Phase::converting &&
        index >= 0 && index < static_cast<int>(state_.list.candidates.size())) {
        // Choosing an engine candidate can change the engine's state, so the list is assembled
        // again. Calling updateCandidates here would derive the highlight and page anew.
        if (auto k = state_.list.candidates[static_cast<std::size_t>(index)].engineIndex()) {
            state_.engine->highlight(*k);
            state_.list.candidates = assembleCandidates(state_.engine->state());
        }
    }
    refreshDisplay();
}

bool InputSession::pagingMovesHighlight() const {
    return state_.engine && !loadingHoldsZhuyin() && state_.engine->traits().composition == Style::live;
}

void InputSession::turnPage(int delta) {
    if (state_.list.candidates.empty()) return;
    const int last = state_.list.pageCount() - 1;
    const int target = static_cast<int>(std::clamp<long>(static_cast<long>(state_.list.page) + delta, 0, last));
    if (target == state_.list.page) return;
    // With a highlight the turn selects the first entry of the new page, for example 2 * 5 = 10
    // for page 2. Without one, unless the style is live, only the page changes.
    if (state_.list.highlight || pagingMovesHighlight()) {
        highlightCandidate(target * state_.list.pageSize);
    } else {
        state_.list.page = target;
        refreshDisplay();
    }
}

}  // namespace ravo
