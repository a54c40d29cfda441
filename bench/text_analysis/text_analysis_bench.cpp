// The per-key pieces of text analysis on the generated lexicon, with 20-letter
// inputs: Latin placement, the romaji reading and the foreign-word lookup.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/text_analysis/foreign_words.h"
#include "core/text_analysis/latin_inference.h"
#include "core/text_analysis/lexicon.h"
#include "core/text_analysis/romaji_reading.h"

namespace {

std::filesystem::path lexiconFolder() {
    const char* resources = std::getenv("RAVO_RESOURCES");
    return std::filesystem::path(resources ? resources : RAVO_RESOURCE_DIR) / "Lexicon";
}

const ravo::LatinInference& inference() {
    static const ravo::LatinInference value(ravo::Lexicon::load(ravo::Lexicon::syllablesFile, lexiconFolder()),
                                            ravo::Lexicon::load(ravo::Lexicon::englishWordsFile, lexiconFolder()));
    return value;
}

const ravo::ForeignWords* foreignWords() {
    static const auto value = ravo::ForeignWords::load(lexiconFolder(), std::nullopt);
    return value.get();
}

// Pinyin, an English word, and letters that are neither.
const char* const inputs[] = {"zhonghuarenmingongheg", "internationalizations", "qwxzqwxzqwxzqwxzqwxzq"};

void BM_LatinPlacement(benchmark::State& state) {
    const char* typed = inputs[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(inference().placement(typed));
}
BENCHMARK(BM_LatinPlacement)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_RomajiReading(benchmark::State& state) {
    const char* const words[] = {"konnichihaminnasannn", "internationalization", "chikatetsunoeki'desu"};
    const char* typed = words[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(ravo::RomajiReading(typed));
}
BENCHMARK(BM_RomajiReading)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_ForeignWordsMatch(benchmark::State& state) {
    const ravo::ForeignWords* words = foreignWords();
    if (!words) {
        state.SkipWithError("no loanword table: build the lexicon_data target");
        return;
    }
    const char* const typed[] = {"internationalization", "Ｐｅｒｓｏｎａｌ　Ｃｏｍｐｕｔｅｒ", "cafe"};
    const char* text = typed[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(words->match(text));
}
BENCHMARK(BM_ForeignWordsMatch)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
