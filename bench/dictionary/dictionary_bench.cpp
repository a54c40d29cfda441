// The default Japanese dictionary: opening it, looking up every start position
// of a 20-kana reading, and generating it from mecab-ipadic.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "kanakanji/dictionary/default_dictionary.h"
#include "kanakanji/dictionary/dicdata_store.h"
#include "tools/ipadic_dictionary/ipadic_dictionary.h"

using namespace kanakanji;

namespace {

// わたしはにほんごをべんきょうしていますよ: 20 kana.
const char* const romaji = "watasihanihongowobenkyousiteimasuyo";

ComposingText typedText() {
    ComposingText text;
    // One letter at a time, as typed: 35 letters of input become 20 kana of surface text, so the
    // two are counted by different indices.
    for (const char* p = romaji; *p != 0; ++p) text.insertAtCursorPosition(std::string(1, *p), InputStyle::roman2kana());
    return text;
}

void BM_OpenDefaultDictionary(benchmark::State& s) {
    const bool preload = s.range(0) != 0;
    for (auto _ : s) {
        auto store = DicdataStore::withDefaultDictionary(preload);
        benchmark::DoNotOptimize(store);
    }
}
BENCHMARK(BM_OpenDefaultDictionary)->Arg(0)->Arg(1)->ArgName("preload")->Unit(benchmark::kMillisecond);

// One lookup per start position, as a full lattice build asks for them.
void lookupEveryPosition(benchmark::State& s, bool typo, bool warm) {
    const ComposingText text = typedText();
    // Pairs input positions with surface positions, for example input 2, after "wa", with surface
    // 1. Each lookup starts at both and leaves its end open.
    const auto positions = text.inputIndexToSurfaceIndexMap();
    auto store = DicdataStore::withDefaultDictionary(false);
    auto state = store->prepareState();
    std::size_t nodes = 0;
    auto run = [&] {
        // Reset per run, so the counter shows one pass and not the sum over the iterations.
        nodes = 0;
        for (const auto& [input, surface] : positions) {
            // The position after the last letter has nothing to look up.
            if (input >= static_cast<int>(text.input.size())) continue;
            nodes += store->lookupDicdata(text, SpanWindow{input, std::nullopt}, SpanWindow{surface, std::nullopt}, typo,
                                          *state)
                         .size();
        }
    };
    // An untimed first pass lets a warm case find what it needs already read.
    if (warm) run();
    for (auto _ : s) {
        if (!warm) {
            s.PauseTiming();
            // The state is prepared by its store, so both are made anew, untimed. Without preload,
            // what the lookups need to read falls into the timed run.
            store = DicdataStore::withDefaultDictionary(false);
            state = store->prepareState();
            s.ResumeTiming();
        }
        run();
    }
    s.counters["nodes"] = static_cast<double>(nodes);
}

void BM_SpanLookupEveryStart(benchmark::State& s) { lookupEveryPosition(s, false, true); }
void BM_SpanLookupEveryStartWithTypos(benchmark::State& s) { lookupEveryPosition(s, true, true); }
void BM_SpanLookupEveryStartColdStore(benchmark::State& s) { lookupEveryPosition(s, false, false); }
BENCHMARK(BM_SpanLookupEveryStart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpanLookupEveryStartWithTypos)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpanLookupEveryStartColdStore)->Unit(benchmark::kMicrosecond);

void BM_GenerateFromIpadic(benchmark::State& s) {
    // The process id keeps runs at the same time out of each other's folder.
    const auto output = std::filesystem::temp_directory_path() / ("ravo-bench-dictionary-" + std::to_string(::getpid()));
    for (auto _ : s) benchmark::DoNotOptimize(ipadic::generate(RAVO_IPADIC_DIR, output));
    std::filesystem::remove_all(output);
}
BENCHMARK(BM_GenerateFromIpadic)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
