// The per-key pieces of text analysis on the generated lexicon, with 20-letter
// inputs: Latin placement, the romaji reading and the foreign-word lookup; and
// the katakana guess for English words no loanword table knows, one word at a
// time (counters p50_us, p99_us, max_us).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/support/latency.h"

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

// Words of the English word list that the lookup would hand to the guesser.
std::vector<std::string> unknownEnglishWords(const ravo::ForeignWords& words) {
    std::vector<std::string> out;
    for (const auto& word : ravo::Lexicon::load(ravo::Lexicon::englishWordsFile, lexiconFolder())) {
        auto match = words.match(word);
        if (match && !match->guesses.empty()) out.push_back(word);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void BM_KatakanaGuess(benchmark::State& state) {
    const ravo::ForeignWords* words = foreignWords();
    if (!words || !words->guesser()) {
        state.SkipWithError("no katakana guesser: build the lexicon_data target");
        return;
    }
    static const std::vector<std::string> typed = unknownEnglishWords(*words);
    if (typed.empty()) {
        state.SkipWithError("no English word is left to guess");
        return;
    }
    const ravo::KatakanaGuesser& guesser = *words->guesser();
    std::vector<double> micros;
    std::size_t next = 0;
    for (auto _ : state) {
        // A stride through the whole sorted list, not only its first letters.
        const std::string& word = typed[next % typed.size()];
        next += 7;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(guesser.guesses(word, 5, ravo::KatakanaGuesser::defaultBeam));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    state.counters["words"] = static_cast<double>(typed.size());
    ravo::bench::reportLatency(state, micros);
}
BENCHMARK(BM_KatakanaGuess)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
