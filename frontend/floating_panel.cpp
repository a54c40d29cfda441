/*
 * Builds the borderless panel and works out where it goes. The position is computed by a static
 * function from the screens, the size and the anchor alone, and place applies the result to the
 * frame. The y axis grows upwards, so below the anchor means a smaller y.
 */
#include "frontend/floating_panel.h"

#include <algorithm>

namespace ravo {

using platform::Point;
using platform::Rect;

double FloatingPanel::cornerRadius() {
    // The translucent background here stands in for the newer glass look.
    static const double radius = 12;
    return radius;
}

FloatingPanel::FloatingPanel(const platform::Desktop& desktop)
    : platform::Panel(Rect::make(0, 0, 40, 40)), desktop_(desktop) {}

std::unique_ptr<FloatingPanel> FloatingPanel::make(platform::View& content, const platform::Desktop& desktop) {
    std::unique_ptr<FloatingPanel> panel(new FloatingPanel(desktop));
    panel->level = cursorWindowLevel - 1;
    panel->opaque = false;
    panel->hasShadow = true;
    panel->hidesOnDeactivate = false;
    // The unique_ptr owns the panel, so closing it must not free it as well.
    panel->releasedWhenClosed = false;
    panel->animates = false;
    panel->collectionBehavior = canJoinAllSpaces | transient | ignoresCycle | fullScreenAuxiliary;
    panel->backgroundCornerRadius = cornerRadius();
    panel->setContentView(&content);
    panel->setWindowServer(desktop.windowServer);
    content.setFrame(Rect{{}, panel->frame().size});
    return panel;
}

Rect FloatingPanel::placement(const platform::Desktop& desktop, platform::Size size, Rect anchor, double offset,
                              double gap) {
    // The anchor's origin picks the screen; if that corner lies off every screen its centre is
    // tried, then the main screen is taken.
    const platform::Screen* screen = nullptr;
    for (const auto& s : desktop.screens) {
        if (s.frame.contains(anchor.origin)) {
            screen = &s;
            break;
        }
    }
    if (screen == nullptr) {
        const Point centre{anchor.midX(), anchor.midY()};
        for (const auto& s : desktop.screens) {
            if (s.frame.contains(centre)) {
                screen = &s;
                break;
            }
        }
    }
    if (screen == nullptr) screen = desktop.mainScreen();
    // With no screen at all the clamps below come out at (0, 0).
    const Rect visible = screen != nullptr ? screen->visibleFrame : Rect{{}, size};

    // With the visible frame starting at 0, an anchor from 20 to 40, a gap of 4 and a height of
    // 100, y is -84, so the panel goes above at 44.
    double y = anchor.minY() - gap - size.height;
    if (visible.minY() > y) y = anchor.maxY() + gap;
    double x = anchor.minX() - offset;
    // The lower bound is applied last, so a panel wider than the visible frame keeps its left edge
    // on screen and runs over on the right.
    x = std::max(visible.minX(), std::min(visible.maxX() - size.width, x));
    y = std::max(visible.minY(), std::min(visible.maxY() - size.height, y));
    return Rect{{x, y}, size};
}

void FloatingPanel::place(platform::Size size, Rect anchor, double offset, double gap) {
    setFrame(placement(desktop_, size, anchor, offset, gap), true);
}

void drawHighContrastBorder(platform::Canvas& canvas, Rect rect, const platform::Desktop& desktop,
                            platform::Appearance appearance) {
    if (!desktop.accessibility.increaseContrast) return;
    // Half a point of inset keeps the one-point stroke wholly inside the rectangle.
    canvas.strokeRoundedRect(rect.insetBy(0.5, 0.5), FloatingPanel::cornerRadius(), 1,
                             platform::systemColor(platform::SystemColor::separator, appearance));
}

}  // namespace ravo
