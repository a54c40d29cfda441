/*
 * Typesets one line of text and draws it centred vertically in the label's frame. Changing the
 * text or the font makes the line anew, and measuring and drawing reuse it; the frame changes only
 * through sizeToFit or its owner.
 */
#include "platform/drawing/text_label.h"

#include <cmath>

namespace platform {

TextLabel::TextLabel(const TextEngine& engine, const Desktop& desktop)
    : engine_(engine), desktop_(desktop), line_(engine.makeLine("", font_)) {
    accessibilityRole = AccessibilityRole::staticText;
}

void TextLabel::setText(std::string text) {
    text_ = std::move(text);
    line_ = engine_.makeLine(text_, font_);
}

void TextLabel::setFont(Font font) {
    font_ = font;
    line_ = engine_.makeLine(text_, font_);
}

Size TextLabel::fittingSize() const {
    const FontMetrics m = engine_.metrics(font_);
    return Size{std::ceil(line_->width()), std::ceil(m.ascender - m.descender)};
}

void TextLabel::sizeToFit() { setFrame(Rect{frame().origin, fittingSize()}); }

void TextLabel::draw(Canvas& canvas) {
    // Labels are drawn flipped like the rest, baseline one ascender below the top.
    const FontMetrics m = engine_.metrics(font_);
    const double used = std::ceil(m.ascender - m.descender);
    // With metrics 16 and -5 in a height of 31, used is 21, top 5 and the baseline 21.
    const double top = (frame().height() - used) / 2;
    const double x = alignment == Alignment::centre ? (frame().width() - line_->width()) / 2 : 0;
    line_->draw(canvas, {x, top + m.ascender}, systemColor(textColor, effectiveAppearance(desktop_)));
}

}  // namespace platform
