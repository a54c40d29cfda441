/*
 * Turns each candidate presentation into a page of plain labels and texts for the desktop's own
 * list, and the mode glyph into status text that a loop timer takes away. Clicks and page turns
 * travel back from the desktop through the panel's callbacks.
 */
#include "app/desktop_panels.h"

#include "frontend/mode_indicator.h"

namespace ravo {

platform::DesktopInputMethod::CandidatePage listedPage(const CandidatePresentation& presentation,
                                                       const Localizer& localize) {
    const auto annotated = CandidateWindowController::annotatedPresentation(presentation, localize);
    platform::DesktopInputMethod::CandidatePage page;
    page.labels = annotated.labels();
    // Labels and texts are matched by position, so their counts must agree: with 5 labels and 3
    // candidates the last two labels go, and missing ones become empty.
    page.labels.resize(annotated.candidates.size());
    for (const auto& candidate : annotated.candidates)
        page.texts.push_back(candidate.annotation ? candidate.text + " " + *candidate.annotation : candidate.text);
    page.highlighted = annotated.highlightedIndex;
    page.hasPrevious = annotated.hasPreviousPage;
    page.hasNext = annotated.hasNextPage;
    return page;
}

ListedCandidatePanel::ListedCandidatePanel(platform::DesktopInputMethod& desktop, Localizer localize)
    : desktop_(desktop), localize_(std::move(localize)) {
    // onSelect is looked up at each click, so it may be set or replaced after construction.
    desktop_.onSelectCandidate = [this](int position) {
        if (onSelect) onSelect(position);
    };
    desktop_.onTurnPage = [this](int delta) {
        if (onTurnPage) onTurnPage(delta);
    };
}

void ListedCandidatePanel::show(const CandidatePresentation& presentation, const Preferences&, platform::Rect) {
    desktop_.showCandidates(listedPage(presentation, localize_));
}

void ListedCandidatePanel::hide() { desktop_.hideCandidates(); }

void StatusModeIndicator::show(platform::Rect, const std::string& glyph, const std::string&) {
    desktop_.showStatus(glyph);
    // A second glyph shown before the first times out gets its full time, as the older timer can
    // no longer hide it.
    dismissal_.cancel();
    dismissal_ = loop_.postAfter(platform::seconds(ModeIndicatorController::shownFor), [this] { hide(); });
}

void StatusModeIndicator::hide() {
    dismissal_.cancel();
    desktop_.hideStatus();
}

}  // namespace ravo
