// Candidate refresh from the engine, the display rebuild, highlighting and paging.

#include <algorithm>

#include "core/keyboard/width_conversion.h"
#include "input/input_session.h"
#include "platform/text.h"

namespace ravo {

namespace text = platform::text;
using Phase = CompositionState::Phase;
using Style = EngineTraits::Composition;

void InputSession::updateCandidates() {
    if (!active_) {
        refreshDisplay();
        return;
    }
    if (auto overflow = active_->takeOverflow()) commitOverflow(std::move(*overflow));
    const auto state = active_->state();
    if (state.isEmpty()) {
        setActive(nullptr);
        list_.empty();
        refreshDisplay();
        return;
    }
    composedTyped_ = state.typedText();
    list_.candidates = assembleCandidates(state);
    requestSuggestions();
    if (state.phase == Phase::converting) {
        int highlight = 0;
        if (state.highlightedIndex) {
            auto it = std::find_if(list_.candidates.begin(), list_.candidates.end(), [&](const Candidate& c) {
                return c.engineIndex() == state.highlightedIndex;
            });
            if (it != list_.candidates.end()) highlight = static_cast<int>(it - list_.candidates.begin());
        }
        list_.highlight = highlight;
        list_.page = highlight / list_.pageSize;
    } else {
        if (active_->traits().composition == Style::live && !list_.candidates.empty() && !loadingHoldsZhuyin())
            list_.highlight = 0;
        else
            list_.highlight.reset();
        list_.page = 0;
    }
    refreshDisplay();
}

std::vector<Candidate> InputSession::assembleCandidates(const CompositionState& state) {
    const bool contextOn = preferences_.leftContextRanking;
    CandidateAssembler::Input input{
        .mode = mode_,
        .includesRavoCandidates = active_ && active_->traits().takesRavoCandidates,
        .state = state,
        .context = contextOn ? context_ : std::string(),
        .vocabulary = contextOn && preferences_.documentVocabulary ? vocabulary_ : std::string(),
        .pageSize = list_.pageSize,
        .chineseScript = effectiveChineseScript(),
        .chineseText = [engines = engines_.get()](const std::string& t) { return engines->chineseText(t); },
        .offersChineseForms = std::find(preferences_.enabledModes.begin(), preferences_.enabledModes.end(),
                                        InputMode::chinese) != preferences_.enabledModes.end(),
        .foreignWords = preferences_.foreignWordKatakana ? engines_->foreignWords() : nullptr,
        .now = loop_.clock().now(),
    };
    auto candidates = mergeSuggestions(assembler_.assemble(input), state.reading);
    if (!forgotten_.empty()) {
        std::erase_if(candidates, [&](const Candidate& c) { return forgotten_.contains(c.text); });
    }
    return candidates;
}

void InputSession::refreshDisplay() {
    std::vector<CompositionSegment> segments;
    int caret = 0;
    std::optional<CandidatePresentation> presentation;
    if (active_) {
        const auto state = active_->state();
        if (!state.isEmpty()) {
            segments = state.segments;
            caret = state.caret;
            if (transformed_) {
                segments = {CompositionSegment(*transformed_, CompositionSegment::Role::focused)};
                caret = static_cast<int>(text::characterCount(*transformed_));
            } else {
                const bool loadingZhuyin = loadingHoldsZhuyin();
                const auto style = active_->traits().composition;
                const auto* highlighted = list_.highlighted();
                // Each rule replaces the one before, so the marked text is what Return commits.
                if (composesKatakana(state)) {
                    segments = {CompositionSegment(WidthConversion::katakana(state.reading),
                                                   CompositionSegment::Role::input)};
                    if (!text::canonicallyEqual(state.markedText(), state.reading))
                        caret = static_cast<int>(text::characterCount(state.reading));
                }
                if (commitsTypedLetters()) {
                    const auto& typed = state.typedText();
                    segments = {CompositionSegment(typed, CompositionSegment::Role::input)};
                    caret = static_cast<int>(text::characterCount(typed));
                }
                if (!loadingZhuyin && style == Style::staged && highlighted &&
                    (state.phase == Phase::composing || !highlighted->engineIndex())) {
                    segments = {CompositionSegment(highlighted->text, CompositionSegment::Role::focused)};
                    caret = static_cast<int>(text::characterCount(highlighted->text));
                }
                bool shows;
                if (state.phase == Phase::converting)
                    shows = showsConversionWindow_ || loadingZhuyin || style == Style::sentence;
                else
                    shows = style != Style::staged || loadingZhuyin || preferences_.japanesePredictions;
                if (shows) {
                    auto page = list_.currentPage();
                    if (!page.candidates.empty()) {
                        if (!preferences_.readingHints)
                            for (auto& c : page.candidates) c.annotation.reset();
                        presentation = CandidatePresentation{
                            std::move(page.candidates), page.highlightedPosition, list_.page, page.hasPreviousPage,
                            page.hasNextPage,
                            state.phase == Phase::composing && style == Style::staged && !loadingZhuyin};
                    }
                }
            }
        }
    }
    display_ = SessionDisplay{mode_, segments, caret, std::move(presentation)};
    if (auto client = currentClient()) client->setMarkedText(segments, caret);
    if (onChange) onChange(*this);
}

void InputSession::highlightCandidate(int index) {
    list_.highlight = index;
    list_.page = index / list_.pageSize;
    if (active_ && active_->state().phase == Phase::converting &&
        index >= 0 && index < static_cast<int>(list_.candidates.size())) {
        if (auto k = list_.candidates[static_cast<std::size_t>(index)].engineIndex()) {
            active_->highlight(*k);
            list_.candidates = assembleCandidates(active_->state());
        }
    }
    refreshDisplay();
}

bool InputSession::pagingMovesHighlight() const {
    return active_ && !loadingHoldsZhuyin() && active_->traits().composition == Style::live;
}

void InputSession::turnPage(int delta) {
    if (list_.candidates.empty()) return;
    const int last = list_.pageCount() - 1;
    const int target = static_cast<int>(std::clamp<long>(static_cast<long>(list_.page) + delta, 0, last));
    if (target == list_.page) return;
    if (list_.highlight || pagingMovesHighlight()) {
        highlightCandidate(target * list_.pageSize);
    } else {
        list_.page = target;
        refreshDisplay();
    }
}

}  // namespace ravo
