// Draws real pages with the Pango engine into PNGs in the build tree, for
// people to look at, and checks that the pictures have the laid-out sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "frontend/candidate_view.h"
#include "frontend/draw_benchmark.h"
#include "frontend/floating_panel.h"
#include "frontend/mode_indicator.h"
#include "platform/drawing/pango_text_engine.h"

namespace ravo {
namespace {

using platform::Appearance;

// The build has to define the macro as a path string; there is no fallback here, so without it the
// file does not compile.
const std::filesystem::path imageFolder = RAVO_TEST_IMAGE_DIR;

Candidate candidate(std::string text, std::optional<std::string> annotation = std::nullopt) {
    return Candidate(std::move(text), Candidate::Source::engine(0), std::move(annotation));
}

struct CandidateImages : ::testing::Test {
    // Runs once, before the suite's first test, and leaves an existing folder as it is, so a
    // second run writes to the same paths.
    static void SetUpTestSuite() { std::filesystem::create_directories(imageFolder); }
    platform::PangoTextEngine engine;
    platform::Desktop desktop;
};

TEST_F(CandidateImages, PagesInBothLayoutsAndAppearancesHaveTheirLaidOutSizes) {
    CandidatePresentation japanese;
    japanese.candidates = {candidate("今日は"), candidate("京は"), candidate("きょうは"), candidate("キョウハ")};
    japanese.highlightedIndex = 1;
    japanese.hasPreviousPage = true;
    japanese.hasNextPage = true;
    // The index p ties this array to names below, so both must keep the same order and length. The
    // page with the 60-character candidate has to stay last, because the checks after the loops
    // use pages[2].
    const CandidatePresentation pages[] = {sampleCandidatePresentations()[0], japanese,
                                           sampleCandidatePresentations()[3]};
    const char* names[] = {"chinese", "japanese", "truncated"};
    CandidateView view(engine, desktop);
    const auto panel = FloatingPanel::make(view, desktop);
    for (std::size_t p = 0; p < std::size(pages); ++p) {
        for (const auto layout : {CandidateLayout::vertical, CandidateLayout::horizontal}) {
            for (const auto appearance : {Appearance::light, Appearance::dark}) {
                view.appearance = appearance;
                // The returned size becomes the panel's frame before render is called; that is
                // what makes the PNG comparable with the layout.
                const platform::Size size = view.update(pages[p], layout, 16);
                panel->setFrame(platform::Rect{{}, size}, true);
                // Three pages, two layouts and two appearances give twelve files, each with its
                // own name.
                const auto path = imageFolder / (std::string(names[p]) + "-" + std::string(rawValue(layout)) + "-" +
                                                 (appearance == Appearance::dark ? "dark" : "light") + ".png");
                panel->render(appearance).writePNG(path);
                // Real text widths can be fractional while a PNG has whole pixels, so the sizes
                // are rounded up: 100.3 points would need 101 pixels.
                EXPECT_EQ(platform::pngSize(path), (platform::Size{std::ceil(size.width), std::ceil(size.height)}))
                    << path;
                // The highlighted row is filled, the margin around the rows is not.
                const auto image = panel->render(appearance);
                const auto& rows = view.rows();
                if (pages[p].highlightedIndex) {
                    const auto& row = rows[static_cast<std::size_t>(*pages[p].highlightedIndex)].frame;
                    // One point below the row's top lies in the padding above the ascender, so an
                    // opaque pixel here comes from the fill and not from a glyph.
                    EXPECT_EQ(image.alphaAt(static_cast<int>(row.midX()), static_cast<int>(row.minY() + 1)), 255);
                }
            }
        }
    }
    // The 60-character candidate was cut to 20 × 16 points.
    view.update(pages[2], CandidateLayout::vertical, 16);
    EXPECT_LE(view.rows()[0].text->width(), 320);
    EXPECT_GT(view.rows()[0].text->width(), 300);
}

TEST_F(CandidateImages, RealMetricsKeepTheLayoutConstants) {
    CandidateView view(engine, desktop);
    CandidatePresentation p;
    p.candidates = {candidate("我", "wǒ"), candidate("北京")};
    const platform::Size size = view.update(p, CandidateLayout::vertical, 16);
    const auto m = engine.metrics(CandidateView::textFont(16));
    // Noto Sans CJK's lines are at least as tall as the font.
    EXPECT_GE(view.baseline(), std::ceil(m.ascender) + 4);
    const auto& rows = view.rows();
    EXPECT_EQ(rows[0].frame.minY(), 5);
    EXPECT_EQ(rows[1].frame.minY(), 5 + rows[0].frame.height());
    // The 10 is the 5-point margin above the rows plus the one below; the rows themselves touch.
    EXPECT_EQ(size.height, 10 + 2 * rows[0].frame.height());
    // The 7 is the 5-point margin plus 2 points inside the row. The label's width is rounded up,
    // then 5 points separate it from the text.
    EXPECT_EQ(rows[0].textX, 7 + std::ceil(rows[0].label->width()) + 5);
    EXPECT_EQ(rows[0].frame.width(), rows[1].frame.width());
}

TEST_F(CandidateImages, TheModeIndicatorIsASquare) {
    // Nothing here advances the clock, so each picture shows the panel as show leaves it.
    platform::ManualClock clock;
    platform::MainLoop loop(clock);
    desktop.screens = {{platform::Rect::make(0, 0, 800, 600), platform::Rect::make(0, 0, 800, 600)}};
    ModeIndicatorController indicator(loop, desktop, engine);
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        desktop.appearance = appearance;
        indicator.show("中", "Chinese", platform::Rect::make(100, 300, 2, 18));
        const auto path = imageFolder / (std::string("indicator-") + (appearance == Appearance::dark ? "dark" : "light") + ".png");
        indicator.panel().render(appearance).writePNG(path);
        EXPECT_EQ(platform::pngSize(path), (platform::Size{30, 30}));
    }
}

}  // namespace
}  // namespace ravo
