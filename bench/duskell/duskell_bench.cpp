// The Japanese engine through the session on the default dictionary, with the
// Japanese character model installed as the hub installs it. Goals: one romaji
// key of a 30-kana sentence with live conversion under 3 ms at the 99th
// percentile, cache of the refiner cold and warm, and under 2 ms with 5,000
// learned Japanese words; Space on a 40-kana reading under 6 ms at the 99th
// percentile, and Space on held-out sentences (the refiner's spellings warming
// as in use); the refresh of the user words after a commit under 2 ms with
// 10,000 learned Japanese words. The refiner alone on held-out sentences,
// its spellings cold, shows its share of a Space.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/latency.h"
#include "duskell/duskell_engine.h"
#include "duskell/homophone_refiner.h"
#include "lm/blended_language_model.h"
#include "lm/character_language_model.h"
#include "platform/files.h"
#include "platform/testing/temporary_folder.h"
#include "platform/text.h"
#include "tools/japanese_eval/romaji_keys.h"
#include "tools/japanese_replay/japanese_engine_kinds.h"
#include "tools/kanakanji_convert/conversion_evaluation.h"
#include "input/testing/session_rig.h"

namespace {

using namespace ravo;
using Clock = std::chrono::steady_clock;

// わたしはまいにちあさごはんをたべてからがっこうへいきますよね: 30 kana.
const std::string sentence30 = "watashihamainichiasagohanwotabetekaragakkouheikimasuyone";
// あしたのあさははやくおきてえきまではしってでんしゃにのってかいしゃへいきますよね: 40 kana.
const std::string reading40 = "ashitanoasahahayakuokiteekimadehashittedenshaninottekaishaheikimasuyone";

struct Rig : testing::SessionRig {
    platform::testing::TemporaryFolder folder{"bench-duskell"};
    std::shared_ptr<DuskellEngine> engine;

    explicit Rig(bool liveConversion) {
        DuskellEngine::Configuration configuration(folder.path());
        configuration.liveConversion = liveConversion;
        engine = std::make_shared<DuskellEngine>(configuration);
        auto base = std::make_shared<const CharacterLanguageModel>(platform::Locations::standard().resources / "LM" /
                                                                   "ja.lm");
        engine->setLanguageModel(std::make_shared<BlendedLanguageModel>(std::move(base)));
        source->engines[InputMode::japanese] = engine;
        start();
        session->setMode(InputMode::japanese, true);
    }

    void reset() {
        press("escape");
        press("escape");
        clearDocument();
    }

    double timed(const KeyInput& key) {
        const auto begin = Clock::now();
        benchmark::DoNotOptimize(session->handle(key));
        return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
    }
};

std::vector<KeyInput> keysOf(const std::string& romaji) { return *testing::parseKeys(romaji); }

// Cold: the refiner (and its spelling cache) is built afresh for every
// sentence, as after the hub swaps in a dictionary; warm: it is kept.
void BM_RomajiKeyWithLiveConversion(benchmark::State& state) {
    const bool cold = state.range(0) == 0;
    Rig rig(true);
    const auto keys = keysOf(sentence30);
    std::vector<double> micros;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            rig.engine->adopt(DuskellEngine::MemoryDictionary{rig.engine->dictionary()});
            state.ResumeTiming();
        }
        for (const auto& key : keys) micros.push_back(rig.timed(key));
        state.PauseTiming();
        if (rig.engine->state().reading != "わたしはまいにちあさごはんをたべてからがっこうへいきますよね")
            state.SkipWithError("unexpected reading");
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    bench::reportLatency(state, micros);
}
BENCHMARK(BM_RomajiKeyWithLiveConversion)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Learned words as the hub hands them over: readings of two to six kana, some
// of them beginning as the typed sentence's clauses do, a third established.
std::vector<DuskellEngine::UserWord> learnedWords(std::int64_t count) {
    const std::vector<std::string> kana = platform::text::characters(
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをんがぎぐげござじずぜぞだでどばびぶべぼぱぴぷぺぽ");
    std::vector<DuskellEngine::UserWord> words;
    std::uint64_t seed = 88172645463325252ull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (std::int64_t i = 0; i < count; ++i) {
        std::string reading;
        const auto length = 2 + next() % 5;
        for (std::uint64_t k = 0; k < length; ++k) reading += kana[next() % kana.size()];
        words.emplace_back(reading, "語" + std::to_string(i), i % 3 == 0);
    }
    return words;
}

// The first pass over the sentence looks up the refiner's spellings and
// builds the caches; the passes after it type what is kept. Google Benchmark
// picks the number of passes from the machine's speed, so the first pass's
// share of the samples, and with it the 99th percentile, moves between runs:
// both are reported apart.
void reportPasses(benchmark::State& state, const std::vector<double>& micros, std::size_t keys) {
    if (micros.size() <= keys) return;
    const std::vector<double> first(micros.begin(), micros.begin() + static_cast<std::ptrdiff_t>(keys));
    const std::vector<double> later(micros.begin() + static_cast<std::ptrdiff_t>(keys), micros.end());
    state.counters["first_pass_p99_us"] = bench::percentile(first, 99);
    state.counters["later_p99_us"] = bench::percentile(later, 99);
    state.counters["passes"] = static_cast<double>(micros.size() / keys);
}

void BM_RomajiKeyWithLearnedWords(benchmark::State& state) {
    Rig rig(true);
    rig.engine->setUserWords(learnedWords(state.range(0)));
    const auto keys = keysOf(sentence30);
    std::vector<double> micros;
    for (auto _ : state) {
        for (const auto& key : keys) micros.push_back(rig.timed(key));
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    bench::reportLatency(state, micros);
    reportPasses(state, micros, keys.size());
}
BENCHMARK(BM_RomajiKeyWithLearnedWords)->ArgName("words")->Arg(0)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// Cold: the refiner and its spellings are built afresh before every Space.
void BM_SpaceOnA40KanaReading(benchmark::State& state) {
    const bool cold = state.range(0) == 0;
    Rig rig(false);
    const auto keys = keysOf(reading40);
    const auto space = keysOf("space").front();
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) rig.engine->adopt(DuskellEngine::MemoryDictionary{rig.engine->dictionary()});
        for (const auto& key : keys) rig.session->handle(key);
        if (platform::text::characterCount(rig.engine->state().reading) != 40) state.SkipWithError("not 40 kana");
        state.ResumeTiming();
        micros.push_back(rig.timed(space));
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    bench::reportLatency(state, micros);
}
BENCHMARK(BM_SpaceOnA40KanaReading)->ArgName("warm")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every eighth held-out everyday sentence typed as romaji, then Space (timed).
// One pass is one stretch of typing: the refiner starts empty and its
// spellings warm over the sentences, as in use.
void BM_SpaceOnHeldOutSentences(benchmark::State& state) {
    std::vector<std::vector<KeyInput>> sentences;
    std::size_t kana = 0;
    try {
        const auto cases = kanakanji_convert::parseTestSet(platform::readFile(RAVO_JA_SETS "/everyday.tsv"));
        for (std::size_t i = 0; i < cases.size(); i += 8)
            if (const auto romaji = japaneseeval::romajiKeys(cases[i].reading)) {
                sentences.push_back(keysOf(*romaji));
                kana += platform::text::characterCount(cases[i].reading);
            }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    Rig rig(false);
    const auto space = keysOf("space").front();
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        rig.engine->adopt(DuskellEngine::MemoryDictionary{rig.engine->dictionary()});
        for (const auto& keys : sentences) {
            for (const auto& key : keys) rig.session->handle(key);
            state.ResumeTiming();
            micros.push_back(rig.timed(space));
            state.PauseTiming();
            rig.reset();
        }
        // Readings the refiner looked up in this pass (every one a conversion).
        if (rig.engine->hasRefiner())
            state.counters["lookups"] = static_cast<double>(rig.engine->refiner().spellingCache().count());
        state.ResumeTiming();
    }
    state.counters["sentences"] = static_cast<double>(sentences.size());
    state.counters["mean_kana"] = static_cast<double>(kana) / static_cast<double>(std::max<std::size_t>(sentences.size(), 1));
    state.counters["mean_us"] = bench::mean(micros);
    bench::reportLatency(state, micros);
}
BENCHMARK(BM_SpaceOnHeldOutSentences)->Iterations(2)->Unit(benchmark::kMillisecond);

// The refiner alone on the best conversions of every eighth held-out everyday
// sentence, its spellings cold (a refiner built afresh per pass, as after the
// hub swaps in a dictionary): what it adds to a Space, nearly all of it the
// lookup conversion of each reading it has not seen.
void BM_RefinerOnHeldOutSentences(benchmark::State& state) {
    platform::testing::TemporaryFolder folder("bench-duskell-refiner");
    DuskellEngine engine(DuskellEngine::Configuration(folder.path()));
    const BlendedLanguageModel model(std::make_shared<const CharacterLanguageModel>(
        platform::Locations::standard().resources / "LM" / "ja.lm"));
    std::vector<kanakanji::Candidate> best;
    try {
        const auto cases = kanakanji_convert::parseTestSet(platform::readFile(RAVO_JA_SETS "/everyday.tsv"));
        kanakanji::KanaKanjiConverter converter(engine.dictionary());
        for (std::size_t i = 0; i < cases.size(); i += 8) {
            kanakanji::ComposingText input;
            input.insertAtCursorPosition(cases[i].reading, kanakanji::InputStyle::direct());
            auto result = converter.requestCandidates(input, engine.requestOptions(false));
            converter.stopComposition();
            if (!result.mainResults.empty()) best.push_back(std::move(result.mainResults.front()));
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    std::vector<double> micros;
    std::size_t lookups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HomophoneRefiner refiner(engine.dictionary(), engine.requestOptions(false));
        refiner.setGuards({engine.reranking().refinerMargin, engine.reranking().refinerRareGap});
        state.ResumeTiming();
        for (const auto& candidate : best) {
            const auto begin = Clock::now();
            benchmark::DoNotOptimize(refiner.refine(candidate, "", model));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        }
        lookups = refiner.spellingCache().count();
    }
    state.counters["sentences"] = static_cast<double>(best.size());
    state.counters["lookups"] = static_cast<double>(lookups);
    bench::reportLatency(state, micros);
}
BENCHMARK(BM_RefinerOnHeldOutSentences)->Iterations(3)->Unit(benchmark::kMillisecond);

// What the hub does after every commit: the learned Japanese words become the
// engine's user words (with a refiner built, whose word set follows). Argument
// 1 times the store side too (learned words to user words, the hub's part).
void BM_UserWordsRefresh(benchmark::State& state) {
    platform::testing::TemporaryFolder folder("bench-duskell-words");
    DuskellEngine engine(DuskellEngine::Configuration(folder.path()));
    engine.refiner();
    testing::MemoryLearnedStore store;
    const std::string kana[] = {"か", "き", "く", "け", "こ", "さ", "し", "す", "せ", "そ"};
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        std::string reading, text;
        for (std::int64_t n = i; n > 0 || reading.empty(); n /= 10) {
            reading += kana[n % 10];
            text += "語" + std::to_string(n % 10);
        }
        store.add(InputMode::japanese, reading, text, LearnedWord::Kind::learned, 1 + i % 3);
    }
    const bool fromStore = state.range(1) == 1;
    auto words = replay::japaneseUserWords(store.storedWords);
    engine.setUserWords(words);
    std::vector<double> micros;
    for (auto _ : state) {
        // The words come most recently used first: a commit moves one to the front (untimed).
        std::rotate(words.begin(), words.end() - 1, words.end());
        std::rotate(store.storedWords.begin(), store.storedWords.end() - 1, store.storedWords.end());
        const auto begin = Clock::now();
        engine.setUserWords(fromStore ? replay::japaneseUserWords(store.storedWords) : words);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    bench::reportLatency(state, micros);
}
BENCHMARK(BM_UserWordsRefresh)
    ->ArgNames({"words", "fromStore"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

// The hub builds the engine on the first Japanese key and returns it at once.
void BM_EngineConstruction(benchmark::State& state) {
    platform::testing::TemporaryFolder folder("bench-duskell-new");
    for (auto _ : state) benchmark::DoNotOptimize(DuskellEngine(DuskellEngine::Configuration(folder.path())));
}
BENCHMARK(BM_EngineConstruction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
