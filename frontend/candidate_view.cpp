/*
 * Turns a page of candidates into measured rows, paints them, and maps clicks, scrolling and
 * accessibility presses back to a row index or a page direction. Everything rests on update: it
 * fills rows_, pager_ and baseline_, and drawing, hit testing and the accessibility elements read
 * that same geometry. Row i stands for candidate i throughout, which is why plain indices can be
 * passed around. The view changes neither the highlight nor the page itself; it calls onSelect or
 * onTurnPage and shows a new state when update is called again.
 */
#include "frontend/candidate_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frontend/floating_panel.h"

namespace ravo {

using platform::Rect;
using platform::SystemColor;

namespace {

// Halves away from zero, as the layout constants are stated.
double rounded(double x) { return std::round(x); }

// How far a scroll gesture must add up, in the units of the event's deltas, before it turns the
// page.
constexpr double scrollThreshold = 24;

}  // namespace

platform::Font CandidateView::textFont(double size) { return platform::Font{size}; }

// Digits of equal width keep the labels equally wide, so the texts of a vertical list line up:
// each row starts its text right after its own label. Size 16 gives 12, size 28 gives 21.
platform::Font CandidateView::labelFont(double size) {
    return platform::Font{rounded(size * 0.75), platform::FontDesign::monospacedDigit};
}

// Rounded to whole sizes: 16 gives 11.52 and so 12, the same as the label, while 28 gives 20
// against the label's 21.
platform::Font CandidateView::annotationFont(double size) { return platform::Font{rounded(size * 0.72)}; }

CandidateView::CandidateView(const platform::TextEngine& engine, const platform::Desktop& desktop, Rect frame)
    : platform::View(frame),
      engine_(engine),
      desktop_(desktop),
      lastPointerEvent_(-std::numeric_limits<double>::infinity()),
      self_(std::make_shared<CandidateView*>(this)) {
    accessibilityRole = platform::AccessibilityRole::list;
}

// Clears the shared slot first, so an accessibility action that still holds it finds null instead
// of a view being destroyed.
CandidateView::~CandidateView() { *self_ = nullptr; }

platform::Size CandidateView::update(const CandidatePresentation& presentation, CandidateLayout layout,
                                     double fontSize) {
    presentation_ = presentation;
    style_ = Style{layout, fontSize};
    const double s = fontSize;
    const platform::Font text = textFont(s), label = labelFont(s), annotation = annotationFont(s);
    const platform::FontMetrics metrics = engine_.metrics(text);
    // Starting from the font's own metrics gives even an empty page a row height. The font's
    // descender changes sign here to match the positive descent of a line. Rows set in taller
    // fallback fonts raise both values below, and all rows share the result.
    double ascent = metrics.ascender, descent = -metrics.descender;
    const double maxWidth = rounded(s * 20);
    const std::vector<std::string> labels = presentation.labels();

    // One row is added for each candidate, in order and with none skipped; hit testing,
    // highlighting and accessibility depend on the indices matching.
    rows_.clear();
    rows_.reserve(presentation.candidates.size());
    for (std::size_t i = 0; i < presentation.candidates.size(); ++i) {
        const Candidate& candidate = presentation.candidates[i];
        Row row;
        row.text = engine_.makeLine(candidate.text, text);
        // The width is rounded up before the comparison because the layout below uses rounded
        // widths too. At size 16 the limit is 320. If no shortened line can be made, the full line
        // stays and the row grows wider than the limit.
        if (std::ceil(row.text->width()) > maxWidth) {
            if (auto cut = engine_.truncatedLine(candidate.text, text, maxWidth)) row.text = std::move(cut);
        }
        // A row beyond the last label still gets a line, made from an empty string, because draw
        // uses the label without checking it. The annotation is checked there and may stay null.
        row.label = engine_.makeLine(i < labels.size() ? labels[i] : std::string(), label);
        if (candidate.annotation) row.annotation = engine_.makeLine(*candidate.annotation, annotation);
        ascent = std::max(ascent, row.text->ascent());
        descent = std::max(descent, row.text->descent());
        rows_.push_back(std::move(row));
    }
    // Leaves 4 above the tallest ascent. With ascent 15.2 and descent 4.1 the baseline lies 20
    // below the row's top and the row is 28 high.
    baseline_ = std::ceil(ascent) + 4;
    const double rowHeight = std::ceil(ascent + descent) + 8;

    double x = 5, y = 5, widest = 0, sum = 0;
    for (Row& row : rows_) {
        const double l = std::ceil(row.label->width());
        const double t = std::ceil(row.text->width());
        const double a = row.annotation ? std::ceil(row.annotation->width()) + 6 : 0;
        row.labelX = 7;
        row.textX = 7 + l + 5;
        row.annotationX = row.textX + t + 6;
        // The 14 is the padding of 7 at both ends and the 5 is the gap between label and text.
        // Label 10, text 32 and annotation 20 give a = 26 and w = 87: the text starts at 22, the
        // annotation at 60 and ends at 80, leaving 7. A change to the offsets above must be
        // matched here.
        const double w = std::ceil(l + 14 + 5 + t + a);
        row.frame = Rect::make(x, y, w, rowHeight);
        if (layout == CandidateLayout::vertical) {
            y += rowHeight;
        } else {
            x += w;
        }
        widest = std::max(widest, w);
        sum += w;
    }

    platform::Size size;
    const double n = static_cast<double>(rows_.size());
    // Without rows only the margins of 5 on each side remain; a horizontal strip also keeps the
    // height of one row.
    if (rows_.empty()) {
        size = layout == CandidateLayout::vertical ? platform::Size{10, 10} : platform::Size{10, rowHeight + 10};
    } else if (layout == CandidateLayout::vertical) {
        // Widening each row to the widest makes the highlight and the clickable area span the
        // whole list. Widths 87 and 60 both become 87, and the view is 97 wide.
        for (Row& row : rows_) row.frame.size.width = widest;
        size = {widest + 10, 5 + n * rowHeight + 5};
    } else {
        size = {5 + sum + 5, rowHeight + 10};
    }

    pager_.reset();
    if (presentation.hasPreviousPage || presentation.hasNextPage) {
        // The cells begin where the rows end, at the old right margin, and the width then grows by
        // as much as they take, so the margin of 5 is kept. At size 16, c is 12 + 7 = 19: a
        // vertical list 97 wide has its cells at x = 92 and becomes 116 wide, and a strip grows by
        // 38.
        const double c = std::ceil(label.size) + 7;
        const double h = size.height - 10;
        const double x0 = size.width - 5;
        if (layout == CandidateLayout::vertical) {
            pager_ = Pager{Rect::make(x0, 5, c, h / 2), Rect::make(x0, 5 + h / 2, c, h / 2)};
            size.width += c;
        } else {
            pager_ = Pager{Rect::make(x0, 5, c, h), Rect::make(x0 + c, 5, c, h)};
            size.width += 2 * c;
        }
    }

    // The old hover index and the cached elements describe the previous rows. Hover returns with
    // the next move event, and the elements are rebuilt when next asked for.
    hoveredIndex_.reset();
    accessibilityElements_.reset();
    setNeedsDisplay();
    return size;
}

void CandidateView::draw(platform::Canvas& canvas) {
    if (!presentation_) return;
    // Colours are looked up at each draw and not stored by update, so a change of appearance needs
    // a redraw but no new layout.
    const platform::Appearance appearance = effectiveAppearance(desktop_);
    const auto color = [appearance](SystemColor c) { return platform::systemColor(c, appearance); };
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        const bool selected = presentation_->highlightedIndex == static_cast<int>(i);
        const bool hovered = hoveredIndex_ == static_cast<int>(i);
        // The highlight wins over hover when both fall on the same row.
        if (selected) {
            canvas.fillRoundedRect(row.frame, 6, color(SystemColor::selectedContentBackground));
        } else if (hovered) {
            canvas.fillRoundedRect(row.frame, 6, color(SystemColor::unemphasizedSelectedContentBackground));
        }
        const platform::Color primary =
            selected ? color(SystemColor::alternateSelectedControlText) : color(SystemColor::label);
        const platform::Color secondary = selected ? color(SystemColor::alternateSelectedControlText).withAlpha(0.75)
                                                   : color(SystemColor::secondaryLabel);
        const double baseline = row.frame.minY() + baseline_;
        row.label->draw(canvas, {row.frame.minX() + row.labelX, baseline}, secondary);
        row.text->draw(canvas, {row.frame.minX() + row.textX, baseline}, primary);
        if (row.annotation) row.annotation->draw(canvas, {row.frame.minX() + row.annotationX, baseline}, secondary);
    }
    if (pager_) {
        const bool vertical = style_.layout == CandidateLayout::vertical;
        // Both arrows are drawn whenever there is a pager; the one without a page behind it is
        // only dimmed. A symbol that cannot be found is left out, and its cell still takes clicks.
        const auto chevron = [&](const Rect& cell, const char* name, bool exists) {
            const auto image = platform::SymbolImage::named(name, rounded(style_.fontSize * 0.6),
                                                            platform::SymbolWeight::semibold);
            if (!image) return;
            const platform::Size sz = image->size();
            image->draw(canvas, {cell.midX() - sz.width / 2, cell.midY() - sz.height / 2},
                        color(exists ? SystemColor::secondaryLabel : SystemColor::quaternaryLabel));
        };
        chevron(pager_->previous, vertical ? "chevron.up" : "chevron.left", presentation_->hasPreviousPage);
        chevron(pager_->next, vertical ? "chevron.down" : "chevron.right", presentation_->hasNextPage);
    }
    // Drawn last so that no row background covers it.
    drawHighContrastBorder(canvas, bounds(), desktop_, appearance);
}

void CandidateView::updateTrackingAreas() { trackingAreas = {platform::TrackingArea{bounds()}}; }

void CandidateView::mouseEvent(const platform::MouseEvent& event) {
    using Type = platform::MouseEvent::Type;
    const auto rowAt = [this](platform::Point p) -> std::optional<int> {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].frame.contains(p)) return static_cast<int>(i);
        }
        return std::nullopt;
    };
    switch (event.type) {
        case Type::moved: {
            const auto index = rowAt(convertFromWindow(event.location));
            if (index != hoveredIndex_) {
                hoveredIndex_ = index;
                setNeedsDisplay();
            }
            break;
        }
        case Type::exited:
            if (hoveredIndex_) {
                hoveredIndex_.reset();
                setNeedsDisplay();
            }
            break;
        case Type::down:
        case Type::dragged:
            // Presses, drags, releases and scrolling count as pointer events here. Moves and exits
            // do not, so a pointer merely passing over the window leaves the time unchanged.
            lastPointerEvent_ = event.timestamp;
            break;
        // The release alone decides what was clicked, wherever the press began. The callback comes
        // last and gets a plain number, so it may call update and replace the rows.
        case Type::up: {
            lastPointerEvent_ = event.timestamp;
            const platform::Point p = convertFromWindow(event.location);
            if (pager_ && pager_->previous.contains(p)) {
                if (onTurnPage) onTurnPage(-1);
            } else if (pager_ && pager_->next.contains(p)) {
                if (onTurnPage) onTurnPage(+1);
            } else if (const auto index = rowAt(p)) {
                if (onSelect) onSelect(*index);
            }
            break;
        }
    }
}

void CandidateView::scrollWheel(const platform::ScrollEvent& event) {
    using Phase = platform::ScrollEvent::Phase;
    lastPointerEvent_ = event.timestamp;
    // A strip listens to sideways movement and a list to vertical movement; the other axis is
    // ignored.
    const double delta = style_.layout == CandidateLayout::horizontal ? event.deltaX : event.deltaY;
    // Events with a phase belong to a gesture, which turns one page at most. Deltas of 10, 10 and
    // 10 add up to 30, pass 24 and turn once; the rest of the gesture and its momentum are then
    // ignored until the next one begins. Movement back and forth cancels out.
    if (event.phase != Phase::none || event.momentumPhase != Phase::none) {
        if (event.phase == Phase::began) {
            scrollDistance_ = 0;
            scrollTurned_ = false;
        }
        if (event.momentumPhase != Phase::none || scrollTurned_) return;
        scrollDistance_ += delta;
        if (std::abs(scrollDistance_) > scrollThreshold) {
            scrollTurned_ = true;
            turnPage(scrollDistance_);
        }
        return;
    }
    // Events without any phase have no beginning to count from, so each one that moves along the
    // axis turns a page.
    if (delta != 0) turnPage(delta);
}

// A positive value goes to the previous page and any other value to the next, so callers must not
// pass zero. Whether that page exists is not checked here.
void CandidateView::turnPage(double value) {
    if (onTurnPage) onTurnPage(value > 0 ? -1 : +1);
}

const std::vector<platform::AccessibilityElement>& CandidateView::accessibilityChildren() {
    static const std::vector<platform::AccessibilityElement> none;
    if (!presentation_) return none;
    // Built on first request and kept until the next update, which also ends the life of the
    // returned reference. The screen positions are those at the time of building.
    if (!accessibilityElements_) accessibilityElements_ = makeAccessibilityElements();
    return *accessibilityElements_;
}

std::vector<platform::AccessibilityElement> CandidateView::accessibilitySelectedChildren() {
    const auto& elements = accessibilityChildren();
    if (!presentation_ || !presentation_->highlightedIndex) return {};
    // Only rows are selectable: a highlight past the last row never picks a pager cell.
    const int index = *presentation_->highlightedIndex;
    if (index < 0 || index >= static_cast<int>(std::min(elements.size(), rows_.size()))) return {};
    return {elements[static_cast<std::size_t>(index)]};
}

std::vector<platform::AccessibilityElement> CandidateView::makeAccessibilityElements() {
    std::vector<platform::AccessibilityElement> elements;
    // The actions hold no strong reference, so a client that keeps elements for long does not keep
    // the slot alive.
    const std::weak_ptr<CandidateView*> weak = self_;
    const auto select = [weak](int index) {
        return [weak, index] {
            if (auto view = weak.lock(); view && *view && (*view)->onSelect) (*view)->onSelect(index);
        };
    };
    const auto turn = [weak](int direction) {
        return [weak, direction] {
            if (auto view = weak.lock(); view && *view && (*view)->onTurnPage) (*view)->onTurnPage(direction);
        };
    };
    const std::vector<std::string> labels = presentation_->labels();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Candidate& candidate = presentation_->candidates[i];
        // With label "1" this reads "1 我 wǒ". The order of label, text and annotation matches what
        // is drawn.
        std::string label = (i < labels.size() ? labels[i] : std::string()) + " " + candidate.text;
        if (candidate.annotation) label += " " + *candidate.annotation;
        const int index = static_cast<int>(i);
        elements.push_back({platform::AccessibilityRole::button, std::move(label), convertToScreen(rows_[i].frame),
                            true, presentation_->highlightedIndex == index, select(index)});
    }
    // The pager cells must come after the rows, because the selected element is looked up by its
    // row index. A cell without a page stays in the list but is marked as disabled.
    if (pager_) {
        elements.push_back({platform::AccessibilityRole::button, pageLabels.first, convertToScreen(pager_->previous),
                            presentation_->hasPreviousPage, false, turn(-1)});
        elements.push_back({platform::AccessibilityRole::button, pageLabels.second, convertToScreen(pager_->next),
                            presentation_->hasNextPage, false, turn(+1)});
    }
    return elements;
}

}  // namespace ravo
