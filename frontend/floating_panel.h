#pragma once
// The borderless panel of the candidate window and the mode indicator: above
// every ordinary window, never key, placed beside the caret inside the
// visible frame of the caret's screen.

#include <memory>

#include "platform/drawing/canvas.h"
#include "platform/drawing/desktop.h"
#include "platform/drawing/panel.h"

namespace ravo {

class FloatingPanel final : public platform::Panel {
public:
    // The rounded background's radius, the same for the high-contrast border.
    static double cornerRadius();

    // A configured panel, not shown, whose content is `content`. The desktop
    // outlives the panel.
    static std::unique_ptr<FloatingPanel> make(platform::View& content, const platform::Desktop& desktop);

    bool canBecomeKeyWindow() const override { return false; }
    bool canBecomeMainWindow() const override { return false; }

    // Moves and resizes the panel so that content of `size` sits beside `anchor`
    // (global coordinates): below it with a gap of `gap`, or above it when it
    // would reach below the visible frame, its left edge `offset` left of the
    // anchor's. Does not order the panel in.
    void place(platform::Size size, platform::Rect anchor, double offset, double gap);

    // The frame `place` chooses, for the given screens.
    static platform::Rect placement(const platform::Desktop& desktop, platform::Size size, platform::Rect anchor,
                                    double offset, double gap);

private:
    explicit FloatingPanel(const platform::Desktop& desktop);
    const platform::Desktop& desktop_;
};

// Under Increase Contrast, a one-point separator-coloured border inside `rect`.
void drawHighContrastBorder(platform::Canvas& canvas, platform::Rect rect, const platform::Desktop& desktop,
                            platform::Appearance appearance);

}  // namespace ravo
