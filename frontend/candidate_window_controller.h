#pragma once
// Owns the candidate window: places it at the caret, delays its first showing
// until the user pauses when asked to, names proper nouns and tells VoiceOver
// about the highlighted candidate.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/preferences.h"
#include "frontend/candidate_view.h"
#include "frontend/floating_panel.h"
#include "input/candidate_list.h"
#include "platform/drawing/desktop.h"
#include "platform/main_loop.h"

namespace ravo {

// Looks up the interface language's text for an English title.
using Localizer = std::function<std::string(std::string_view)>;

class CandidateWindowController {
public:
    static constexpr double firstShowDelay = 0.45;
    static constexpr double horizontalOffset = 5;
    static constexpr double verticalGap = 4;

    // The loop, the desktop and the engine outlive the controller. Without a
    // localiser the English titles are shown.
    CandidateWindowController(platform::MainLoop& loop, platform::Desktop& desktop,
                              const platform::TextEngine& engine, Localizer localize = {});
    ~CandidateWindowController();
    CandidateWindowController(const CandidateWindowController&) = delete;
    CandidateWindowController& operator=(const CandidateWindowController&) = delete;

    std::function<void(int)> onSelect;
    std::function<void(int)> onTurnPage;
    // The last usable caret rectangle; the coordinator forgets it when the client changes.
    std::optional<platform::Rect> lastAnchor;

    void show(const CandidatePresentation& presentation, const Preferences& preferences, platform::Rect caret);
    void hide();

    CandidateView& view() { return *view_; }
    FloatingPanel& panel();
    bool isVisible() const { return panel_ && panel_->isVisible(); }
    bool isWaiting() const { return pending_.isValid() && !pending_.isCancelled(); }

    // Proper nouns without an annotation get "Person" or "Place".
    static CandidatePresentation annotatedPresentation(const CandidatePresentation& presentation,
                                                       const Localizer& localize);

private:
    platform::Rect anchorRect(platform::Rect caret);
    void showNow(const CandidatePresentation& presentation, CandidateLayout layout, double fontSize,
                 platform::Rect anchor);
    void announceSelection(const CandidatePresentation& presentation);
    std::string localized(std::string_view english) const;

    platform::MainLoop& loop_;
    platform::Desktop& desktop_;
    Localizer localize_;
    std::unique_ptr<CandidateView> view_;
    std::unique_ptr<FloatingPanel> panel_;
    platform::Cancellable pending_;
    std::optional<std::string> announced_;
    // The delayed showing holds this weakly, so it does nothing once the controller is gone.
    std::shared_ptr<CandidateWindowController*> self_;
};

}  // namespace ravo
