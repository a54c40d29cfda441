// The Learning pane's reload with 100,000 learned words, as one keystroke in the
// search field or one click on a column header runs it: the empty query in the
// default order (last use, newest first), the query "ni", and sorting by word.
// Also the first reload after the store changed, which folds every word again.

#include <benchmark/benchmark.h>

#include <random>

#include "settings/panes.h"
#include "settings/testing/settings_fixture.h"

namespace ravo {
namespace {

std::vector<LearnedWord> makeWords(std::size_t count) {
    static const char* syllables[] = {"ni", "hao", "zhong", "guo", "xue", "xi", "shi", "jie", "ma", "ren",
                                      "da", "xiao", "tian", "qi", "di", "fang", "nian", "ming", "an", "bei"};
    static const char* characters[] = {"你", "好", "中", "国", "学", "习", "世", "界", "吗", "人",
                                       "大", "小", "天", "气", "地", "方", "年", "明", "安", "北"};
    static const char* kana[] = {"か", "な", "に", "ほ", "ん", "さ", "し", "た", "の", "ま"};
    static const char* kanji[] = {"日", "本", "語", "寿", "司", "山", "川", "空", "海", "森"};
    std::mt19937 random(42);
    std::vector<LearnedWord> words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string reading, text;
        InputMode mode;
        const int length = 2 + static_cast<int>(random() % 3);
        switch (i % 10) {
            case 0: case 1: case 2: case 3: case 4: case 5:
                mode = InputMode::chinese;
                for (int k = 0; k < length; ++k) {
                    auto s = random() % 20;
                    reading += std::string(syllables[s]) + std::to_string(1 + random() % 4);
                    text += characters[s];
                }
                break;
            case 6: case 7: case 8:
                mode = InputMode::japanese;
                for (int k = 0; k < length; ++k) {
                    auto s = random() % 10;
                    reading += kana[s];
                    text += kanji[s];
                }
                break;
            default:
                mode = InputMode::english;
                for (int k = 0; k < length; ++k) reading += syllables[random() % 20];
                text = reading;
                text[0] = static_cast<char>(text[0] - 'a' + 'A');
        }
        // The store hands the words over newest first.
        words.push_back(LearnedWord::make(static_cast<std::int64_t>(i + 1), mode, reading, text,
                                          LearnedWord::Kind::learned, 1 + static_cast<std::int64_t>(random() % 50),
                                          i % 97 == 0, Date{0}, Date{1e8 - static_cast<double>(i) * 60}));
    }
    return words;
}

struct Pane {
    testing::SettingsFixture fixture;
    std::shared_ptr<SettingsModel> model;
    std::shared_ptr<LearningPane> pane;

    Pane() {
        fixture.storeWords = makeWords(100'000);
        model = fixture.makeModel();
        pane = std::make_shared<LearningPane>(model);
        pane->view();
    }
    Control& table() { return *pane->wordsEditor.table; }
};

Pane& shared() {
    static Pane pane;
    return pane;
}

void sortBy(Pane& p, int column, bool ascending) {
    p.table().sortColumn = column;
    p.table().sortAscending = ascending;
}

void BM_LearningReloadEmptyQueryByLastUse(benchmark::State& state) {
    auto& p = shared();
    sortBy(p, 4, false);
    for (auto _ : state) p.pane->search->commitText("");
    state.counters["rows"] = static_cast<double>(p.pane->wordCount());
}
BENCHMARK(BM_LearningReloadEmptyQueryByLastUse)->Unit(benchmark::kMillisecond);

void BM_LearningReloadQueryNi(benchmark::State& state) {
    auto& p = shared();
    sortBy(p, 4, false);
    for (auto _ : state) p.pane->search->commitText("ni");
    state.counters["rows"] = static_cast<double>(p.pane->wordCount());
}
BENCHMARK(BM_LearningReloadQueryNi)->Unit(benchmark::kMillisecond);

void BM_LearningReloadSortedByWord(benchmark::State& state) {
    auto& p = shared();
    p.pane->search->commitText("");
    sortBy(p, 0, true);
    for (auto _ : state) p.pane->reloadWords();
    state.counters["rows"] = static_cast<double>(p.pane->wordCount());
    sortBy(p, 4, false);
}
BENCHMARK(BM_LearningReloadSortedByWord)->Unit(benchmark::kMillisecond);

// The store changed: the model reads the words again and the pane folds them all.
void BM_LearningReloadAfterStoreChange(benchmark::State& state) {
    auto& p = shared();
    p.pane->search->commitText("");
    sortBy(p, 4, false);
    for (auto _ : state) p.model->reloadWords();
    state.counters["rows"] = static_cast<double>(p.pane->wordCount());
}
BENCHMARK(BM_LearningReloadAfterStoreChange)->Unit(benchmark::kMillisecond);

// The first keystroke and the first sort by word after the store changed, which
// also make the zhuyin readings and the file-name order of every word.
void BM_LearningFirstQueryAfterStoreChange(benchmark::State& state) {
    auto& p = shared();
    sortBy(p, 4, false);
    for (auto _ : state) {
        state.PauseTiming();
        p.pane->search->commitText("");
        p.model->reloadWords();
        state.ResumeTiming();
        p.pane->search->commitText("ni");
    }
    p.pane->search->commitText("");
}
BENCHMARK(BM_LearningFirstQueryAfterStoreChange)->Unit(benchmark::kMillisecond);

void BM_LearningFirstSortByWordAfterStoreChange(benchmark::State& state) {
    auto& p = shared();
    for (auto _ : state) {
        state.PauseTiming();
        sortBy(p, 4, false);
        p.model->reloadWords();
        sortBy(p, 0, true);
        state.ResumeTiming();
        p.pane->reloadWords();
    }
    sortBy(p, 4, false);
}
BENCHMARK(BM_LearningFirstSortByWordAfterStoreChange)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ravo

BENCHMARK_MAIN();
