// The learned store's and the language models' hot paths:
//   learning one commit (goal under 1 ms, transaction and WAL included),
//   a lookup in a store of 10,000 words (goal under 100 us),
//   opening a store of 100,000 words (goal under 300 ms),
//   a blended score of a 10-character sentence (goal under 20 us).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/folder.h"
#include "learning/learned_store.h"
#include "lm/blended_language_model.h"
#include "platform/clock.h"

namespace {
namespace fs = std::filesystem;
using ravo::Date;
using ravo::InputMode;
using ravo::LearnedStore;
using ravo::LearnedWord;

using ravo::bench::Folder;

// `total` words spread over readings of `perReading` words each.
std::vector<LearnedWord> someWords(int total, int perReading, Date now) {
    std::vector<LearnedWord> words;
    words.reserve(static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i) {
        words.push_back(LearnedWord::make(0, InputMode::chinese, "du" + std::to_string(i / perReading),
                                          "词" + std::to_string(i), LearnedWord::Kind::learned, 1 + i % 7, false,
                                          now.adding(-i), now.adding(-i)));
    }
    return words;
}

void BM_LearnOneCommit(benchmark::State& state) {
    Folder folder("learn");
    platform::ManualClock clock;
    LearnedStore store(folder.database(), std::nullopt, clock);
    ravo::Commit commit("今天天气很好", "jintiantianqihenhao",
                        {{"jintian", "今天"}, {"tianqi", "天气"}, {"henhao", "很好"}}, true);
    commit.context = "我们说";
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.learn(commit, InputMode::chinese, ravo::ChineseScript::simplified));
        clock.advance(platform::seconds(1));
    }
}
BENCHMARK(BM_LearnOneCommit)->Unit(benchmark::kMicrosecond);

void BM_LookupAmongTenThousandWords(benchmark::State& state) {
    Folder folder("lookup");
    platform::ManualClock clock;
    LearnedStore store(folder.database(), std::nullopt, clock);
    const int perReading = static_cast<int>(state.range(0));
    store.merge(someWords(10000, perReading, Date::now(clock)));
    const std::string reading = "du0";
    for (auto _ : state) benchmark::DoNotOptimize(store.lookup(reading, InputMode::chinese));
    state.counters["words"] = static_cast<double>(store.lookup(reading, InputMode::chinese).size());
}
BENCHMARK(BM_LookupAmongTenThousandWords)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_OpenStoreOfHundredThousandWords(benchmark::State& state) {
    Folder folder("open");
    platform::ManualClock clock;
    {
        LearnedStore store(folder.database(), std::nullopt, clock);
        store.merge(someWords(100000, 5, Date::now(clock)));
    }
    for (auto _ : state) {
        LearnedStore store(folder.database(), std::nullopt, clock);
        benchmark::DoNotOptimize(store.count());
    }
}
BENCHMARK(BM_OpenStoreOfHundredThousandWords)->Unit(benchmark::kMillisecond);

void BM_BlendedScoreOfTenCharacters(benchmark::State& state) {
    const fs::path file = fs::path(RAVO_RESOURCE_DIR) / "LM" / "zh.lm";
    if (!fs::exists(file)) {
        state.SkipWithError("build the language models first (zh.lm)");
        return;
    }
    auto base = std::make_shared<ravo::CharacterLanguageModel>(file);
    auto personal = std::make_shared<ravo::PersonalNGrams>(5);
    const std::string sentence = "我们今天去学校上课了";
    for (const auto& gram : ravo::PersonalNGrams::grams(sentence, "昨天", 5)) personal->add(gram, 3);
    ravo::BlendedLanguageModel model(base, personal);
    for (auto _ : state) benchmark::DoNotOptimize(model.logProbability(sentence, "昨天"));
}
BENCHMARK(BM_BlendedScoreOfTenCharacters)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
