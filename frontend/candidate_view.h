#pragma once
// The content of the candidate window: one page of candidates as a vertical
// list or a horizontal strip, with selection labels, annotations and pager
// cells. Typesetting happens in `update`; drawing only places the lines.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/settings_values.h"
#include "input/candidate_list.h"
#include "platform/drawing/desktop.h"
#include "platform/drawing/panel.h"
#include "platform/drawing/text_engine.h"

namespace ravo {

class CandidateView final : public platform::View {
public:
    struct Style {
        CandidateLayout layout = CandidateLayout::vertical;
        double fontSize = 16;
        bool operator==(const Style&) const = default;
    };

    struct Row {
        platform::Rect frame;  // view coordinates, origin top left
        std::shared_ptr<const platform::TextLine> label;
        std::shared_ptr<const platform::TextLine> text;
        std::shared_ptr<const platform::TextLine> annotation;
        double labelX = 0;
        double textX = 0;
        double annotationX = 0;
    };

    struct Pager {
        platform::Rect previous;
        platform::Rect next;
    };

    // Fonts used for a font size, in the view's proportions.
    static platform::Font textFont(double size);
    static platform::Font labelFont(double size);
    static platform::Font annotationFont(double size);

    // The engine and the desktop outlive the view.
    CandidateView(const platform::TextEngine& engine, const platform::Desktop& desktop, platform::Rect frame = {});
    ~CandidateView() override;

    std::function<void(int)> onSelect;
    // -1 for the previous page, +1 for the next.
    std::function<void(int)> onTurnPage;
    // Accessibility labels of the previous and next pager cells.
    std::pair<std::string, std::string> pageLabels;

    // Lays the page out and returns the size the panel must have.
    platform::Size update(const CandidatePresentation& presentation, CandidateLayout layout, double fontSize);

    bool isFlipped() const override { return true; }
    void draw(platform::Canvas& canvas) override;
    void mouseEvent(const platform::MouseEvent& event) override;
    void scrollWheel(const platform::ScrollEvent& event) override;
    void updateTrackingAreas() override;
    bool acceptsFirstMouse() const { return true; }

    const std::vector<platform::AccessibilityElement>& accessibilityChildren();
    std::vector<platform::AccessibilityElement> accessibilitySelectedChildren();

    const std::optional<CandidatePresentation>& presentation() const { return presentation_; }
    const Style& style() const { return style_; }
    const std::vector<Row>& rows() const { return rows_; }
    double baseline() const { return baseline_; }
    const std::optional<Pager>& pager() const { return pager_; }
    std::optional<int> hoveredIndex() const { return hoveredIndex_; }
    // Seconds since start-up of the last pointer event, minus infinity before the first.
    double lastPointerEvent() const { return lastPointerEvent_; }

private:
    void turnPage(double value);
    std::vector<platform::AccessibilityElement> makeAccessibilityElements();

    const platform::TextEngine& engine_;
    const platform::Desktop& desktop_;
    std::optional<CandidatePresentation> presentation_;
    Style style_;
    std::vector<Row> rows_;
    double baseline_ = 0;
    std::optional<Pager> pager_;
    double scrollDistance_ = 0;
    bool scrollTurned_ = false;
    std::optional<int> hoveredIndex_;
    std::optional<std::vector<platform::AccessibilityElement>> accessibilityElements_;
    double lastPointerEvent_;
    // Elements reach the view through this, so a press after the view is gone does nothing.
    std::shared_ptr<CandidateView*> self_;
};

}  // namespace ravo
