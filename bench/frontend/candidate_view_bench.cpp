// Layout plus a full redraw of the candidate view with the real text engine,
// per sample page and style (the window's budget is 16 ms at the 99th percentile).

#include <benchmark/benchmark.h>

#include "frontend/candidate_view.h"
#include "frontend/draw_benchmark.h"
#include "platform/drawing/pango_text_engine.h"

namespace {

void layoutAndDraw(benchmark::State& state) {
    static const platform::PangoTextEngine engine;
    const platform::Desktop desktop;
    ravo::CandidateView view(engine, desktop);
    const auto pages = ravo::sampleCandidatePresentations();
    const auto& page = pages[static_cast<std::size_t>(state.range(0))];
    const auto layout = state.range(1) == 0 ? ravo::CandidateLayout::vertical : ravo::CandidateLayout::horizontal;
    const double size = static_cast<double>(state.range(2));
    for (auto _ : state) {
        const platform::Size s = view.update(page, layout, size);
        view.setFrame(platform::Rect{{}, s});
        platform::ImageSurface bitmap(s);
        platform::Canvas canvas(bitmap);
        view.draw(canvas);
        benchmark::DoNotOptimize(bitmap.surface());
    }
}
BENCHMARK(layoutAndDraw)
    ->ArgNames({"page", "horizontal", "size"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {16, 28}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
