/*
 * Connects the two drawn windows to the interfaces the coordinator talks to. Calls go down by
 * forwarding to the window's controller, while clicks and page turns come back up through closures
 * installed on the candidate window. Both adapters hold plain references, so they own neither
 * controller.
 */
#pragma once
// The drawn candidate window and mode indicator as the coordinator reaches them.

#include "frontend/candidate_window_controller.h"
#include "frontend/front_end_panels.h"
#include "frontend/mode_indicator.h"

namespace ravo {

class DrawnCandidatePanel final : public CandidatePanel {
public:
    // The window outlives the adapter; its clicks and page turns come back through this.
    explicit DrawnCandidatePanel(CandidateWindowController& window) : window_(window) {
        // The callback is looked up when the click arrives, so the coordinator can set it after
        // construction and clear it again; a click while it is empty is dropped.
        window_.onSelect = [this](int position) {
            if (onSelect) onSelect(position);
        };
        window_.onTurnPage = [this](int delta) {
            if (onTurnPage) onTurnPage(delta);
        };
    }
    void show(const CandidatePresentation& presentation, const Preferences& preferences, platform::Rect anchor) override {
        window_.show(presentation, preferences, anchor);
    }
    void hide() override { window_.hide(); }
    // Clears the remembered anchor without hiding; the coordinator makes both calls when the
    // client changes.
    void forgetAnchor() override { window_.lastAnchor.reset(); }
    std::optional<double> lastPointerEvent() const override { return window_.view().lastPointerEvent(); }

private:
    CandidateWindowController& window_;
};

class DrawnModeIndicator final : public ModeIndicatorPanel {
public:
    explicit DrawnModeIndicator(ModeIndicatorController& indicator) : indicator_(indicator) {}
    void show(platform::Rect caret, const std::string& glyph, const std::string& name) override {
        // The rectangle comes first in the interface but last in the controller.
        indicator_.show(glyph, name, caret);
    }
    void hide() override { indicator_.hide(); }
    void setTextSize(double points) override { indicator_.textSize = points; }

private:
    ModeIndicatorController& indicator_;
};

}  // namespace ravo
