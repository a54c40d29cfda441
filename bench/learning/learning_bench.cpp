// The learned store's and the language models' hot paths:
//   learning one commit (goal under 1 ms at the 99th percentile on disk,
//   transaction and WAL included), beside bare SQLite writing the same rows,
//   importing 100,000 words (goal under 0.5 s), beside bare SQLite inserting
//   them in one transaction,
//   a lookup in a store of 10,000 words (goal under 100 us),
//   opening a store of 100,000 words (goal under 300 ms),
//   the start's read of the personal n-grams after 2,000 clauses learned
//   (on the first candidate's path when it has not ended before the first key),
//   a blended score of a 10-character sentence (goal under 20 us).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/folder.h"
#include "bench/support/latency.h"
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

// Commits of a day's typing: the Chinese development set's clauses one after
// another, each after the one before, round and round, so words come back and
// the log grows through checkpoints (RAVO_CHINESE_DEV_SET names another set).
// The folder is on disk unless TMPDIR names a tmpfs.
ravo::Commit typedCommit(int i) {
    static const auto clauses = [] {
        std::vector<std::pair<std::string, std::string>> read;
        const char* file = std::getenv("RAVO_CHINESE_DEV_SET");
        std::ifstream in(file ? file : RAVO_CHINESE_DEV_SET);
        for (std::string line; std::getline(in, line);) {
            const auto tab = line.find('\t');
            if (tab == std::string::npos) continue;
            std::string reading;
            for (char c : line.substr(0, tab))
                if (c != ' ') reading += c;
            read.emplace_back(reading, line.substr(tab + 1));
        }
        if (read.empty()) read.emplace_back("jintiantianqihenhao", "今天天气很好");
        return read;
    }();
    const auto& [reading, text] = clauses[static_cast<std::size_t>(i) % clauses.size()];
    ravo::Commit commit(text, reading, {{reading, text}}, true);
    commit.context = clauses[static_cast<std::size_t>(i + clauses.size() - 1) % clauses.size()].second;
    return commit;
}

// The key path's part is timed; the COMMIT, which runs on the store's own
// thread, is waited for before the next commit (as typing leaves time for it)
// and reported apart as written_p99_us, from the call to the log's last write.
void BM_LearnCommitLatency(benchmark::State& state) {
    Folder folder("learn-latency");
    platform::ManualClock clock;
    LearnedStore store(folder.database(), std::nullopt, clock);
    std::vector<double> micros, written;
    int i = 0;
    for (auto _ : state) {
        const auto commit = typedCommit(i++);
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.learn(commit, InputMode::chinese, ravo::ChineseScript::simplified));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        state.PauseTiming();
        store.waitForWrites();
        written.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        clock.advance(platform::seconds(1));
        state.ResumeTiming();
    }
    ravo::bench::reportLatency(state, micros);
    state.counters["written_p99_us"] = ravo::bench::percentile(written, 99);
}
BENCHMARK(BM_LearnCommitLatency)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Bare SQLite on a file with the store's schema and pragmas: the rows of the
// same commits (words, events, n-grams and their events, pruning), prepared
// statements, one transaction each, SQLite's own checkpoints.
struct BareDatabase {
    sqlite3* db = nullptr;
    std::vector<sqlite3_stmt*> statements;

    explicit BareDatabase(const fs::path& path) {
        {
            platform::ManualClock clock;
            LearnedStore schema(path, std::nullopt, clock);
        }
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", nullptr,
                     nullptr, nullptr);
    }
    ~BareDatabase() {
        for (auto* s : statements) sqlite3_finalize(s);
        sqlite3_close(db);
    }
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        statements.push_back(s);
        return s;
    }
    static void step(sqlite3_stmt* s) {
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    static void text(sqlite3_stmt* s, int i, const std::string& t) {
        sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    }
};

void BM_BareSQLiteCommitLatency(benchmark::State& state) {
    Folder folder("bare-latency");
    BareDatabase bare(folder.database());
    auto* word = bare.prepare(
        "INSERT INTO words (mode, reading, text, kind, count, pinned, first_used, last_used, shown, script) "
        "VALUES ('chinese', ?1, ?2, 0, 1, 0, ?3, ?3, ?2, 'simplified') "
        "ON CONFLICT (mode, reading, text) DO UPDATE SET count = count + 1, last_used = excluded.last_used "
        "RETURNING id");
    auto* event = bare.prepare("INSERT INTO events (word_id, at) VALUES (?, ?)");
    auto* gram = bare.prepare(
        "INSERT INTO ngrams (mode, gram, count, last_used) VALUES ('chinese', ?, 1, ?) "
        "ON CONFLICT (mode, gram) DO UPDATE SET count = count + 1, last_used = excluded.last_used");
    auto* gramEvent = bare.prepare("INSERT INTO ngram_events (mode, gram, at) VALUES ('chinese', ?, ?)");
    auto* pruneEvents = bare.prepare("DELETE FROM events WHERE at < ?");
    auto* pruneGramEvents = bare.prepare("DELETE FROM ngram_events WHERE at < ?");
    std::vector<double> micros;
    int i = 0;
    double now = 1000;
    for (auto _ : state) {
        const auto commit = typedCommit(i++);
        const auto grams = ravo::PersonalNGrams::grams(commit.text, *commit.context, 5);
        const auto begin = std::chrono::steady_clock::now();
        sqlite3_exec(bare.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& clause : commit.clauses) {
            BareDatabase::text(word, 1, clause.reading);
            BareDatabase::text(word, 2, clause.text);
            sqlite3_bind_double(word, 3, now);
            sqlite3_step(word);
            const auto id = sqlite3_column_int64(word, 0);
            sqlite3_reset(word);
            sqlite3_bind_int64(event, 1, id);
            sqlite3_bind_double(event, 2, now);
            BareDatabase::step(event);
        }
        for (const auto& g : grams) {
            BareDatabase::text(gram, 1, g);
            sqlite3_bind_double(gram, 2, now);
            BareDatabase::step(gram);
            BareDatabase::text(gramEvent, 1, g);
            sqlite3_bind_double(gramEvent, 2, now);
            BareDatabase::step(gramEvent);
        }
        sqlite3_bind_double(pruneGramEvents, 1, now - 7200);
        BareDatabase::step(pruneGramEvents);
        sqlite3_bind_double(pruneEvents, 1, now - 7200);
        BareDatabase::step(pruneEvents);
        sqlite3_exec(bare.db, "COMMIT", nullptr, nullptr, nullptr);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        now += 1;
    }
    ravo::bench::reportLatency(state, micros);
}
BENCHMARK(BM_BareSQLiteCommitLatency)->Iterations(5000)->Unit(benchmark::kMicrosecond);

std::vector<LearnedStore::ImportEntry> importEntries(int count) {
    std::vector<LearnedStore::ImportEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        entries.push_back({"ci'yu" + std::to_string(i % 20000), "词语" + std::to_string(i), InputMode::chinese});
    return entries;
}

// An import sheet's 100,000 words into an empty store, batches and yields included.
void BM_ImportHundredThousandWords(benchmark::State& state) {
    const auto entries = importEntries(100000);
    for (auto _ : state) {
        Folder folder("import");
        platform::ManualClock clock;
        platform::MainLoop loop(clock);
        LearnedStore store(folder.database(), std::nullopt, clock);
        auto copy = entries;
        const auto begin = std::chrono::steady_clock::now();
        std::int64_t inserted = -1;
        store.importUserWords(std::move(copy), loop, [&](LearnedStore::BatchResult result) { inserted = result.count; });
        loop.runUntilIdle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        if (inserted != 100000) state.SkipWithError("not every word was imported");
    }
}
BENCHMARK(BM_ImportHundredThousandWords)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same rows in one transaction of bare SQLite: the floor.
void BM_BareSQLiteImportHundredThousandWords(benchmark::State& state) {
    const auto entries = importEntries(100000);
    for (auto _ : state) {
        Folder folder("bare-import");
        BareDatabase bare(folder.database());
        auto* insert = bare.prepare(
            "INSERT INTO words (mode, reading, text, kind, count, pinned, first_used, last_used, shown, script) "
            "VALUES ('chinese', ?1, ?2, 1, 0, 0, 1000, 1000, ?2, '')");
        const auto begin = std::chrono::steady_clock::now();
        sqlite3_exec(bare.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const auto& entry : entries) {
            BareDatabase::text(insert, 1, ravo::LearnedWord::normalizeEntered(entry.reading, entry.mode));
            BareDatabase::text(insert, 2, entry.text);
            BareDatabase::step(insert);
        }
        sqlite3_exec(bare.db, "COMMIT", nullptr, nullptr, nullptr);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
}
BENCHMARK(BM_BareSQLiteImportHundredThousandWords)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The store opened as the program opens it, its n-grams read on a worker,
// and that read waited for: 2,000 clauses of the development set learned,
// each after the one before (about 27,000 n-gram rows).
void BM_OpenAndReadNGramsAfterTwoThousandClauses(benchmark::State& state) {
    Folder folder("open-ngrams");
    platform::ManualClock clock;
    {
        LearnedStore store(folder.database(), std::nullopt, clock);
        for (int i = 0; i < 2000; ++i) {
            store.learn(typedCommit(i), InputMode::chinese, ravo::ChineseScript::simplified);
            store.waitForWrites();
            clock.advance(platform::seconds(1));
        }
        store.emptyLog();
    }
    std::int64_t rows = 0;
    for (auto _ : state) {
        platform::MainLoop loop(clock);
        LearnedStore store(folder.database(), std::nullopt, clock, &loop);
        store.waitForNGrams();
        benchmark::DoNotOptimize(store.personalNGrams(InputMode::chinese)->isEmpty());
        rows = static_cast<std::int64_t>(store.hasNGrams());
    }
    if (!rows) state.SkipWithError("no n-grams were read");
}
BENCHMARK(BM_OpenAndReadNGramsAfterTwoThousandClauses)->Unit(benchmark::kMillisecond);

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
