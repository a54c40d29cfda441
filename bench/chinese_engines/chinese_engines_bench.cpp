// The Chinese engines through the input session, over the generated Rime
// shared data, language model and word table:
// - one key of full pinyin typing a 30-letter sentence, candidates assembled
//   (goal: 99th percentile under 3 ms, and within 1.3 times librime's own
//   per-key time, measured in the same run: "librime_us");
// - respelling the sentence of a 30-letter composition (goal: under 10 ms),
//   and librime's sentence at every key of the development set's clauses;
// - one key of a zhuyin syllable (goal: 99th percentile under 3 ms);
// - each key of the development set's clauses through the session against
//   the same key in bare librime on its own luna_pinyin_simp schema, in the
//   same run (goal: "p99_ratio" at most 1.5).

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/chinese_clauses.h"
#include "bench/support/latency.h"
#include "bench/support/luna_session.h"
#include "core/text_analysis/lexicon.h"
#include "core/keyboard/zhuyin_syllable.h"
#include "lm/blended_language_model.h"
#include "platform/main_loop.h"
#include "platform/testing/temporary_folder.h"
#include "rime/rime_engine.h"
#include "rime/zhuyin_engine.h"
#include "input/testing/session_rig.h"

namespace {

namespace fs = std::filesystem;
using namespace ravo;
using Clock = std::chrono::steady_clock;
using bench::mean;
using bench::percentile;

const fs::path resources = RAVO_RESOURCE_DIR;
const fs::path sharedData = resources / "Rime";
const std::string sentence = "zhongguorenminjiefangjunwansui";  // 30 letters

// librime deployed once per schema; librime serves one user folder at a time.
struct Deployment {
    platform::testing::TemporaryFolder user{"ravo-chinese-bench"};
    platform::MainLoop loop;
    RimeRuntime runtime{RimeRuntime::Directories{sharedData, user.path()}, loop};

    void prepare(const RimeSchema& schema) {
        bool done = false;
        std::exception_ptr error;
        runtime.prepare(schema, "bench", [&](std::exception_ptr e) {
            error = e;
            done = true;
            loop.quit();
        });
        if (!done) loop.run();
        if (error) std::rethrow_exception(error);
    }
    static Deployment& instance() {
        static Deployment* d = new Deployment;  // librime finalises at exit
        return *d;
    }
};

// What the engine hub installs: the respeller over the character model and the word table.
struct Respelling {
    std::shared_ptr<const PinyinWords> words =
        std::make_shared<const PinyinWords>(PinyinWords::fromFile(resources / "Lexicon" / "pinyin-words.txt"));
    std::shared_ptr<const BlendedLanguageModel> model = std::make_shared<const BlendedLanguageModel>(
        std::make_shared<const CharacterLanguageModel>(resources / "LM" / "zh.lm"));
    WordSet syllables = Lexicon::load(Lexicon::syllablesFile, resources / "Lexicon");
    std::unique_ptr<ScriptConverter> simplifier = ScriptConverter::toScript(ChineseScript::simplified, sharedData / "opencc");

    ChineseRespelling make(const RimeSchema& schema) const {
        auto decoder = PinyinDecoder::make(schema, syllables, sharedData);
        if (!decoder) throw std::runtime_error("no decoder");
        const ScriptConverter* converter = simplifier.get();
        return ChineseRespelling{std::make_shared<SentenceRespeller>(SentenceRespeller::model(model), words),
                                 std::make_shared<const PinyinDecoder>(std::move(*decoder)),
                                 [converter](ChineseScript script) -> const ScriptConverter* {
                                     return script == ChineseScript::simplified ? converter : nullptr;
                                 }};
    }
    static const Respelling& instance() {
        static const Respelling r;
        return r;
    }
};

// The session over one Chinese engine.
struct SessionRig : testing::SessionRig {
    SessionRig(std::shared_ptr<CompositionEngine> engine, const Preferences& preferences) {
        source->engines[InputMode::chinese] = std::move(engine);
        start(preferences);
    }
    static KeyInput key(const std::string& line) { return testing::parseKeys(line)->front(); }
    void reset() {
        session->handle(key("escape"));
        clearDocument();
    }
};

// Each key of the sentence through the session, and the same key sent to a
// bare librime session (process_key and the candidate page read back). The
// two take turns going first, so that neither always finds the caches warmed
// by the other. "librime_key_p99_us" is process_key alone: the slowest keys
// are those that leave a bare initial at the end ("...wans"), where librime
// keeps an abbreviated syllable at every letter and looks words up from each;
// "slowest_key" names the worst position of the sentence (0 for the first key).
void pinyinKeys(benchmark::State& state, bool respelled) {
    auto& deployment = Deployment::instance();
    deployment.prepare(RimeSchema{});
    auto engine = std::make_shared<RimeEngine>(deployment.runtime, ChineseScript::simplified, 30);
    if (!engine->openSession()) throw std::runtime_error("no session");
    if (respelled) engine->setRespelling(Respelling::instance().make(RimeSchema{}));
    SessionRig rig(engine, Preferences{});
    RimeSession bare(deployment.runtime, ChineseScript::simplified);
    if (!bare.open()) throw std::runtime_error("no session");
    const RimeApi& api = rimeAPI().rime;

    std::vector<KeyInput> keys;
    for (char c : sentence) keys.push_back(SessionRig::key(std::string(1, c)));
    auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    std::vector<double> session, librime, librimeKey;
    bool sessionFirst = true;
    for (auto _ : state) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto throughSession = [&] {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(rig.session->handle(keys[i]));
                session.push_back(since(start));
            };
            auto throughLibrime = [&] {
                const auto start = Clock::now();
                api.process_key(bare.id(), sentence[i], 0);
                librimeKey.push_back(since(start));
                benchmark::DoNotOptimize(bare.candidates(30));
                librime.push_back(since(start));
            };
            if (sessionFirst) {
                throughSession();
                throughLibrime();
            } else {
                throughLibrime();
                throughSession();
            }
        }
        sessionFirst = !sessionFirst;
        state.PauseTiming();
        rig.reset();
        api.clear_composition(bare.id());
        state.ResumeTiming();
    }
    std::size_t slowest = 0;
    double slowestMedian = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::vector<double> times;
        for (std::size_t j = i; j < session.size(); j += keys.size()) times.push_back(session[j]);
        if (const double median = percentile(times, 50); median > slowestMedian) {
            slowest = i;
            slowestMedian = median;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    state.counters["p99_us"] = percentile(session, 99);
    state.counters["mean_us"] = mean(session);
    state.counters["librime_us"] = mean(librime);
    state.counters["librime_p99_us"] = percentile(librime, 99);
    state.counters["librime_key_p99_us"] = percentile(librimeKey, 99);
    state.counters["slowest_key"] = static_cast<double>(slowest);
    state.counters["ratio"] = mean(session) / mean(librime);
}

void BM_FullPinyinKey(benchmark::State& state) { pinyinKeys(state, false); }
BENCHMARK(BM_FullPinyinKey)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FullPinyinKeyRespelled(benchmark::State& state) { pinyinKeys(state, true); }
BENCHMARK(BM_FullPinyinKeyRespelled)->Unit(benchmark::kMillisecond)->Iterations(20);

// Each key of the first 300 clauses of the development set, typed whole and
// cleared: through the session with the respeller, as the hub installs it;
// the same key in a bare librime session on Ravo's schema ("ravo_*": the key
// and 30 candidates read back); and in a bare session on luna_pinyin_simp
// ("luna_*", the same). The three take turns going first, clause by clause,
// so that load on the machine falls on all alike; the first 20 clauses warm
// the caches and are not counted.
void BM_SessionKeyAgainstLuna(benchmark::State& state) {
    if (!bench::LunaSession::isInstalled()) {
        state.SkipWithError("rime-data-luna-pinyin is not installed");
        return;
    }
    auto& deployment = Deployment::instance();
    deployment.prepare(RimeSchema{});
    auto engine = std::make_shared<RimeEngine>(deployment.runtime, ChineseScript::simplified, 30);
    if (!engine->openSession()) throw std::runtime_error("no session");
    engine->setRespelling(Respelling::instance().make(RimeSchema{}));
    SessionRig rig(engine, Preferences{});
    RimeSession bare(deployment.runtime, ChineseScript::simplified);
    if (!bare.open()) throw std::runtime_error("no session");
    bench::LunaSession luna(deployment.user.path());
    const RimeApi& api = rimeAPI().rime;

    auto clauses = bench::chineseClauseKeys(RAVO_CHINESE_DEV_SET);
    clauses.resize(std::min<std::size_t>(clauses.size(), 300));
    constexpr std::size_t warmUp = 20;
    auto since = [](Clock::time_point start) {
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    std::vector<double> session, ravo, lunaTimes;
    for (auto _ : state) {
        for (std::size_t c = 0; c < clauses.size(); ++c) {
            const std::string& keys = clauses[c];
            for (std::size_t i = 0; i < keys.size(); ++i) {
                const KeyInput key = SessionRig::key(std::string(1, keys[i]));
                auto throughSession = [&] {
                    const auto start = Clock::now();
                    benchmark::DoNotOptimize(rig.session->handle(key));
                    if (c >= warmUp) session.push_back(since(start));
                };
                auto throughRavo = [&] {
                    const auto start = Clock::now();
                    api.process_key(bare.id(), keys[i], 0);
                    benchmark::DoNotOptimize(bare.candidates(30));
                    if (c >= warmUp) ravo.push_back(since(start));
                };
                auto throughLuna = [&] {
                    const auto start = Clock::now();
                    benchmark::DoNotOptimize(luna.key(keys[i], 30));
                    if (c >= warmUp) lunaTimes.push_back(since(start));
                };
                switch (c % 3) {
                    case 0: throughSession(); throughRavo(); throughLuna(); break;
                    case 1: throughRavo(); throughLuna(); throughSession(); break;
                    default: throughLuna(); throughSession(); throughRavo(); break;
                }
            }
            state.PauseTiming();
            rig.reset();
            api.clear_composition(bare.id());
            luna.clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(session.size()));
    state.counters["p50_us"] = percentile(session, 50);
    state.counters["p99_us"] = percentile(session, 99);
    state.counters["max_us"] = percentile(session, 100);
    state.counters["ravo_p50_us"] = percentile(ravo, 50);
    state.counters["ravo_p99_us"] = percentile(ravo, 99);
    state.counters["luna_p50_us"] = percentile(lunaTimes, 50);
    state.counters["luna_p99_us"] = percentile(lunaTimes, 99);
    state.counters["luna_max_us"] = percentile(lunaTimes, 100);
    state.counters["p50_ratio"] = percentile(session, 50) / percentile(lunaTimes, 50);
    state.counters["p99_ratio"] = percentile(session, 99) / percentile(lunaTimes, 99);
}
BENCHMARK(BM_SessionKeyAgainstLuna)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each key of compositions of up to `state.range(0)` letters (long texts of
// natural syllables, each iteration starting at another sentence), what the
// engine does per key: the key, the page of candidates and the respelled
// sentence. "at_N_us" is the median key among letters N-9..N, "p99_at_N_us"
// the 99th percentile: what a composition held at RimeEngine::overflowBound
// keys costs (the keys go to librime directly, without the bound).
void BM_FullPinyinKeyAtLength(benchmark::State& state) {
    auto& deployment = Deployment::instance();
    deployment.prepare(RimeSchema{});
    const auto length = static_cast<std::size_t>(state.range(0));
    const std::string pieces[] = {sentence, "womenyiqiqushangxuexixinzhishi", "jintiantianqihenhaoshihechuqu",
                                  "zhegewentixuyaozixidekaolv", "tabuxiangcanjiazhecihuiyi"};
    const auto respeller = Respelling::instance().make(RimeSchema{});
    RimeSession session(deployment.runtime, ChineseScript::simplified);
    if (!session.open()) throw std::runtime_error("no session");
    const RimeApi& api = rimeAPI().rime;
    std::vector<std::vector<double>> byWindow(length / 10);
    std::size_t first = 0;
    for (auto _ : state) {
        std::string text;
        for (std::size_t i = first++; text.size() < length; ++i) text += pieces[i % std::size(pieces)];
        api.clear_composition(session.id());
        for (std::size_t i = 0; i < length; ++i) {
            const auto start = Clock::now();
            api.process_key(session.id(), text[i], 0);
            const auto candidates = session.candidates(30);
            if (!candidates.empty()) {
                const auto n = static_cast<int>(platform::text::characterCount(candidates.front().text));
                const auto readings = respeller.decoder->syllables(session.input(), n, 16, false);
                benchmark::DoNotOptimize(respeller.respelled(candidates.front().text, readings, "", ChineseScript::simplified));
            }
            if (i / 10 < byWindow.size())
                byWindow[i / 10].push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    for (std::size_t w = 1; w < byWindow.size(); ++w) {
        state.counters["at_" + std::to_string(w * 10 + 10) + "_us"] = percentile(byWindow[w], 50);
        state.counters["p99_at_" + std::to_string(w * 10 + 10) + "_us"] = percentile(byWindow[w], 99);
    }
}
BENCHMARK(BM_FullPinyinKeyAtLength)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(120);

// The sentence librime proposes for the whole composition, respelled with
// fresh caches (a new respeller each time) and with the caches of the last call.
void respelling(benchmark::State& state, bool freshCaches) {
    auto& deployment = Deployment::instance();
    deployment.prepare(RimeSchema{});
    RimeSession session(deployment.runtime, ChineseScript::simplified);
    if (!session.open()) throw std::runtime_error("no session");
    session.setInput(sentence);
    const auto candidates = session.candidates(1);
    if (candidates.empty()) throw std::runtime_error("no sentence");
    const std::string first = candidates.front().text;
    const auto& r = Respelling::instance();
    auto service = r.make(RimeSchema{});
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (freshCaches) service.respeller = std::make_shared<SentenceRespeller>(SentenceRespeller::model(r.model), r.words);
        const auto n = static_cast<int>(platform::text::characterCount(first));
        const auto readings = service.decoder->syllables(sentence, n, 16, false);
        benchmark::DoNotOptimize(service.respelled(first, readings, "", ChineseScript::simplified));
        millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["max_ms"] = percentile(millis, 100);
}

// The respelling of librime's sentence at every key of the first 300 clauses
// of the development set, typed key by key, as the engine asks for it (the
// decoder's readings of the keys, then the respeller), with the caches it
// kept from the keys before; librime's own work is not timed.
void BM_RespellKeyByKey(benchmark::State& state) {
    auto& deployment = Deployment::instance();
    deployment.prepare(RimeSchema{});
    RimeSession session(deployment.runtime, ChineseScript::simplified);
    if (!session.open()) throw std::runtime_error("no session");
    const RimeApi& api = rimeAPI().rime;
    auto clauses = bench::chineseClauseKeys(RAVO_CHINESE_DEV_SET);
    clauses.resize(std::min<std::size_t>(clauses.size(), 300));
    // librime's sentence at every key, read once.
    std::vector<std::pair<std::string, std::string>> keys;  // typed keys, sentence
    for (const auto& clause : clauses) {
        api.clear_composition(session.id());
        for (char k : clause) {
            api.process_key(session.id(), k, 0);
            const auto candidates = session.candidates(1);
            if (!candidates.empty()) keys.emplace_back(session.input(), candidates.front().text);
        }
    }
    api.clear_composition(session.id());
    std::vector<double> micros;
    for (auto _ : state) {
        const auto service = Respelling::instance().make(RimeSchema{});
        for (const auto& [typed, first] : keys) {
            const auto start = Clock::now();
            const auto n = static_cast<int>(platform::text::characterCount(first));
            const auto readings = service.decoder->syllables(typed, n, 16, false);
            if (!readings.empty()) benchmark::DoNotOptimize(service.respelled(first, readings, "", ChineseScript::simplified));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(micros.size()));
    state.counters["p50_us"] = percentile(micros, 50);
    state.counters["p99_us"] = percentile(micros, 99);
    state.counters["mean_us"] = mean(micros);
}
BENCHMARK(BM_RespellKeyByKey)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RespellComposition(benchmark::State& state) { respelling(state, true); }
BENCHMARK(BM_RespellComposition)->Unit(benchmark::kMillisecond);

void BM_RespellCompositionCached(benchmark::State& state) { respelling(state, false); }
BENCHMARK(BM_RespellCompositionCached)->Unit(benchmark::kMillisecond);

// The keys of a sentence of zhuyin syllables (symbol keys and tone keys), the
// buffer reconverted and respelled after every completed syllable.
void BM_ZhuyinKey(benchmark::State& state) {
    RimeSchema schema;
    schema.keyboard = ChineseKeyboard::zhuyin;
    auto& deployment = Deployment::instance();
    deployment.prepare(schema);
    auto engine = std::make_shared<ZhuyinEngine>(deployment.runtime, ChineseScript::simplified);
    if (!engine->openSession()) throw std::runtime_error("no session");
    engine->setRespelling(Respelling::instance().make(schema));
    Preferences preferences;
    preferences.chineseKeyboard = ChineseKeyboard::zhuyin;
    SessionRig rig(engine, preferences);

    std::vector<KeyInput> keys;
    for (const char* s : {"ㄓㄨㄥ", "ㄍㄨㄛˊ", "ㄖㄣˊ", "ㄇㄧㄣˊ", "ㄐㄧㄝˇ", "ㄈㄤˋ", "ㄐㄩㄣ", "ㄨㄢˋ", "ㄙㄨㄟˋ"})
        for (const auto& k : platform::text::characters(Zhuyin::keys(*Zhuyin::Syllable::fromText(s), ZhuyinLayout::standard)))
            keys.push_back(SessionRig::key(k == " " ? "space" : k));
    std::vector<double> micros;
    for (auto _ : state) {
        for (const auto& key : keys) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(rig.session->handle(key));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    state.counters["p99_us"] = percentile(micros, 99);
    state.counters["mean_us"] = mean(micros);
}
BENCHMARK(BM_ZhuyinKey)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
