/*
 * Checks the candidate view's row geometry, pointer and scroll handling and accessibility elements
 * against numbers worked out by hand. Pages go through lay, which updates the view and then gives
 * it the returned size as its frame, and events are sent straight to the view without a panel. The
 * order matters: click and move need the frame's height to flip y, and each update replaces the
 * rows and clears the hover. The fixed-advance engine keeps text widths predictable, so sizes are
 * compared exactly.
 */
#include <gtest/gtest.h>

#include "frontend/candidate_view.h"
#include "platform/drawing/fixed_advance_text_engine.h"

namespace ravo {
namespace {

using platform::Rect;
using platform::Size;

Candidate candidate(std::string text, std::optional<std::string> annotation = std::nullopt) {
    return Candidate(std::move(text), Candidate::Source::engine(0), std::move(annotation));
}

// With both flags left false the view lays out no pager; setting either one brings both cells.
CandidatePresentation page(std::vector<Candidate> candidates, std::optional<int> highlight = std::nullopt,
                           bool previous = false, bool next = false) {
    CandidatePresentation p;
    p.candidates = std::move(candidates);
    p.highlightedIndex = highlight;
    p.hasPreviousPage = previous;
    p.hasNextPage = next;
    return p;
}

// Fixed advances: ideographs one em, Latin half an em; ascender 0.8 em,
// descender 0.25 em. At 16 points: A 12.8, D 4, baseline 17, row height 25;
// the 12-point label "1" is 6 wide and the 12-point annotation "wǒ" 12.
struct CandidateViewTest : ::testing::Test {
    // Members are initialised in declaration order, so the engine and the desktop have to stay
    // above the view that is built from them.
    platform::FixedAdvanceTextEngine engine;
    platform::Desktop desktop;
    CandidateView view{engine, desktop};

    // Stands in for the panel: update only reports the size, and the frame set from it is what
    // click and move measure against.
    Size lay(const CandidatePresentation& p, CandidateLayout layout, double size = 16) {
        const Size s = view.update(p, layout, size);
        view.setFrame(Rect{{}, s});
        return s;
    }
    // Events carry window coordinates, origin at the bottom left.
    void click(double x, double y) {
        const double h = view.frame().height();
        view.mouseEvent({platform::MouseEvent::Type::down, {x, h - y}, 1});
        view.mouseEvent({platform::MouseEvent::Type::up, {x, h - y}, 2});
    }
    void move(double x, double y) {
        view.mouseEvent({platform::MouseEvent::Type::moved, {x, view.frame().height() - y}, 0});
    }
};

TEST_F(CandidateViewTest, FontsFollowTheSizeFactors) {
    // Label sizes fit three quarters of the text size with halves rounded up: 14 × 0.75 = 10.5
    // gives 11. Annotation sizes agree with them at 16 but not at 28 or 14, so the two need
    // separate factors.
    struct Case {
        double size, label, annotation;
    } cases[] = {{16, 12, 12}, {28, 21, 20}, {14, 11, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(CandidateView::labelFont(c.size).size, c.label) << c.size;
        EXPECT_EQ(CandidateView::labelFont(c.size).design, platform::FontDesign::monospacedDigit);
        EXPECT_EQ(CandidateView::annotationFont(c.size).size, c.annotation) << c.size;
        EXPECT_EQ(CandidateView::textFont(c.size).size, c.size);
    }
}

TEST_F(CandidateViewTest, LayoutTable) {
    // A row is 2 points of inset, the label, a gap of 5, the text and 12 points after it: 2 + 6 +
    // 5 + 16 + 12 = 41 for the plain row. An annotation adds a gap of 6 and its own width, 12
    // here, which makes 59. The view adds a margin of 5 on each side. An empty vertical page is
    // margins only, 10 × 10, while an empty horizontal one keeps the height of a row, 25 + 10 =
    // 35.
    struct Case {
        const char* name;
        CandidatePresentation presentation;
        CandidateLayout layout;
        double fontSize;
        Size size;
        std::vector<Rect> frames;
        double baseline;
    } cases[] = {
        {"empty vertical", page({}), CandidateLayout::vertical, 16, {10, 10}, {}, 17},
        {"empty horizontal", page({}), CandidateLayout::horizontal, 16, {10, 35}, {}, 17},
        {"one plain row", page({candidate("我")}), CandidateLayout::vertical, 16, {51, 35}, {Rect::make(5, 5, 41, 25)}, 17},
        {"annotated widens every vertical row",
         page({candidate("我", "wǒ"), candidate("北京")}),
         CandidateLayout::vertical,
         16,
         {69, 60},
         {Rect::make(5, 5, 59, 25), Rect::make(5, 30, 59, 25)},
         17},
        {"horizontal rows touch, each its own width",
         page({candidate("我", "wǒ"), candidate("北京")}),
         CandidateLayout::horizontal,
         16,
         {126, 35},
         {Rect::make(5, 5, 59, 25), Rect::make(64, 5, 57, 25)},
         17},
        // 28 points: A 22.4, D 7, baseline 27, row height 38; label 21 wide (10.5 rounded up to 11).
        {"large font", page({candidate("我")}), CandidateLayout::horizontal, 28, {5 + 58 + 5, 48},
         {Rect::make(5, 5, 58, 38)}, 27},
    };
    // All cases share one view, so a row left over from the case before would show up as a wrong
    // count.
    for (const auto& c : cases) {
        EXPECT_EQ(lay(c.presentation, c.layout, c.fontSize), c.size) << c.name;
        // Stops the test here on a mismatch, since the loop below would otherwise index past the
        // rows.
        ASSERT_EQ(view.rows().size(), c.frames.size()) << c.name;
        for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(view.rows()[i].frame, c.frames[i]) << c.name;
        EXPECT_EQ(view.baseline(), c.baseline) << c.name;
        EXPECT_FALSE(view.pager()) << c.name;
    }
}

TEST_F(CandidateViewTest, LineOffsetsInsideARow) {
    lay(page({candidate("我", "wǒ"), candidate("北京")}), CandidateLayout::vertical);
    const auto& row = view.rows()[0];
    // The offsets are measured from the view's left edge and not from the row's: a margin of 5
    // plus an inset of 2.
    EXPECT_EQ(row.labelX, 7);
    EXPECT_EQ(row.textX, 18);  // 7 + 6 + 5
    EXPECT_EQ(row.annotationX, 40);  // 18 + 16 + 6
    EXPECT_NE(row.annotation, nullptr);
    // A row without an annotation holds a null line, so code that uses it has to check first.
    EXPECT_EQ(view.rows()[1].annotation, nullptr);
}

TEST_F(CandidateViewTest, PagerCellsTable) {
    // c = ceil(12) + 7 = 19.
    struct Case {
        // In the vertical layout the cells form one extra column at the rows' right edge, x = 5 +
        // 59 = 64, and the width grows from 69 to 88. In the horizontal layout they follow the
        // last row, at 5 + 59 + 57 = 121 and 121 + 19 = 140, and the width grows by 38 to 164. The
        // first two cases differ only in the flags and expect the same cells.
        CandidateLayout layout;
        bool previous, next;
        Size size;
        Rect previousCell, nextCell;
    } cases[] = {
        {CandidateLayout::vertical, false, true, {88, 60}, Rect::make(64, 5, 19, 25), Rect::make(64, 30, 19, 25)},
        {CandidateLayout::vertical, true, false, {88, 60}, Rect::make(64, 5, 19, 25), Rect::make(64, 30, 19, 25)},
        {CandidateLayout::horizontal, true, true, {164, 35}, Rect::make(121, 5, 19, 25), Rect::make(140, 5, 19, 25)},
    };
    for (const auto& c : cases) {
        const Size size = lay(page({candidate("我", "wǒ"), candidate("北京")}, 0, c.previous, c.next), c.layout);
        EXPECT_EQ(size, c.size);
        ASSERT_TRUE(view.pager());
        EXPECT_EQ(view.pager()->previous, c.previousCell);
        EXPECT_EQ(view.pager()->next, c.nextCell);
    }
}

TEST_F(CandidateViewTest, TextWiderThanTwentyEmsIsCutToThatWidthAndTheAccessibilityLabelKeepsIt) {
    std::string wide;
    // Six times ten characters make 60, or 960 points at 16 points each, three times the limit of
    // 320. A twentieth character would leave no room for the ellipsis.
    for (int i = 0; i < 6; ++i) wide += "今日はいい天気ですね";
    const Size size = lay(page({candidate(wide), candidate("今日は")}), CandidateLayout::vertical);
    // 19 characters (304) and the ellipsis (8) within 320.
    EXPECT_EQ(view.rows()[0].text->width(), 312);
    // The 6 is the label; the 19 is the inset of 2, the gap of 5 and the 12 points after the text.
    EXPECT_EQ(view.rows()[0].frame.width(), 6 + 19 + 312);
    EXPECT_EQ(size.width, 337 + 10);
    EXPECT_EQ(view.accessibilityChildren()[0].label, "1 " + wide);
    // A text of exactly twenty ems stays whole.
    std::string twenty;
    // The limit is inclusive: 20 × 16 = 320 fits without an ellipsis.
    for (int i = 0; i < 20; ++i) twenty += "中";
    lay(page({candidate(twenty)}), CandidateLayout::vertical);
    EXPECT_EQ(view.rows()[0].text->width(), 320);
}

TEST_F(CandidateViewTest, ClicksSelectRowsAndTurnPagesAndMarginsDoNothing) {
    std::vector<int> selected, turned;
    view.onSelect = [&](int i) { selected.push_back(i); };
    view.onTurnPage = [&](int d) { turned.push_back(d); };
    lay(page({candidate("我", "wǒ"), candidate("北京")}, 0, false, true), CandidateLayout::vertical);
    // The rows span x 5 to 64 and y 5 to 30 and 30 to 55, so 54.9 is just inside the second one.
    // The pager column starts at x 64.
    click(10, 10);
    click(60, 54.9);
    click(2, 10);    // left margin
    click(10, 2);    // top margin
    click(10, 57);   // bottom margin
    click(70, 10);   // previous cell, even without a previous page
    click(70, 40);   // next cell
    // Each click sends a down and an up event but adds a single entry, so only one of the two may
    // act.
    EXPECT_EQ(selected, (std::vector{0, 1}));
    // The view reports -1 although the page has no previous one, so the receiver of onTurnPage has
    // to cope with such a call.
    EXPECT_EQ(turned, (std::vector{-1, +1}));
    EXPECT_EQ(view.lastPointerEvent(), 2);

    view.onSelect = nullptr;
    click(10, 10);  // a missing callback is skipped
}

TEST_F(CandidateViewTest, HoverFollowsThePointerAndRedrawsOnlyOnAChange) {
    lay(page({candidate("我"), candidate("北京")}), CandidateLayout::horizontal);
    const int before = view.displayRequests();
    // The first row ends at x 46, so 10 and 12 fall in the same row and ask for one redraw
    // together. Moving on to x 50 and then leaving the view adds one each, which makes three.
    move(10, 10);
    EXPECT_EQ(view.hoveredIndex(), 0);
    move(12, 12);
    EXPECT_EQ(view.displayRequests(), before + 1);
    move(50, 10);
    EXPECT_EQ(view.hoveredIndex(), 1);
    view.mouseEvent({platform::MouseEvent::Type::exited, {}, 0});
    EXPECT_EQ(view.hoveredIndex(), std::nullopt);
    EXPECT_EQ(view.displayRequests(), before + 3);
    // Sets a hover again, so that the update below has something to clear.
    move(10, 10);
    lay(page({candidate("我")}), CandidateLayout::horizontal);
    EXPECT_EQ(view.hoveredIndex(), std::nullopt);  // an update clears it
}

TEST_F(CandidateViewTest, ScrollGesturesTurnOnePageAndWheelNotchesOneEach) {
    using Phase = platform::ScrollEvent::Phase;
    std::vector<int> turned;
    view.onTurnPage = [&](int d) { turned.push_back(d); };
    lay(page({candidate("我")}, 0, true, true), CandidateLayout::vertical);
    // Ten finger events of one step each add up to 100 points. The sum passes 24 at the third
    // event, turns the page once, and the rest of the gesture is ignored, as are the five momentum
    // events after it. A negative step means the next page, +1.
    const auto swipe = [&](double step) {
        view.scrollWheel({0, step, Phase::began, Phase::none, 1});
        for (int i = 1; i < 10; ++i) view.scrollWheel({0, step, Phase::changed, Phase::none, 1});
        view.scrollWheel({0, 0, Phase::ended, Phase::none, 1});
        for (int i = 0; i < 5; ++i) view.scrollWheel({0, step, Phase::none, Phase::changed, 1});
    };
    swipe(-10);  // 100 points down
    EXPECT_EQ(turned, (std::vector{+1}));
    swipe(10);
    EXPECT_EQ(turned, (std::vector{+1, -1}));
    view.scrollWheel({0, 24, Phase::began, Phase::none, 1});  // not beyond 24
    EXPECT_EQ(turned.size(), 2u);

    turned.clear();
    // Events without any phase are wheel notches: each nonzero delta turns one page whatever its
    // size, so 3.0 gives a single -1, and zero gives nothing.
    for (double d : {-1.0, -1.0, 0.0, 3.0}) view.scrollWheel({0, d, Phase::none, Phase::none, 7});
    EXPECT_EQ(turned, (std::vector{+1, +1, -1}));
    EXPECT_EQ(view.lastPointerEvent(), 7);

    // The horizontal strip reads the x delta.
    turned.clear();
    lay(page({candidate("我")}), CandidateLayout::horizontal);
    // Has no x delta, so it turns nothing; the event after it turns a page by its x of -2 in spite
    // of the y delta.
    view.scrollWheel({0, 5, Phase::none, Phase::none, 8});
    view.scrollWheel({-2, 5, Phase::none, Phase::none, 8});
    EXPECT_EQ(turned, (std::vector{+1}));
}

TEST_F(CandidateViewTest, AccessibilityListsRowsAndPagerCells) {
    std::vector<int> selected, turned;
    view.onSelect = [&](int i) { selected.push_back(i); };
    view.onTurnPage = [&](int d) { turned.push_back(d); };
    view.pageLabels = {"Previous Page", "Next Page"};
    EXPECT_TRUE(view.accessibilityChildren().empty());
    lay(page({candidate("我", "wǒ"), candidate("北京")}, 1, false, true), CandidateLayout::vertical);
    const auto elements = view.accessibilityChildren();
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].label, "1 我 wǒ");
    EXPECT_EQ(elements[1].label, "2 北京");
    EXPECT_TRUE(elements[1].selected);
    EXPECT_EQ(elements[2].label, "Previous Page");
    EXPECT_FALSE(elements[2].enabled);
    EXPECT_TRUE(elements[3].enabled);
    // Without a panel the frames stay in the view, flipped to y-up.
    EXPECT_EQ(elements[0].frame, Rect::make(5, 30, 59, 25));
    // The disabled previous-page element is pressed too: it still accepts the press and delivers
    // -1.
    for (const auto& e : elements) EXPECT_TRUE(e.performPress());
    EXPECT_EQ(selected, (std::vector{0, 1}));
    EXPECT_EQ(turned, (std::vector{-1, +1}));
    ASSERT_EQ(view.accessibilitySelectedChildren().size(), 1u);
    EXPECT_EQ(view.accessibilitySelectedChildren()[0].label, "2 北京");

    lay(page({candidate("我")}, 5), CandidateLayout::vertical);
    EXPECT_TRUE(view.accessibilitySelectedChildren().empty());
    // A highlight one past the rows would land on the previous-page cell.
    lay(page({candidate("我")}, 1, true, true), CandidateLayout::vertical);
    EXPECT_EQ(view.accessibilityChildren().size(), 3u);
    EXPECT_TRUE(view.accessibilitySelectedChildren().empty());
}

TEST(CandidateViewLifetime, PressingAnElementOfAViewThatIsGoneDoesNothing) {
    platform::FixedAdvanceTextEngine engine;
    platform::Desktop desktop;
    // Declared outside the block so that the elements outlive the view. A press must then notice
    // that the view is gone: it still returns true but does not run the callback.
    std::vector<platform::AccessibilityElement> elements;
    int selected = 0;
    {
        CandidateView view(engine, desktop);
        view.onSelect = [&](int) { ++selected; };
        view.update(page({candidate("我")}), CandidateLayout::vertical, 16);
        elements = view.accessibilityChildren();
    }
    EXPECT_TRUE(elements[0].performPress());
    EXPECT_EQ(selected, 0);
}

}  // namespace
}  // namespace ravo
