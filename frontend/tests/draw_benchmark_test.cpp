/*
 * Checks the drawing benchmark's arithmetic, its printed line and its sample pages. The percentile
 * and summary functions get made-up timings, so exact results can be expected. The real run is
 * read back from its own output and tested only for relations between the numbers, because the
 * times vary by machine. The sample pages are checked first as data and then laid out in a view.
 */
#include <gtest/gtest.h>

#include "frontend/draw_benchmark.h"
#include "frontend/candidate_view.h"
#include "platform/drawing/fixed_advance_text_engine.h"

#include <cstdio>
#include <sstream>

namespace ravo {
namespace {

TEST(DrawBenchmark, PercentilesPickTheFlooredIndex) {
    // Each timing equals its index, so a result names the index that was picked: 960 × 0.99 =
    // 950.4 gives 950. A fraction of 1.0 would give 960, one past the end, and has to yield the
    // last entry.
    std::vector<double> timings(960);
    for (std::size_t i = 0; i < timings.size(); ++i) timings[i] = static_cast<double>(i);
    EXPECT_EQ(percentile(timings, 0.5), 480);
    EXPECT_EQ(percentile(timings, 0.99), 950);
    EXPECT_EQ(percentile(timings, 1.0), 959);
    EXPECT_EQ(percentile({}, 0.99), 0);
    EXPECT_EQ(percentile({3}, 0.99), 3);
}

TEST(DrawBenchmark, SummaryLine) {
    std::vector<double> timings(960, 1.0);
    // One slow draw in 960 moves the maximum but not p99, which is read at index 950. The tie in
    // 7.125 is printed as 7.12.
    timings.back() = 7.125;
    EXPECT_EQ(drawSummary(timings, 16),
              "Candidate window (960 draws): p50 1.00 ms  p99 1.00 ms  max 7.12 ms (< 16) — pass");
    // The limit is exclusive, so a p99 of exactly 16 fails.
    std::vector<double> slow(960, 16.0);
    EXPECT_EQ(drawSummary(slow, 16),
              "Candidate window (960 draws): p50 16.00 ms  p99 16.00 ms  max 16.00 ms (< 16) — FAIL");
    EXPECT_EQ(drawSummary({}, 16), "Candidate window (0 draws): p50 0.00 ms  p99 0.00 ms  max 0.00 ms (< 16) — pass");
}

// About a second under the sanitizers: the real engine over all 960 draws.
TEST(DrawBenchmark, ARunPrintsOneLineAndPassesWhenItsVerdictSaysSo) {
    std::ostringstream out;
    const bool passed = measureDraw(out);
    const std::string line = out.str();
    int draws = 0;
    double p50 = 0, p99 = 0, max = 0;
    // The returned count covers just the four numbers; the verdict at the end of the line is
    // checked separately below.
    ASSERT_EQ(std::sscanf(line.c_str(), "Candidate window (%d draws): p50 %lf ms  p99 %lf ms  max %lf ms (< 16) — ", &draws,
                          &p50, &p99, &max),
              4)
        << line;
    EXPECT_EQ(draws, 960);
    EXPECT_LE(p50, p99);
    EXPECT_LE(p99, max);
    // The first newline found is also the last character, so the output is a single line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_TRUE(line.ends_with(passed ? " — pass\n" : " — FAIL\n")) << line;
    EXPECT_EQ(passed, p99 < 16);
}

TEST(DrawBenchmark, SamplePages) {
    const auto pages = sampleCandidatePresentations();
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].candidates.size(), 10u);
    EXPECT_EQ(pages[0].candidates[3].annotation, "tiān'ānmén");
    EXPECT_EQ(pages[0].candidates[4].annotation, std::nullopt);
    EXPECT_TRUE(pages[0].hasNextPage && !pages[0].hasPreviousPage);
    EXPECT_EQ(pages[1].highlightedIndex, 3);
    EXPECT_EQ(pages[1].page, 1);
    EXPECT_TRUE(pages[1].hasPreviousPage && pages[1].hasNextPage);
    EXPECT_EQ(pages[2].highlightedIndex, std::nullopt);
    EXPECT_TRUE(pages[2].isPrediction);
    // The size is in bytes: 6 × 30 = 180, at three bytes a character.
    EXPECT_EQ(pages[3].candidates[0].text.size(), 6 * 30u);  // 60 three-byte characters
    for (const auto& p : pages) {
        for (const auto& c : p.candidates) {
            EXPECT_EQ(c.engineIndex(), 0);
            EXPECT_EQ(c.name, std::nullopt);
        }
    }
}

TEST(DrawBenchmark, SamplePagesExercisePagerAndTruncation) {
    const platform::FixedAdvanceTextEngine engine;
    const platform::Desktop desktop;
    CandidateView view(engine, desktop);
    const auto pages = sampleCandidatePresentations();
    view.update(pages[1], CandidateLayout::vertical, 16);
    ASSERT_TRUE(view.pager());
    const auto& elements = view.accessibilityChildren();
    // Ten rows come first, then the previous-page and next-page cells at 10 and 11.
    ASSERT_EQ(elements.size(), 12u);
    EXPECT_TRUE(elements[10].enabled && elements[11].enabled);
    view.update(pages[2], CandidateLayout::vertical, 16);
    // The same view had a pager a moment ago, so this also shows that an update removes it.
    EXPECT_FALSE(view.pager());
    view.update(pages[3], CandidateLayout::vertical, 28);
    // The limit grows with the font: 20 × 28 = 560 points, against 1680 for the whole text.
    EXPECT_LE(view.rows()[0].text->width(), 28 * 20);
    EXPECT_LT(view.rows()[0].text->width(), 60 * 28);
}

}  // namespace
}  // namespace ravo
