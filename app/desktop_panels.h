#pragma once
// The candidate page and the mode indicator handed to the desktop's own
// candidate list and status text, for sessions where no display is reachable
// for the program's windows (the desktop's panel shows them instead).

#include "frontend/candidate_window_controller.h"
#include "frontend/front_end_panels.h"
#include "platform/input_method/desktop_input_method.h"
#include "platform/main_loop.h"

namespace ravo {

// The page as the desktop lists it: labels, texts with their annotations (the
// proper-noun names filled in as the window would), the highlight.
platform::DesktopInputMethod::CandidatePage listedPage(const CandidatePresentation& presentation,
                                                       const Localizer& localize);

class ListedCandidatePanel final : public CandidatePanel {
public:
    // The desktop outlives the panel; its clicks and page turns come back through this.
    ListedCandidatePanel(platform::DesktopInputMethod& desktop, Localizer localize);
    void show(const CandidatePresentation& presentation, const Preferences& preferences, platform::Rect anchor) override;
    void hide() override;
    void forgetAnchor() override {}
    std::optional<double> lastPointerEvent() const override { return std::nullopt; }

private:
    platform::DesktopInputMethod& desktop_;
    Localizer localize_;
};

class StatusModeIndicator final : public ModeIndicatorPanel {
public:
    // The desktop and the loop outlive the indicator.
    StatusModeIndicator(platform::DesktopInputMethod& desktop, platform::MainLoop& loop)
        : desktop_(desktop), loop_(loop) {}
    ~StatusModeIndicator() override { dismissal_.cancel(); }
    void show(platform::Rect caret, const std::string& glyph, const std::string& name) override;
    void hide() override;
    void setTextSize(double) override {}

private:
    platform::DesktopInputMethod& desktop_;
    platform::MainLoop& loop_;
    platform::Cancellable dismissal_;
};

}  // namespace ravo
