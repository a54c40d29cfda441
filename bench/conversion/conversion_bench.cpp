// Conversion on the generated default dictionary: one key of incremental
// conversion while typing a sentence, a full conversion of a long reading,
// and the resident memory of a converter with the dictionary loaded.
// Run: build/<tree>/bench/conversion/bench_conversion (RAVO_RESOURCES names the resources).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/latency.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "platform/text.h"
#include "tools/kanakanji_convert/request_options.h"

using namespace kanakanji;

namespace {

using kanakanji_convert::requestOptions;

// Thirty kana, typed kana by kana.
const std::string sentence30 = "きょうはとてもいいてんきなのでこうえんにさんぽにいきました";
// Forty kana.
const std::string sentence40 = "わたしはまいにちでんしゃにのってかいしゃにいきしごとがおわるとすぐにいえにかえります";

// One iteration is one kana: the text grows by a character and the same converter is asked again,
// so the cost varies with the position in the sentence. 3000 iterations go through the sentence
// about a hundred times.
void BM_IncrementalKey(benchmark::State& state) {
    auto converter = KanaKanjiConverter::withDefaultDictionary(false);
    const auto options = requestOptions();
    const auto kana = platform::text::characters(sentence30);
    ComposingText text;
    std::size_t next = 0;
    std::vector<double> times;
    for (auto _ : state) {
        // At the end of the sentence the converter's composition, the text and the index start
        // over together, untimed. Without the index reset kana[next] would run past the end.
        if (next == kana.size()) {
            state.PauseTiming();
            converter->stopComposition();
            text = ComposingText();
            next = 0;
            state.ResumeTiming();
        }
        text.insertAtCursorPosition(kana[next++], InputStyle::direct());
        // Only the request lies between the two clock readings; the insertion above counts in the
        // benchmark's own time but not in times.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(converter->requestCandidates(text, options));
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["kana"] = static_cast<double>(kana.size());
    ravo::bench::reportLatency(state, times);
}
BENCHMARK(BM_IncrementalKey)->Iterations(3000)->Unit(benchmark::kMicrosecond);

void BM_FullConversion40(benchmark::State& state) {
    auto converter = KanaKanjiConverter::withDefaultDictionary(false);
    const auto options = requestOptions();
    ComposingText text;
    text.insertAtCursorPosition(sentence40, InputStyle::direct());
    converter->requestCandidates(text, options);  // the tries and cost rows it needs are read once
    std::vector<double> times;
    for (auto _ : state) {
        // The text is the same in every iteration, so the composition is dropped first; otherwise
        // the converter could answer from the previous request.
        converter->stopComposition();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(converter->requestCandidates(text, options));
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["kana"] = static_cast<double>(platform::text::characterCount(sentence40));
    ravo::bench::reportLatency(state, times);
}
BENCHMARK(BM_FullConversion40)->Iterations(300)->Unit(benchmark::kMillisecond);

// A line such as "VmRSS: 51200 kB" loses its six-character label, std::stod skips the blanks and
// stops before the unit, and 51200 KiB become 50 MiB. Without such a line, or without /proc, the
// result is 0.
double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void BM_ResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        const double before = residentMegabytes();
        auto converter = KanaKanjiConverter::withDefaultDictionary(false);
        ComposingText text;
        text.insertAtCursorPosition(sentence40, InputStyle::direct());
        // The request makes the converter load what a long reading needs, and the converter is
        // still alive when the memory is read below.
        converter->requestCandidates(text, requestOptions());
        state.counters["resident_MB"] = residentMegabytes();
        state.counters["converter_MB"] = residentMegabytes() - before;
    }
}
// A second round would start from memory the first may have left with the process, and
// converter_MB could come out too small.
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
