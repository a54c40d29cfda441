/*
 * Decides when and where the candidate window appears. show settles the anchor and either displays
 * at once or schedules the display; both ways end in showNow, which annotates, lays out the view,
 * places the panel and then announces the highlight. There is one pending showing at most, and
 * each show or hide cancels it first, so an outdated page cannot appear later. Clicks and page
 * turns travel the other way, from the view through this class to its owner.
 */
#include "frontend/candidate_window_controller.h"

#include "core/localization.h"

namespace ravo {

using platform::Rect;

CandidateWindowController::CandidateWindowController(platform::MainLoop& loop, platform::Desktop& desktop,
                                                     const platform::TextEngine& engine, Localizer localize)
    : loop_(loop),
      desktop_(desktop),
      localize_(std::move(localize)),
      view_(std::make_unique<CandidateView>(engine, desktop)),
      self_(std::make_shared<CandidateWindowController*>(this)) {
    view_->accessibilityLabel = localized("Candidates");
    view_->pageLabels = {localized("Previous Page"), localized("Next Page")};
    // The handler is looked up at the time of the call, so the owner may set or replace onSelect
    // after construction. The same holds for onTurnPage.
    view_->onSelect = [this](int index) {
        if (onSelect) onSelect(index);
    };
    view_->onTurnPage = [this](int direction) {
        if (onTurnPage) onTurnPage(direction);
    };
}

CandidateWindowController::~CandidateWindowController() {
    *self_ = nullptr;
    pending_.cancel();
}

std::string CandidateWindowController::localized(std::string_view english) const {
    return localize_ ? localize_(english) : std::string(english);
}

// The panel is created on first use, so isVisible has to cope with there being none yet.
FloatingPanel& CandidateWindowController::panel() {
    if (!panel_) panel_ = FloatingPanel::make(*view_, desktop_);
    return *panel_;
}

Rect CandidateWindowController::anchorRect(Rect caret) {
    bool usable = false;
    if (!caret.isZero()) {
        // Growing by 1 on each side lets a caret without width still meet a screen: one at (100,
        // 200) sized 0 by 18 is tested as (99, 199) sized 2 by 20. An all-zero rectangle counts as
        // no caret at all.
        const Rect grown = caret.insetBy(-1, -1);
        for (const auto& screen : desktop_.screens) {
            if (grown.intersects(screen.frame)) {
                usable = true;
                break;
            }
        }
    }
    if (usable) {
        lastAnchor = caret;
        return caret;
    }
    // A caret that is zero or off every screen falls back to the last good one, then to the mouse.
    // The mouse position is not remembered.
    if (lastAnchor) return *lastAnchor;
    return Rect{desktop_.mouseLocation, {}};
}

void CandidateWindowController::show(const CandidatePresentation& presentation, const Preferences& preferences,
                                     Rect caret) {
    pending_.cancel();
    pending_ = {};
    const Rect anchor = anchorRect(caret);
    const CandidateLayout layout = preferences.candidateLayout;
    const double fontSize = preferences.candidateFontSize;
    // Only a first showing without a highlight waits. Each further call restarts the delay, so
    // calls at 0 and 0.2 seconds show the window at 0.65. Once it is visible, or a candidate is
    // highlighted, updates are immediate.
    if (preferences.pauseGatedWindow && !presentation.highlightedIndex && !isVisible()) {
        std::weak_ptr<CandidateWindowController*> weak = self_;
        // The page, layout, size and anchor are copied, since the arguments are gone when the
        // delay ends.
        pending_ = loop_.postAfter(platform::seconds(firstShowDelay), [weak, presentation, layout, fontSize, anchor] {
            auto self = weak.lock();
            if (!self || *self == nullptr) return;
            (*self)->pending_ = {};
            (*self)->showNow(presentation, layout, fontSize, anchor);
        });
        return;
    }
    showNow(presentation, layout, fontSize, anchor);
}

void CandidateWindowController::showNow(const CandidatePresentation& presentation, CandidateLayout layout,
                                        double fontSize, Rect anchor) {
    // Annotations are added before layout because they widen the rows, and the announcement below
    // reads the same text.
    const CandidatePresentation annotated = annotatedPresentation(presentation, localize_);
    const platform::Size size = view_->update(annotated, layout, fontSize);
    FloatingPanel& window = panel();
    // Placed before it is ordered front, so it does not appear at its former position first.
    window.place(size, anchor, horizontalOffset, verticalGap);
    if (!window.isVisible()) window.orderFrontRegardless();
    announceSelection(annotated);
}

void CandidateWindowController::hide() {
    pending_.cancel();
    pending_ = {};
    // Forgotten so that the same candidate is announced again when the window next opens.
    announced_.reset();
    if (isVisible()) panel_->orderOut();
}

CandidatePresentation CandidateWindowController::annotatedPresentation(const CandidatePresentation& presentation,
                                                                       const Localizer& localize) {
    CandidatePresentation result = presentation;
    const auto text = [&localize](std::string_view english) {
        return localize ? localize(english) : std::string(english);
    };
    for (Candidate& candidate : result.candidates) {
        // An annotation that is already there is kept, and candidates that are not names are left
        // alone.
        if (candidate.annotation || !candidate.name) continue;
        if (*candidate.name == Candidate::Name::person) candidate.annotation = text(localizable("Person"));
        if (*candidate.name == Candidate::Name::place) candidate.annotation = text(localizable("Place"));
    }
    return result;
}

void CandidateWindowController::announceSelection(const CandidatePresentation& presentation) {
    if (!desktop_.accessibility.voiceOverEnabled || !presentation.highlightedIndex) return;
    const int index = *presentation.highlightedIndex;
    if (index < 0 || index >= static_cast<int>(presentation.candidates.size())) return;
    const Candidate& candidate = presentation.candidates[static_cast<std::size_t>(index)];
    const std::vector<std::string> labels = presentation.labels();
    std::string text = static_cast<std::size_t>(index) < labels.size() ? labels[index] : std::string();
    text += " " + candidate.text;
    if (candidate.annotation) text += " " + *candidate.annotation;
    // Showing the same highlight again, as a refresh does, stays silent; the comparison covers
    // label, text and annotation together.
    if (announced_ == text) return;
    announced_ = text;
    desktop_.accessibility.announce(std::move(text), platform::Accessibility::highPriority, "CandidateView");
}

}  // namespace ravo
