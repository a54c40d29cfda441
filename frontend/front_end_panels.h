#pragma once
// What the coordinator needs of the candidate window and the mode indicator.
// The drawn windows implement these; the hosts without windows draw them as
// text, and the tests record them.

#include <functional>
#include <optional>
#include <string>

#include "core/preferences.h"
#include "input/candidate_list.h"
#include "platform/input_method/input_method.h"

namespace ravo {

class CandidatePanel {
public:
    virtual ~CandidatePanel() = default;
    // Shows the page attached to the anchor rectangle (the caret's).
    virtual void show(const CandidatePresentation& presentation, const Preferences& preferences,
                      platform::Rect anchor) = 0;
    virtual void hide() = 0;
    // Forgets where it was last attached, so the next show places it afresh.
    virtual void forgetAnchor() = 0;
    // Uptime of the last pointer event the window itself took, if any.
    virtual std::optional<double> lastPointerEvent() const = 0;

    // A click on a candidate (its position on the page) and a page turn.
    std::function<void(int)> onSelect;
    std::function<void(int)> onTurnPage;
};

class ModeIndicatorPanel {
public:
    virtual ~ModeIndicatorPanel() = default;
    // `name` is spoken to assistive technology; a zero rectangle means "at the mouse".
    virtual void show(platform::Rect caret, const std::string& glyph, const std::string& name) = 0;
    virtual void hide() = 0;
    virtual void setTextSize(double points) = 0;
};

}  // namespace ravo
