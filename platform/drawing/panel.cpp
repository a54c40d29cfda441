/*
 * Keeps the state of panels and their view trees, converts between view, window and screen
 * coordinates, and draws a tree into an image on request. Changes to a panel are reported to its
 * window server when one is set, while events go the other way, through the panel to its content
 * view. Views and server are held by plain pointers and owned elsewhere.
 */
#include "platform/drawing/panel.h"

#include <algorithm>
#include <chrono>

namespace platform {

void View::addSubview(View& child) {
    subviews_.push_back(&child);
    // Null until the parent is in a panel; setContentView later passes the panel down the whole
    // tree.
    child.window_ = window_;
}

Point View::convertFromWindow(Point p) const {
    // In a view 100 high, window y 30 becomes 70 when flipped.
    return isFlipped() ? Point{p.x, frame_.height() - p.y} : p;
}

Rect View::convertToScreen(const Rect& r) const {
    // The rectangle's bottom edge becomes its minimum y: in a flipped view 100 high, y 10 with
    // height 20 gives 70, and a panel at y 500 puts it at 570.
    const Rect local = isFlipped() ? Rect::make(r.minX(), frame_.height() - r.maxY(), r.width(), r.height()) : r;
    if (window_ == nullptr) return local;
    const Rect w = window_->frame();
    return Rect::make(w.minX() + local.minX(), w.minY() + local.minY(), local.width(), local.height());
}

void drawViewTree(View& view, Canvas& canvas) {
    view.draw(canvas);
    for (View* child : view.subviews()) {
        // The guard ends with each pass of the loop, so siblings don't add up their shifts, while
        // nested calls do.
        Canvas::Translation shift(canvas, child->frame().minX(), child->frame().minY());
        drawViewTree(*child, canvas);
    }
}

Panel::Panel(Rect contentRect) : frame_(contentRect) {}

Panel::~Panel() {
    if (server_ != nullptr) server_->panelWillClose(*this);
}

void Panel::orderFrontRegardless() {
    visible_ = true;
    changed();
}

void Panel::orderOut() {
    visible_ = false;
    changed();
}

void Panel::setFrame(Rect frame, bool display) {
    frame_ = frame;
    ++frameChanges_;
    if (content_ != nullptr) {
        content_->setFrame(Rect{{}, frame.size});
        if (display) content_->setNeedsDisplay();
    }
    if (display) changed();
}

void Panel::adopt(View& view, Panel* panel) {
    view.window_ = panel;
    for (View* child : view.subviews()) adopt(*child, panel);
}

void Panel::setContentView(View* view) {
    content_ = view;
    if (view != nullptr) adopt(*view, this);
}

void Panel::setAlpha(double alpha) {
    alpha_ = alpha;
    animation_.reset();
    changed();
}

void Panel::animateAlpha(double alpha, Duration duration, MainLoop& loop, std::function<void()> completion) {
    // The start is the alpha shown now, read before alpha_ takes the new target, so an animation
    // that interrupts another continues without a jump.
    animation_ = Animation{presentedAlpha(loop.clock()), loop.clock().now(), duration};
    alpha_ = alpha;
    // The posted task holds only the completion, not the panel, so it still runs after a later
    // setAlpha or animation.
    loop.postAfter(duration, [completion = std::move(completion)] {
        if (completion) completion();
    });
}

double Panel::presentedAlpha(const Clock& clock) const {
    if (!animation_) return alpha_;
    const auto elapsed = clock.now() - animation_->start;
    // A zero duration ends here, before the division below.
    if (animation_->duration <= Duration::zero() || elapsed >= animation_->duration) return alpha_;
    const double t = std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(animation_->duration);
    // From 1 to 0 over 200 ms, 50 ms in, t is 0.25 and the result 0.75.
    return animation_->from + (alpha_ - animation_->from) * std::clamp(t, 0.0, 1.0);
}

bool Panel::deliver(const MouseEvent& event) {
    if (ignoresMouseEvents || content_ == nullptr) return false;
    content_->mouseEvent(event);
    return true;
}

bool Panel::deliver(const ScrollEvent& event) {
    if (ignoresMouseEvents || content_ == nullptr) return false;
    content_->scrollWheel(event);
    return true;
}

ImageSurface Panel::render(Appearance appearance) const {
    ImageSurface image(frame_.size);
    Canvas canvas(image);
    const Rect bounds{{}, frame_.size};
    if (backgroundCornerRadius) {
        canvas.fillRoundedRect(bounds, *backgroundCornerRadius, systemColor(SystemColor::panelBackground, appearance));
    }
    // The panel's own alpha is not applied to the picture.
    if (content_ != nullptr) drawViewTree(*content_, canvas);
    return image;
}

}  // namespace platform
