// The candidate window on a real X server (a private Xvfb): an
// override-redirect window mapped beside the caret, showing the very pixels
// the candidate-window code draws for the page (saved as a PNG beside the
// test's other pictures), and gone from the screen when hidden.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <filesystem>

#include "frontend/candidate_window_controller.h"
#include "frontend/draw_benchmark.h"
#include "platform/drawing/pango_text_engine.h"
#include "platform/main_loop.h"
#include "platform/x11/testing/xvfb.h"
#include "platform/x11/x11_window_server.h"

namespace ravo {
namespace {

struct X11CandidateWindow : ::testing::Test {
    platform::x11::testing::Xvfb xvfb{1280, 800};
    platform::Desktop desktop;
    std::unique_ptr<platform::x11::X11WindowServer> server;
    platform::MainLoop loop;
    platform::PangoTextEngine engine;

    void SetUp() override {
        server = platform::x11::X11WindowServer::open(desktop, xvfb.display().c_str());
        ASSERT_TRUE(server);
        desktop.windowServer = server.get();
    }

    // Where the window is on the root window, and whether it is mapped.
    struct Placed {
        int x, y, width, height;
        bool viewable, overrideRedirect;
    };
    Placed placed(unsigned long window) {
        XSync(server->display(), False);
        XWindowAttributes attributes{};
        XGetWindowAttributes(server->display(), window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(server->display(), window, DefaultRootWindow(server->display()), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height, attributes.map_state == IsViewable,
                attributes.override_redirect == True};
    }
};

TEST_F(X11CandidateWindow, IsMappedAtTheCaretWithThePixelsOfThePageDrawn) {
    ASSERT_EQ(desktop.screens.size(), 1u);
    EXPECT_EQ(desktop.screens.front().frame, platform::Rect::make(0, 0, 1280, 800));
    CandidateWindowController window(loop, desktop, engine);
    Preferences preferences;
    preferences.pauseGatedWindow = false;
    // A caret 20 points high at (300, 200) from the top of the screen.
    const platform::Rect caret = platform::Rect::make(300, 800 - 220, 2, 20);
    const CandidatePresentation page = sampleCandidatePresentations()[0];
    window.show(page, preferences, caret);
    ASSERT_TRUE(window.isVisible());
    const auto id = server->windowOf(window.panel());
    ASSERT_TRUE(id);
    const auto at = placed(*id);
    EXPECT_TRUE(at.viewable);
    EXPECT_TRUE(at.overrideRedirect);
    // Four points below the caret, five to the left of it.
    const platform::Rect frame = window.panel().frame();
    EXPECT_EQ(at.x, 300 - 5);
    EXPECT_EQ(at.y, 220 + 4);
    EXPECT_EQ(at.width, static_cast<int>(std::ceil(frame.width())));
    EXPECT_EQ(at.height, static_cast<int>(std::ceil(frame.height())));

    // The page as the candidate-window code draws it, over the window's white.
    const auto image = window.panel().render(desktop.appearance);
    const auto png = std::filesystem::path(RAVO_TEST_IMAGE_DIR) / "x11-candidate-window.png";
    std::filesystem::create_directories(png.parent_path());
    image.writePNG(png);
    cairo_surface_flush(image.surface());
    const unsigned char* data = cairo_image_surface_get_data(image.surface());
    const int stride = cairo_image_surface_get_stride(image.surface());
    XImage* shown = XGetImage(server->display(), *id, 0, 0, static_cast<unsigned>(at.width),
                              static_cast<unsigned>(at.height), AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    int differing = 0, inked = 0;
    for (int y = 0; y < at.height; ++y)
        for (int x = 0; x < at.width; ++x) {
            const auto* p = data + y * stride + x * 4;  // premultiplied BGRA
            const int a = p[3];
            const int expected[3] = {p[2] + (255 - a), p[1] + (255 - a), p[0] + (255 - a)};
            const unsigned long pixel = XGetPixel(shown, x, y);
            const int actual[3] = {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                                   static_cast<int>(pixel & 0xff)};
            bool same = true;
            for (int c = 0; c < 3; ++c) same &= std::abs(expected[c] - actual[c]) <= 2;
            differing += same ? 0 : 1;
            inked += (actual[0] + actual[1] + actual[2] < 3 * 128) ? 1 : 0;
        }
    XDestroyImage(shown);
    EXPECT_EQ(differing, 0);
    // The labels and texts are there: dark pixels on the light page.
    EXPECT_GT(inked, 50);

    window.hide();
    EXPECT_FALSE(placed(*id).viewable);
}

TEST_F(X11CandidateWindow, APanelGoneTakesItsWindowAlong) {
    std::optional<unsigned long> id;
    {
        CandidateWindowController window(loop, desktop, engine);
        Preferences preferences;
        preferences.pauseGatedWindow = false;
        window.show(sampleCandidatePresentations()[0], preferences, platform::Rect::make(10, 700, 2, 20));
        id = server->windowOf(window.panel());
        ASSERT_TRUE(id);
    }
    // The X window is destroyed with the panel: asking for it now fails.
    XSync(server->display(), False);
    XSetErrorHandler(+[](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes{};
    EXPECT_EQ(XGetWindowAttributes(server->display(), *id, &attributes), 0);
    XSetErrorHandler(nullptr);
}

}  // namespace
}  // namespace ravo
