// Kana composition on the per-key path: typing a 20-kana sentence in romaji
// into a composing text (goal: under 5 µs per key), and the typo generator's
// first ten readings over the same sentence (goal: under 200 µs).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kanakanji/composing/composing_text.h"
#include "kanakanji/composing/typo_correction_generator.h"

using namespace kanakanji;

namespace {

// わたしはにほんごのべんきょうをしています: 20 kana.
constexpr std::string_view sentence = "watashihanihongonobenkyouwoshiteimasu";

void BM_ComposingTextInsertion(benchmark::State& state) {
    const CharacterList keys = characters(sentence);
    for (auto _ : state) {
        ComposingText text;
        for (const auto& key : keys) text.insertAtCursorPosition({ComposingText::InputElement(key, InputStyle::roman2kana())});
        benchmark::DoNotOptimize(text.convertTarget);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    state.counters["per_key"] = benchmark::Counter(static_cast<double>(keys.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_ComposingTextInsertion)->Unit(benchmark::kMicrosecond);

// Argument 0: readings may end anywhere in the sentence; 1: only at its end,
// so every reading is a path through the whole input.
void BM_TypoGeneratorFirstTenReadings(benchmark::State& state) {
    ComposingText text;
    text.insertAtCursorPosition(sentence, InputStyle::roman2kana());
    const int count = static_cast<int>(text.input.size());
    const int lower = state.range(0) == 0 ? 0 : count - 1;
    const auto table = TypoCorrectionGenerator::Table::defaultTable().addingRules({{"n", "nn", 3.5f}});
    for (auto _ : state) {
        TypoCorrectionGenerator generator(text.input, {0, {lower, count}}, table);
        for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(generator.next());
    }
}
BENCHMARK(BM_TypoGeneratorFirstTenReadings)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
