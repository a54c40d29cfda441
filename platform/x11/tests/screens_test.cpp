// Screens from XRandR's monitors and the window manager's work areas, in the
// desktop's coordinates (origin at the bottom left of the root window).

#include <gtest/gtest.h>

#include "platform/x11/x11_window_server.h"

namespace platform::x11 {
namespace {

using Monitor = X11WindowServer::Monitor;

// Each case runs placeScreens on a fresh desktop and compares the whole list of screens and the
// main index, so the order of the monitors counts too.
TEST(X11Screens, EachMonitorLessItsPartOfTheWorkAreas) {
    struct Case {
        const char* what;
        std::vector<Monitor> monitors, areas;
        std::vector<Screen> screens;
        std::size_t main;
    };
    // In the second case the root is 1080 high, so the 800-high monitor at X's y 0 has its bottom
    // edge at 1080 - 0 - 800 = 280, and the 1040-high work area starts at 1080 - 1040 = 40. The
    // last case has no primary monitor, and the main index stays 0.
    const std::vector<Case> cases{
        {"one monitor, a 30-pixel panel at the top (X's top is the desktop's top)",
         {{0, 0, 1280, 800, true}},
         {{0, 30, 1280, 770}},
         {{Rect::make(0, 0, 1280, 800), Rect::make(0, 0, 1280, 770)}},
         0},
        {"two monitors, one work area each, the primary second",
         {{0, 0, 1280, 800, false}, {1280, 0, 1920, 1080, true}},
         {{0, 0, 1280, 800}, {1280, 0, 1920, 1040}},
         {{Rect::make(0, 280, 1280, 800), Rect::make(0, 280, 1280, 800)},
          {Rect::make(1280, 0, 1920, 1080), Rect::make(1280, 40, 1920, 1040)}},
         1},
        {"one work area over both: each monitor's part of it",
         {{0, 0, 1280, 800, true}, {1280, 0, 1280, 800, false}},
         {{0, 0, 2560, 770}},
         {{Rect::make(0, 0, 1280, 800), Rect::make(0, 30, 1280, 770)},
          {Rect::make(1280, 0, 1280, 800), Rect::make(1280, 30, 1280, 770)}},
         0},
        {"no work area, or one beside the monitor: the whole monitor",
         {{0, 0, 1280, 800, false}},
         {{5000, 0, 100, 100}},
         {{Rect::make(0, 0, 1280, 800), Rect::make(0, 0, 1280, 800)}},
         0},
    };
    for (const auto& c : cases) {
        Desktop desktop;
        // The root is as high as the tallest monitor: 1080 where the second monitor is that high,
        // 800 in the other cases.
        const double height = c.monitors.size() == 2 && c.monitors[1].height == 1080 ? 1080 : 800;
        X11WindowServer::placeScreens(desktop, c.monitors, c.areas, height);
        EXPECT_EQ(desktop.screens, c.screens) << c.what;
        EXPECT_EQ(desktop.mainScreenIndex, c.main) << c.what;
    }
}

}  // namespace
}  // namespace platform::x11
