// The computed candidates are asked for on every key press for the current reading.

#include <benchmark/benchmark.h>

#include <chrono>

#include "core/computed_candidates/arithmetic.h"
#include "core/computed_candidates/computed_candidates.h"

using namespace ravo;

namespace {

// A fixed moment keeps the date readings at the same dates on every run. Midnight UTC is 09:00 in
// Asia/Tokyo, so both zones agree on January 5.
const platform::TimePoint now = std::chrono::sys_days{std::chrono::year{2026} / 1 / 5};

void readings(benchmark::State& state, const char* text, InputMode mode) {
    // Built once outside the loop, so an iteration times only the candidates of one reading.
    const ComputedCandidates computed("gregorian", "Asia/Tokyo");
    for (auto _ : state) benchmark::DoNotOptimize(computed.candidates(text, mode, now));
}

BENCHMARK_CAPTURE(readings, ordinaryPinyin, "nihaoshijie", InputMode::chinese);
BENCHMARK_CAPTURE(readings, ordinaryKana, "にほんご", InputMode::japanese);
BENCHMARK_CAPTURE(readings, chineseNumber, "v1234567", InputMode::chinese);
BENCHMARK_CAPTURE(readings, chineseExpression, "v(12+3)*4^2", InputMode::chinese);
BENCHMARK_CAPTURE(readings, chineseDate, "jintian", InputMode::chinese);
BENCHMARK_CAPTURE(readings, japaneseDate, "きょう", InputMode::japanese);

void evaluate(benchmark::State& state) {
    // Full-width digits, brackets and signs, with the kana ー where a minus would stand; by the
    // usual precedence the value is 15×4÷2−1 = 29.
    for (auto _ : state) benchmark::DoNotOptimize(Arithmetic::evaluate("（１２＋３）×４÷２ー１"));
}
BENCHMARK(evaluate);

}  // namespace

BENCHMARK_MAIN();
