/*
 * Times how long the candidate window takes to lay out and draw sample pages, and judges the
 * result by its 99th percentile. measureDraw runs each page through a real view and panel in both
 * appearances and three styles, sorts the timings, writes a one-line summary and returns whether
 * the limit was met. The percentile and summary helpers expect timings in ascending order.
 */
#include "frontend/draw_benchmark.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include "frontend/candidate_view.h"
#include "frontend/floating_panel.h"
#include "platform/drawing/pango_text_engine.h"

namespace ravo {

namespace {

constexpr double limitMilliseconds = 16;
// Two appearances, three styles, 40 rounds and four pages give 960 timings.
constexpr int rounds = 40;

std::vector<Candidate> sampleCandidates(std::vector<std::pair<std::string, std::optional<std::string>>> items) {
    std::vector<Candidate> out;
    out.reserve(items.size());
    for (auto& [text, annotation] : items) out.emplace_back(std::move(text), Candidate::Source::engine(0), annotation);
    return out;
}

}  // namespace

// The pages differ in what they exercise: annotations with a next page, a middle page with both
// pager directions, a short prediction without highlight or pager, and a text too long for its
// row.
std::vector<CandidatePresentation> sampleCandidatePresentations() {
    std::vector<CandidatePresentation> pages(4);
    pages[0].candidates = sampleCandidates({{"我", "wǒ"},
                                            {"爱", "ài"},
                                            {"北京", "běijīng"},
                                            {"天安门", "tiān'ānmén"},
                                            {"我爱北京天安门", std::nullopt},
                                            {"卧", "wò"},
                                            {"握", "wò"},
                                            {"沃", "wò"},
                                            {"窝", "wō"},
                                            {"喔", "ō"}});
    pages[0].highlightedIndex = 0;
    pages[0].hasNextPage = true;

    pages[1].candidates = sampleCandidates({{"今日はいい天気ですね", std::nullopt},
                                            {"今日は良い天気ですね", std::nullopt},
                                            {"京は異以天気ですね", std::nullopt},
                                            {"きょうはいいてんきですね", std::nullopt},
                                            {"今日は", std::nullopt},
                                            {"強は", std::nullopt},
                                            {"京は", std::nullopt},
                                            {"教は", std::nullopt},
                                            {"凶は", std::nullopt},
                                            {"共は", std::nullopt}});
    pages[1].highlightedIndex = 3;
    pages[1].page = 1;
    pages[1].hasPreviousPage = true;
    pages[1].hasNextPage = true;

    pages[2].candidates = sampleCandidates({{"github", std::nullopt}, {"GitHub", std::nullopt}, {"ギットハブ", std::nullopt}});
    pages[2].isPrediction = true;

    std::string long_;
    // Six times ten full-width characters makes 60, far beyond the 20 font sizes a row allows, so
    // this page goes through truncation.
    for (int i = 0; i < 6; ++i) long_ += "今日はいい天気ですね";
    pages[3].candidates = sampleCandidates({{long_, std::nullopt}, {"今日は", std::nullopt}});
    pages[3].highlightedIndex = 0;
    return pages;
}

double percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    // For 960 values and 0.99 this is floor(950.4) = 950, so the nine slowest draws can exceed the
    // limit without failing the run. The clamp below matters for a fraction of 1, which would
    // point one past the end.
    const auto index = static_cast<std::size_t>(std::floor(static_cast<double>(sorted.size()) * fraction));
    return sorted[std::min(sorted.size() - 1, index)];
}

std::string drawSummary(const std::vector<double>& sorted, double limit) {
    const double p99 = percentile(sorted, 0.99);
    const double max = sorted.empty() ? 0 : sorted.back();
    char line[256];
    // The verdict is strict: a p99 equal to the limit fails. Without timings the figures are all
    // 0.
    std::snprintf(line, sizeof line, "Candidate window (%d draws): p50 %.2f ms  p99 %.2f ms  max %.2f ms (< %.0f) — %s",
                  static_cast<int>(sorted.size()), percentile(sorted, 0.5), p99, max, limit,
                  p99 < limit ? "pass" : "FAIL");
    return line;
}

bool measureDraw(std::ostream& out) {
    const platform::PangoTextEngine engine;
    const platform::Desktop desktop;
    CandidateView view(engine, desktop);
    const auto panel = FloatingPanel::make(view, desktop);

    const CandidateView::Style styles[] = {
        {CandidateLayout::vertical, 16}, {CandidateLayout::horizontal, 16}, {CandidateLayout::vertical, 28}};
    std::vector<double> timings;
    timings.reserve(2 * 3 * rounds * 4);
    for (const platform::Appearance appearance : {platform::Appearance::light, platform::Appearance::dark}) {
        view.appearance = appearance;
        for (const auto& style : styles) {
            for (int round = 0; round < rounds; ++round) {
                // The sample pages are built before the clock starts, so their cost is not
                // measured.
                for (const CandidatePresentation& page : sampleCandidatePresentations()) {
                    const auto start = std::chrono::steady_clock::now();
                    const platform::Size size = view.update(page, style.layout, style.fontSize);
                    // The panel must take the new size first, because the bitmap below is made
                    // from the view's bounds.
                    panel->setFrame(platform::Rect{{}, size}, false);
                    // A fresh bitmap of the view's bounds, as a cached display would get.
                    platform::ImageSurface bitmap(view.bounds().size);
                    {
                        // The inner scope ends the canvas before the surface is flushed. The flush
                        // makes cairo finish any pending drawing while the clock still runs.
                        platform::Canvas canvas(bitmap);
                        view.draw(canvas);
                    }
                    cairo_surface_flush(bitmap.surface());
                    const auto elapsed = std::chrono::steady_clock::now() - start;
                    timings.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
                }
            }
        }
    }
    std::sort(timings.begin(), timings.end());
    out << drawSummary(timings, limitMilliseconds) << "\n";
    // The same test as in the summary, so the returned result and the printed verdict agree.
    return percentile(timings, 0.99) < limitMilliseconds;
}

}  // namespace ravo
