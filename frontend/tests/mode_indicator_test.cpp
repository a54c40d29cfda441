/*
 * Checks the small square that names the input mode at the caret: its size and place, how long it
 * stays, how it fades, and what VoiceOver is told. Time is a manual clock, so timers and fades
 * move only when a test advances the loop. The controller reads the desktop's accessibility
 * settings as they are at the time, which lets tests change them between showings.
 */
#include <gtest/gtest.h>

#include "frontend/mode_indicator.h"
#include "frontend/tests/test_desktop.h"
#include "platform/drawing/fixed_advance_text_engine.h"

namespace ravo {
namespace {

using platform::Rect;

// Member order matters: the indicator uses the loop, desktop and engine, and the loop uses the
// clock, so each is built before its user and destroyed after it.
struct ModeIndicatorTest : ::testing::Test {
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    platform::Desktop desktop = testing::oneScreenDesktop();
    platform::FixedAdvanceTextEngine engine;
    ModeIndicatorController indicator{loop, desktop, engine};
    const Rect caret = Rect::make(300, 500, 2, 18);

    void advance(double s) { loop.advance(platform::seconds(s)); }
};

TEST_F(ModeIndicatorTest, SizesScaleFromTheTextSize) {
    struct Case {
        // The side is not simply twice the glyph size: for text size 28 that would be 54, not 53.
        double textSize, glyph, side;
    } cases[] = {{16, 15, 30}, {28, 27, 53}, {12, 11, 23}};
    for (const auto& c : cases) {
        EXPECT_EQ(ModeIndicatorController::glyphSize(c.textSize), c.glyph) << c.textSize;
        EXPECT_EQ(ModeIndicatorController::side(c.textSize), c.side) << c.textSize;
    }
}

TEST_F(ModeIndicatorTest, ShowsASquareAtTheCaretAndLetsClicksThrough) {
    indicator.textSize = 28;
    indicator.show("中", "Chinese", caret);
    ASSERT_TRUE(indicator.isVisible());
    // Starts at the caret's x with no offset, and 4 below it: 500 - 4 - 53 = 443.
    EXPECT_EQ(indicator.panel().frame(), Rect::make(300, 443, 53, 53));
    EXPECT_TRUE(indicator.panel().ignoresMouseEvents);
    const auto& label = indicator.label();
    EXPECT_EQ(label.text(), "中");
    EXPECT_EQ(label.accessibilityLabel, "Chinese");
    EXPECT_EQ(label.font(), (platform::Font{27, platform::FontDesign::system, platform::FontWeight::medium}));
    // The label's height is ceil(27 × 1.05) = 29, centred in the square.
    EXPECT_EQ(label.frame(), Rect::make(0, 12, 53, 29));
    EXPECT_EQ(indicator.panel().alpha(), 1);
    // A zero anchor: the mouse pointer.
    indicator.show("A", "English", Rect{});
    EXPECT_EQ(indicator.panel().frame().origin, (platform::Point{700, 543}));
}

TEST_F(ModeIndicatorTest, StaysForPointNineSecondsThenFadesOverPointTwo) {
    indicator.show("あ", "Japanese", caret);
    advance(0.5);
    indicator.show("中", "Chinese", caret);
    // The second show at 0.5 s restarts the wait, so the fade is due at 1.4 s and the time is now
    // 1.39 s. The first show's timer would have begun it at 0.9 s.
    advance(0.89);
    EXPECT_EQ(indicator.panel().presentedAlpha(clock), 1);
    advance(0.02);  // fading since 0.9 s after the second show
    EXPECT_TRUE(indicator.isVisible());
    // alpha() already gives the fade's target, while presentedAlpha() gives the value on the way
    // there.
    EXPECT_EQ(indicator.panel().alpha(), 0);
    EXPECT_LT(indicator.panel().presentedAlpha(clock), 1);
    advance(0.19);
    EXPECT_FALSE(indicator.isVisible());
}

TEST_F(ModeIndicatorTest, ASwitchDuringTheFadeKeepsItShown) {
    indicator.show("あ", "Japanese", caret);
    advance(1.0);  // 0.1 s into the fade
    indicator.show("中", "Chinese", caret);
    EXPECT_EQ(indicator.panel().alpha(), 1);
    advance(0.3);  // the first fade's completion has run
    EXPECT_TRUE(indicator.isVisible());
    // Now 2.11 s: the second show at 1.0 s fades from 1.9 s to 2.1 s.
    advance(0.6 + 0.21);
    EXPECT_FALSE(indicator.isVisible());
}

TEST_F(ModeIndicatorTest, ReduceMotionHidesWithoutFadingAndHideIsImmediate) {
    desktop.accessibility.reduceMotion = true;
    indicator.show("A", "English", caret);
    advance(0.89);
    EXPECT_TRUE(indicator.isVisible());
    advance(0.01);
    EXPECT_FALSE(indicator.isVisible());
    // Still 1, so the panel was hidden without a fade being started.
    EXPECT_EQ(indicator.panel().alpha(), 1);

    desktop.accessibility.reduceMotion = false;
    indicator.show("A", "English", caret);
    indicator.hide();
    EXPECT_FALSE(indicator.isVisible());
    // Runs past the time when the cancelled showing would have faded.
    advance(2);
    EXPECT_FALSE(indicator.isVisible());
}

TEST_F(ModeIndicatorTest, VoiceOverHearsEveryShowing) {
    indicator.show("A", "English", caret);
    desktop.accessibility.voiceOverEnabled = true;
    indicator.show("A", "English", caret);
    indicator.show("A", "English", caret);
    const auto& said = desktop.accessibility.announcements;
    // The first showing came before VoiceOver was on. The two after it are identical, and both
    // must be announced, by name and not by glyph.
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0], (platform::Announcement{"English", 90, "ModeIndicator"}));
}

TEST_F(ModeIndicatorTest, ATimerOfAnIndicatorThatIsGoneDoesNothing) {
    {
        ModeIndicatorController gone(loop, desktop, engine);
        gone.show("A", "English", caret);
    }
    // The loop outlives the indicator, so its timer falls due after the object is destroyed and
    // must not touch it.
    EXPECT_NO_FATAL_FAILURE(advance(2));
}

TEST(InputModeDisplayName, NamesEachLanguage) {
    EXPECT_EQ(displayName(InputMode::chinese), "Chinese");
    EXPECT_EQ(displayName(InputMode::japanese), "Japanese");
    EXPECT_EQ(displayName(InputMode::english), "English");
}

}  // namespace
}  // namespace ravo
