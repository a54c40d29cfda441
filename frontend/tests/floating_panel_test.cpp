/*
 * Checks how a floating panel is set up, where it lands beside an anchor rectangle, and when its
 * high contrast border is drawn. The desktops are plain values built in the tests, so no real
 * screen is involved. Placement is tested as a function of desktop, size, anchor, offset and gap,
 * then through a panel, which must take the same frame without becoming visible. Coordinates grow
 * upward, so "below" the anchor means a smaller y.
 */
#include <gtest/gtest.h>

#include "frontend/floating_panel.h"

namespace ravo {
namespace {

using platform::Rect;

class Blank final : public platform::View {
public:
    void draw(platform::Canvas&) override {}
};

// Two screens side by side; the menu bar and the dock take 25 and 70 points.
platform::Desktop twoScreens() {
    platform::Desktop d;
    // Each pair is the full frame, then the part left for windows. On the first screen the dock
    // lifts the bottom to 70, and 70 + 805 = 875 leaves 25 under the top at 900. The second screen
    // loses only the 25 at its top.
    d.screens = {{Rect::make(0, 0, 1440, 900), Rect::make(0, 70, 1440, 805)},
                 {Rect::make(1440, 0, 1920, 1080), Rect::make(1440, 0, 1920, 1055)}};
    return d;
}

TEST(FloatingPanel, IsANeverKeyPanelAboveMenusOnEverySpace) {
    const platform::Desktop desktop = twoScreens();
    Blank content;
    // The panel keeps the address of this very view, as the contentView() check shows, so the
    // content is declared first and outlives the panel.
    const auto panel = FloatingPanel::make(content, desktop);
    EXPECT_FALSE(panel->canBecomeKeyWindow());
    EXPECT_FALSE(panel->canBecomeMainWindow());
    EXPECT_EQ(panel->frame(), Rect::make(0, 0, 40, 40));
    EXPECT_EQ(panel->level, platform::Panel::cursorWindowLevel - 1);
    EXPECT_EQ(panel->collectionBehavior, 329);
    EXPECT_FALSE(panel->opaque);
    EXPECT_TRUE(panel->hasShadow);
    EXPECT_FALSE(panel->hidesOnDeactivate);
    EXPECT_FALSE(panel->releasedWhenClosed);
    EXPECT_FALSE(panel->animates);
    EXPECT_EQ(panel->backgroundCornerRadius, FloatingPanel::cornerRadius());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->contentView(), &content);
    EXPECT_EQ(content.frame(), Rect::make(0, 0, 40, 40));
}

TEST(FloatingPanel, PlacementTable) {
    struct Case {
        const char* name;
        platform::Desktop desktop;
        Rect anchor;
        double offset;
        // With a 200 x 100 panel and a gap of 4, x is the anchor's x less the offset, 300 - 5 =
        // 295, and y is 500 - 4 - 100 = 396. For the anchor at y 120 that gives 16, under the
        // visible bottom of 70, so the panel goes above: 120 + 18 + 4 = 142.
        Rect expected;
    } cases[] = {
        {"below the caret", twoScreens(), Rect::make(300, 500, 2, 18), 5, Rect::make(295, 396, 200, 100)},
        {"above near the bottom", twoScreens(), Rect::make(300, 120, 2, 18), 5, Rect::make(295, 142, 200, 100)},
        {"exactly at the bottom stays below", twoScreens(), Rect::make(300, 174, 2, 18), 5,
         Rect::make(295, 70, 200, 100)},
        {"right edge clamps, never mirrors", twoScreens(), Rect::make(1400, 500, 2, 18), 5,
         Rect::make(1240, 396, 200, 100)},
        {"the second screen by the origin", twoScreens(), Rect::make(1500, 500, 2, 18), 0,
         Rect::make(1500, 396, 200, 100)},
        // Origin left of every screen, centre on the second.
        {"the screen of the centre", twoScreens(), Rect::make(1430, 1000, 40, 10), 5, Rect::make(1440, 896, 200, 100)},
        {"no screen holds it: the main one", twoScreens(), Rect::make(-500, -500, 2, 2), 5,
         Rect::make(0, 70, 200, 100)},
        {"a bare point", twoScreens(), Rect::make(300, 500, 0, 0), 5, Rect::make(295, 396, 200, 100)},
        {"no screens at all", platform::Desktop{}, Rect::make(300, 500, 2, 18), 5, Rect::make(0, 0, 200, 100)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatingPanel::placement(c.desktop, {200, 100}, c.anchor, c.offset, 4), c.expected) << c.name;
    }
}

// The low edges win over the high ones: at 900 x 400 the right and top limits would be -100, and
// the result is still 0.
TEST(FloatingPanel, FitsNeitherBelowNorAboveSoTheTopClampPullsItDown) {
    platform::Desktop desktop;
    desktop.screens = {{Rect::make(0, 0, 800, 300), Rect::make(0, 0, 800, 300)}};
    // Below would start at -54, above at 172 and end past the top (300).
    EXPECT_EQ(FloatingPanel::placement(desktop, {100, 200}, Rect::make(10, 150, 2, 18), 5, 4),
              Rect::make(5, 100, 100, 200));
    // Wider and taller than the visible frame: the left and bottom edges.
    EXPECT_EQ(FloatingPanel::placement(desktop, {900, 400}, Rect::make(10, 150, 2, 18), 5, 4),
              Rect::make(0, 0, 900, 400));
}

TEST(FloatingPanel, PlaceSetsTheFrameWithoutShowingThePanel) {
    const platform::Desktop desktop = twoScreens();
    Blank content;
    const auto panel = FloatingPanel::make(content, desktop);
    panel->place({200, 100}, Rect::make(300, 500, 2, 18), 5, 4);
    EXPECT_EQ(panel->frame(), Rect::make(295, 396, 200, 100));
    EXPECT_EQ(content.frame(), Rect::make(0, 0, 200, 100));
    EXPECT_GT(content.displayRequests(), 0);
    EXPECT_FALSE(panel->isVisible());
}

TEST(FloatingPanel, HighContrastBorderOnlyUnderIncreaseContrast) {
    platform::Desktop desktop;
    const auto stroked = [&] {
        platform::ImageSurface image(platform::Size{60, 40});
        platform::Canvas canvas(image);
        drawHighContrastBorder(canvas, Rect::make(0, 0, 60, 40), desktop, platform::Appearance::light);
        // Samples the middle of one edge, then the centre, to tell a stroke from a fill.
        return std::pair{image.alphaAt(30, 0), image.alphaAt(30, 20)};
    };
    EXPECT_EQ(stroked(), (std::pair{0, 0}));
    desktop.accessibility.increaseContrast = true;
    const auto [edge, middle] = stroked();
    EXPECT_GT(edge, 0);
    EXPECT_EQ(middle, 0);
}

}  // namespace
}  // namespace ravo
