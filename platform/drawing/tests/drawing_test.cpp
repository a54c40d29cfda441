/*
 * Checks geometry, typesetting, drawing, colours, panels and labels by their visible results:
 * measured widths, pixel alpha, PNG sizes and recorded events. The fixed-advance engine gives
 * exact widths that can be compared outright, while the Pango tests allow a tolerance because
 * their numbers come from real fonts. Drawing tests paint through a Canvas onto an ImageSurface
 * and then read the surface back. Animation is driven by a manual clock, so no test waits for real
 * time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/drawing/canvas.h"
#include "platform/drawing/fixed_advance_text_engine.h"
#include "platform/drawing/pango_text_engine.h"
#include "platform/drawing/panel.h"
#include "platform/drawing/text_label.h"
#include "platform/main_loop.h"
#include "platform/testing/temporary_folder.h"

namespace platform {
namespace {

TEST(Geometry, ContainmentLeavesTheMaximumEdgesOutAndEmptyRectanglesIntersectNothing) {
    const Rect r = Rect::make(0, 0, 10, 20);
    // The points (10, 5) and (5, 20) lie exactly on the maximum edges and count as outside, while
    // the origin counts as inside.
    struct Case {
        Point p;
        bool inside;
    } cases[] = {{{0, 0}, true}, {{9.99, 19.99}, true}, {{10, 5}, false}, {{5, 20}, false}, {{-0.01, 5}, false}};
    for (const auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
    // The two share only the square from (9, 19) to (10, 20), which is enough.
    EXPECT_TRUE(r.intersects(Rect::make(9, 19, 5, 5)));
    EXPECT_FALSE(r.intersects(Rect::make(10, 0, 5, 5)));  // touching edges only
    // An empty rectangle intersects nothing even when its origin lies well inside the other.
    EXPECT_FALSE(r.intersects(Rect::make(5, 5, 0, 0)));
    // A negative inset grows the rectangle on both sides: the origin moves from 5 to 4 and the
    // zero size becomes 2.
    EXPECT_EQ(Rect::make(5, 5, 0, 0).insetBy(-1, -1), Rect::make(4, 4, 2, 2));
}

TEST(FixedAdvanceTextEngine, WideCharactersTakeAnEmAndOthersHalfOne) {
    const FixedAdvanceTextEngine engine;
    struct Case {
        const char* text;
        double width;
    } cases[] = {{"", 0}, {"a", 8}, {"中", 16}, {"かな", 32}, {"ギットハブ", 80}, {"wǒ", 16}, {"…", 8}, {"Ａ", 16}};
    for (const auto& c : cases) EXPECT_EQ(engine.makeLine(c.text, Font{16})->width(), c.width) << c.text;
    const auto line = engine.makeLine("中", Font{20});
    EXPECT_DOUBLE_EQ(line->ascent(), 16);
    EXPECT_DOUBLE_EQ(line->descent(), 5);
    // The line reports its descent as a positive extent, the metrics as a negative offset from the
    // baseline, hence 5 there and -5 here.
    EXPECT_EQ(engine.metrics(Font{20}), (FontMetrics{16, -5}));
}

TEST(FixedAdvanceTextEngine, TruncationKeepsWhatFitsWithTheEllipsis) {
    const FixedAdvanceTextEngine engine;
    // 19 ideographs (304) and the ellipsis (8) fit in 320.
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += "中";
    // A twentieth ideograph would need 320 + 8 = 328, so the cut stops at 304 + 8 = 312.
    EXPECT_EQ(engine.truncatedLine(thirty, Font{16}, 320)->width(), 312);
    EXPECT_EQ(engine.truncatedLine("abc", Font{16}, 8)->width(), 8);  // the ellipsis alone
    // Seven points cannot hold even the ellipsis, which is 8 wide, so there is no line at all.
    EXPECT_EQ(engine.truncatedLine("abc", Font{16}, 7), nullptr);
}

TEST(PangoTextEngine, MeasuresCJKTextInPointsAndCutsItToTheWidth) {
    const PangoTextEngine engine;
    const FontMetrics m = engine.metrics(Font{16});
    EXPECT_GT(m.ascender, 10);
    EXPECT_LT(m.descender, -1);
    // The CJK fonts give ideographs and kana one em each.
    const auto line = engine.makeLine("今日はいい天気", Font{16});
    // Seven characters of one em are 112 points; the tolerance of one leaves room for font
    // rounding.
    EXPECT_NEAR(line->width(), 7 * 16, 1);
    EXPECT_GT(line->ascent(), 10);
    EXPECT_GT(line->descent(), 1);
    EXPECT_NEAR(engine.makeLine("今日", Font{28})->width(), 56, 1);
    EXPECT_LT(engine.makeLine("1", Font{12, FontDesign::monospacedDigit})->width(),
              engine.makeLine("中", Font{12})->width());

    std::string wide;
    // Sixty characters come to about 960 points, three times the width allowed below, so the text
    // has to be cut.
    for (int i = 0; i < 6; ++i) wide += "今日はいい天気ですね";
    const auto cut = engine.truncatedLine(wide, Font{16}, 320);
    ASSERT_NE(cut, nullptr);
    EXPECT_LE(cut->width(), 320);
    // The lower bound catches a cut that drops more than it must: what is left unused has to stay
    // under 20 points, little more than one character.
    EXPECT_GT(cut->width(), 300);
}

TEST(PangoTextEngine, DrawsGlyphsAtTheBaseline) {
    const PangoTextEngine engine;
    ImageSurface image(Size{40, 30});
    Canvas canvas(image);
    engine.makeLine("中", Font{20})->draw(canvas, {10, 22}, Color{0, 0, 0, 1});
    int inked = 0, belowDescent = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (image.alphaAt(x, y) == 0) continue;
            ++inked;
            // Counts ink left of the origin as well as ink far below the baseline. With the origin
            // at (10, 22) this grants one pixel on the left and five rows under the baseline.
            if (x < 9 || y > 27) ++belowDescent;
        }
    }
    EXPECT_GT(inked, 30);
    EXPECT_EQ(belowDescent, 0);
}

TEST(Canvas, WritesPNGsOfTheSurfaceSizeAndNamesAPathItCannotWrite) {
    const testing::TemporaryFolder folder;
    // A fractional size is rounded up to whole pixels, so 30.2 gives the width of 31 that the PNG
    // reports below.
    ImageSurface image(Size{30.2, 12});
    Canvas canvas(image);
    canvas.fillRoundedRect(Rect::make(0, 0, 31, 12), 6, Color{1, 0, 0, 1});
    EXPECT_EQ(image.alphaAt(0, 0), 0);  // the rounded corner
    EXPECT_EQ(image.alphaAt(15, 6), 255);
    const auto path = folder.path() / "image.png";
    image.writePNG(path);
    EXPECT_EQ(pngSize(path), (Size{31, 12}));
    // Writing does not create the missing folder, it throws; asking the size of a file that is not
    // there gives an empty result instead.
    EXPECT_THROW(image.writePNG(folder.path() / "missing" / "image.png"), std::runtime_error);
    EXPECT_EQ(pngSize(folder.path() / "none.png"), std::nullopt);
}

TEST(SymbolImage, OnlyTheFourChevronsExistAndTheyDrawInsideTheirSize) {
    for (const char* name : {"chevron.up", "chevron.down", "chevron.left", "chevron.right"}) {
        const auto image = SymbolImage::named(name, 10, SymbolWeight::semibold);
        ASSERT_TRUE(image) << name;
        ImageSurface surface(Size{20, 20});
        Canvas canvas(surface);
        image->draw(canvas, {5, 5}, Color{0, 0, 0, 1});
        int outside = 0, inside = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                // The box is half open like Rect, and starts at the drawing origin (5, 5). One
                // pixel of stroke beyond the reported size, even a faint one, fails the test.
                const bool in = x >= 5 && y >= 5 && x < 5 + image->size().width && y < 5 + image->size().height;
                if (surface.alphaAt(x, y) > 0) (in ? inside : outside)++;
            }
        }
        EXPECT_GT(inside, 5) << name;
        EXPECT_EQ(outside, 0) << name;
    }
    EXPECT_EQ(SymbolImage::named("chevron.up", 10, SymbolWeight::regular)->size(), (Size{8, 5}));
    EXPECT_EQ(SymbolImage::named("chevron.left", 10, SymbolWeight::regular)->size(), (Size{5, 8}));
    EXPECT_FALSE(SymbolImage::named("chevron.sideways", 10, SymbolWeight::regular));
}

TEST(SystemColors, DarkTablesLightenTheTextAndKeepTheSelectionOpaque) {
    for (SystemColor c : {SystemColor::label, SystemColor::secondaryLabel, SystemColor::quaternaryLabel}) {
        // Red stands for lightness here: text is dark on the light appearance and light on the
        // dark one.
        EXPECT_LT(systemColor(c, Appearance::light).red, 0.5);
        EXPECT_GT(systemColor(c, Appearance::dark).red, 0.5);
    }
    EXPECT_EQ(systemColor(SystemColor::selectedContentBackground, Appearance::dark).alpha, 1);
    EXPECT_EQ(systemColor(SystemColor::alternateSelectedControlText, Appearance::light), (Color{1, 1, 1, 1}));
}

// Fills its bounds with an opaque colour and keeps the type of each mouse event it receives. Being
// flipped, it makes the panel tests exercise the change of vertical direction.
class RecordingView final : public View {
public:
    void draw(Canvas& canvas) override { canvas.fillRect(bounds(), Color{0, 0, 1, 1}); }
    void mouseEvent(const MouseEvent& e) override { mice.push_back(e.type); }
    bool isFlipped() const override { return true; }
    std::vector<MouseEvent::Type> mice;
};

TEST(Panel, FillsItsContentAndConvertsFlippedRectanglesToTheScreen) {
    RecordingView view;
    Panel panel(Rect::make(0, 0, 40, 40));
    panel.setContentView(&view);
    panel.setFrame(Rect::make(100, 200, 50, 30), true);
    EXPECT_EQ(view.frame(), Rect::make(0, 0, 50, 30));
    EXPECT_EQ(view.displayRequests(), 1);
    // The top ten points of a flipped view are the top of the panel on screen.
    EXPECT_EQ(view.convertToScreen(Rect::make(5, 0, 10, 10)), Rect::make(105, 220, 10, 10));
    EXPECT_EQ(view.convertFromWindow({3, 30}), (Point{3, 0}));

    EXPECT_TRUE(panel.deliver(MouseEvent{MouseEvent::Type::up, {1, 1}, 0}));
    // From here the panel refuses events and the view must not see them, so the recorded list
    // still holds only the earlier release.
    panel.ignoresMouseEvents = true;
    EXPECT_FALSE(panel.deliver(MouseEvent{MouseEvent::Type::down, {1, 1}, 0}));
    EXPECT_EQ(view.mice, std::vector{MouseEvent::Type::up});

    panel.backgroundCornerRadius = 8;
    const ImageSurface image = panel.render(Appearance::dark);
    EXPECT_EQ(image.width(), 50);
    EXPECT_EQ(image.height(), 30);
    // The centre is far from the corners rounded by 8, so the view's own fill shows there at full
    // opacity.
    EXPECT_EQ(image.alphaAt(25, 15), 255);
}

TEST(Panel, AlphaAnimationsRunOnTheLoopsClockAndASetAlphaEndsThem) {
    ManualClock clock;
    MainLoop loop(clock);
    Panel panel(Rect::make(0, 0, 40, 40));
    int completions = 0;
    panel.animateAlpha(0, seconds(0.2), loop, [&] { ++completions; });
    EXPECT_EQ(panel.alpha(), 0);  // the target, as the owner reads it
    loop.advance(seconds(0.1));
    // Half of the 0.2 seconds has passed, so the shown value is midway from 1 to 0 although
    // alpha() already reads 0.
    EXPECT_NEAR(panel.presentedAlpha(clock), 0.5, 1e-9);
    panel.setAlpha(1);
    EXPECT_EQ(panel.presentedAlpha(clock), 1);
    loop.advance(seconds(0.1));
    // The count is read after the full 0.2 seconds: replacing the animation must neither lose its
    // completion nor run it twice.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(panel.alpha(), 1);
}

TEST(TextLabel, FitsItsTextAndCentresIt) {
    const FixedAdvanceTextEngine engine;
    const Desktop desktop;
    TextLabel label(engine, desktop);
    label.setFont(Font{20});
    label.setText("中");
    label.sizeToFit();
    EXPECT_EQ(label.frame().size, (Size{20, 21}));  // ceil(16 + 5)
    label.alignment = TextLabel::Alignment::centre;
    label.setFrame(Rect::make(0, 0, 40, 21));
    ImageSurface image(Size{40, 21});
    Canvas canvas(image);
    label.draw(canvas);
    // The 20-point glyph starts at (40 - 20) / 2 = 10, so column 5 is empty; aligned left, the
    // glyph would cover it.
    EXPECT_EQ(image.alphaAt(5, 10), 0);
    EXPECT_GT(image.alphaAt(20, 10), 0);
}

}  // namespace
}  // namespace platform
