/*
 * Shows one glyph in a square panel near an anchor and takes it away by timer. show() places the
 * panel at full opacity and arms the dismissal; when that fires, fadeOut() animates the alpha to
 * zero, or removes the panel at once under reduced motion. The callbacks hold a weak reference to
 * a shared cell with the controller's address, so they do nothing once it is gone.
 */
#include "frontend/mode_indicator.h"

#include <cmath>

namespace ravo {

using platform::Rect;

// For a text size of 16 the side is round(30.4) = 30 and the glyph size round(15.2) = 15.
double ModeIndicatorController::side(double textSize) { return std::round(textSize * 1.9); }
double ModeIndicatorController::glyphSize(double textSize) { return std::round(textSize * 0.95); }

ModeIndicatorController::ModeIndicatorController(platform::MainLoop& loop, platform::Desktop& desktop,
                                                 const platform::TextEngine& engine)
    : loop_(loop),
      desktop_(desktop),
      label_(engine, desktop),
      content_(desktop),
      self_(std::make_shared<ModeIndicatorController*>(this)) {}

// Cancelling covers only the timer; clearing the cell also stops the callback of a fade under way.
ModeIndicatorController::~ModeIndicatorController() {
    *self_ = nullptr;
    dismissal_.cancel();
}

void ModeIndicatorController::BorderedView::draw(platform::Canvas& canvas) {
    drawHighContrastBorder(canvas, bounds(), desktop_, effectiveAppearance(desktop_));
}

FloatingPanel& ModeIndicatorController::panel() {
    if (!panel_) {
        label_.textColor = platform::SystemColor::label;
        label_.alignment = platform::TextLabel::Alignment::centre;
        content_.addSubview(label_);
        panel_ = FloatingPanel::make(content_, desktop_);
        panel_->ignoresMouseEvents = true;
    }
    return *panel_;
}

void ModeIndicatorController::show(const std::string& glyph, const std::string& spokenName, Rect anchor) {
    FloatingPanel& window = panel();
    label_.setText(glyph);
    label_.accessibilityLabel = spokenName;
    label_.setFont(platform::Font{glyphSize(textSize), platform::FontDesign::system, platform::FontWeight::medium});
    label_.sizeToFit();
    const double lh = label_.frame().height();
    const double s = side(textSize);
    // Full width, centred vertically: a label 18 high in a square of 30 starts at y = 6.
    label_.setFrame(Rect::make(0, (s - lh) * 0.5, s, lh));
    const Rect at = anchor.isZero() ? Rect{desktop_.mouseLocation, {}} : anchor;
    window.setAlpha(1);
    window.place({s, s}, at, 0, verticalGap);
    content_.setNeedsDisplay();
    window.orderFrontRegardless();
    if (desktop_.accessibility.voiceOverEnabled) {
        desktop_.accessibility.announce(spokenName, platform::Accessibility::highPriority, "ModeIndicator");
    }
    // Drops the timer of an earlier show(), which would otherwise cut this one short.
    dismissal_.cancel();
    std::weak_ptr<ModeIndicatorController*> weak = self_;
    dismissal_ = loop_.postAfter(platform::seconds(shownFor), [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->fadeOut();
    });
}

void ModeIndicatorController::fadeOut() {
    if (!panel_) return;
    if (desktop_.accessibility.reduceMotion) {
        panel_->orderOut();
        return;
    }
    std::weak_ptr<ModeIndicatorController*> weak = self_;
    panel_->animateAlpha(0, platform::seconds(fadeDuration), loop_, [weak] {
        auto self = weak.lock();
        if (!self || *self == nullptr) return;
        FloatingPanel& window = *(*self)->panel_;
        // show() may have set the alpha back to 1 during the fade, so only a panel still at zero
        // is removed.
        if (window.alpha() == 0) window.orderOut();
    });
}

void ModeIndicatorController::hide() {
    dismissal_.cancel();
    dismissal_ = {};
    if (panel_) panel_->orderOut();
}

}  // namespace ravo
