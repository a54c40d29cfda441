// A soak of Chinese typing as the program composes it: the input session over
// the engine hub (the pinyin engine on the generated Rime data, the respeller,
// the learned-word store in SQLite, the learned-words table rewritten and
// reloaded after commits), on the real clock, with the main loop run between
// keys as the program's own loop would, and a pause of 2.5 s after every 100th
// clause (the learned words are written once typing pauses). Every tenth
// composition runs on through the following clauses up to 120 letters, past the
// engine's overflow bound, so that its oldest words are committed while it
// goes on. Each clause of the development set is
// typed whole, key by key, and committed with the space key; the clauses are
// cycled up to RAVO_SOAK_CLAUSES (2,000 unless set). The same letters also go
// to a bare librime session on luna_pinyin_simp, the two taking turns going
// first, so that the ratio is taken in one run.
//
// Every key is timed. Reported: p50/p99/max of the session's keys (the letters
// and the commits), of the main-loop work run between keys (which the next key
// waits for), and of luna's keys; the number of keys over one 60 Hz frame
// (16.7 ms, "over_frame"); every key or loop turn over 50 ms after the warm-up,
// and every key over a frame, is printed with what was happening.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <algorithm>

#include <benchmark/benchmark.h>

#include "bench/support/chinese_clauses.h"
#include "bench/support/folder.h"
#include "bench/support/latency.h"
#include "bench/support/luna_session.h"
#include "core/text_analysis/lexicon.h"
#include "core/text_analysis/pinyin_syllabary.h"
#include "engines/engine_hub.h"
#include "rime/rime_user_dictionary.h"
#include "input/input_session.h"
#include "input/testing/key_lines.h"
#include "input/testing/recording_client.h"
#include "learning/learned_store.h"
#include "platform/main_loop.h"
#include "rime/rime_engine.h"

namespace {

namespace fs = std::filesystem;
using namespace ravo;
using Clock = std::chrono::steady_clock;
using bench::percentile;

const fs::path resources = RAVO_RESOURCE_DIR;
constexpr double slowMillis = 50;
constexpr double frameMillis = 16.7;
constexpr std::size_t longComposition = 120;
constexpr std::size_t warmUpClauses = 20;
constexpr std::size_t pauseEvery = 100;
constexpr auto pause = std::chrono::milliseconds(2500);

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Page faults that had to read from disk, so far.
long majorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_majflt;
}

KeyInput key(const std::string& line) { return testing::parseKeys(line)->front(); }

// The store as the session sees it, its calls timed: a slow key's report says
// how much of it went to SQLite.
class TimedStore final : public LearnedStoreInterface {
    template <typename F>
    auto timed(const char* name, F&& f) {
        const auto start = Clock::now();
        auto result = f();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        ++calls_;
        millis_ += ms;
        if (ms >= slowest_) {
            slowest_ = ms;
            slowestCall_ = std::string(name) + " " + std::to_string(static_cast<int>(ms)) + " ms";
        }
        return result;
    }

public:
    explicit TimedStore(std::shared_ptr<LearnedStore> store) : store_(std::move(store)) {}

    bool learn(const Commit& commit, InputMode mode, std::optional<ChineseScript> script) override {
        return timed("learn", [&] { return store_->learn(commit, mode, script); });
    }
    void unlearn(const Commit& commit, InputMode mode) override {
        timed("unlearn", [&] {
            store_->unlearn(commit, mode);
            return 0;
        });
    }
    std::vector<LearnedWord> words(const std::string& showing, InputMode mode) override {
        return timed("words", [&] { return store_->words(showing, mode); });
    }
    void deleteWords(const std::vector<std::int64_t>& ids) override {
        timed("deleteWords", [&] {
            store_->deleteWords(ids);
            return 0;
        });
    }
    std::optional<std::string> reading(const std::string& text, InputMode mode) override {
        return timed("reading", [&] { return store_->reading(text, mode); });
    }
    std::vector<LearnedWord> lookup(const std::string& reading, InputMode mode) override {
        return timed("lookup", [&] { return store_->lookup(reading, mode); });
    }
    std::string text(const LearnedWord& word, ChineseScript script) override { return store_->text(word, script); }

    // The store's share of the key that ends now, and clears it.
    std::string takeReport() {
        std::string report = calls_ ? "; store " + std::to_string(calls_) + " calls, " +
                                          std::to_string(static_cast<int>(millis_)) + " ms, slowest " + slowestCall_
                                    : std::string();
        calls_ = 0;
        millis_ = 0;
        slowest_ = 0;
        return report;
    }

private:
    std::shared_ptr<LearnedStore> store_;
    int calls_ = 0;
    double millis_ = 0;
    double slowest_ = 0;
    std::string slowestCall_;
};

// The program's pieces, over a fresh support folder.
struct Program {
    bench::Folder folder{"chinese-soak"};
    platform::MainLoop loop;
    std::shared_ptr<LearnedStore> store;
    std::shared_ptr<TimedStore> timedStore;
    std::shared_ptr<EngineHub> hub;
    std::shared_ptr<testing::RecordingClient> client = std::make_shared<testing::RecordingClient>();
    std::unique_ptr<InputSession> session;

    Program() {
        const WordSet syllables = Lexicon::load(Lexicon::syllablesFile, resources / "Lexicon");
        store = std::make_shared<LearnedStore>(folder / "learned.sqlite", PinyinSyllabary(syllables), loop.clock());
        EngineHub::Locations where;
        where.rimeShared = resources / "Rime";
        where.rimeUser = folder / "Rime";
        where.duskell = folder / "Duskell";
        where.models = folder / "Models";
        where.lexicon = resources / "Lexicon";
        where.languageModels = resources / "LM";
        Preferences preferences;
        hub = EngineHub::make(where, preferences, store, "soak", std::chrono::seconds(2), loop);
        timedStore = std::make_shared<TimedStore>(store);
        session = std::make_unique<InputSession>(preferences, hub, timedStore, nullptr, std::nullopt,
                                                 ComputedCandidates("gregorian", "UTC"), loop);
        client->bundle = "com.example.editor";
        session->attach(client);
        session->setMode(InputMode::chinese, true);
        hub->prepare(InputMode::chinese);
        bool ready = false;
        hub->waitUntilReady([&] { hub->waitForLearnedWords([&] { ready = true; }); });
        const auto deadline = Clock::now() + std::chrono::minutes(5);
        while (!ready && Clock::now() < deadline) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!ready || !hub->currentChineseEngine()) throw std::runtime_error("the Chinese engine did not start");
    }

    // The librime session the pinyin engine holds now (0 while none).
    RimeSessionId librimeSession() const {
        auto engine = std::dynamic_pointer_cast<RimeEngine>(hub->currentChineseEngine());
        return engine && engine->session().isLive() ? engine->session().id() : 0;
    }
};

struct Slow {
    double millis;
    std::string what;
};

void BM_ChineseSoak(benchmark::State& state) {
    if (!bench::LunaSession::isInstalled()) {
        state.SkipWithError("rime-data-luna-pinyin is not installed");
        return;
    }
    const char* wanted = std::getenv("RAVO_SOAK_CLAUSES");
    const std::size_t count = wanted ? static_cast<std::size_t>(std::strtoul(wanted, nullptr, 10)) : 2000;
    const auto clauses = bench::chineseClauseKeys(RAVO_CHINESE_DEV_SET);
    const auto soakStart = Clock::now();
    Program program;
    std::printf("soak: engine ready in %.0f ms\n", millisSince(soakStart));
    bench::LunaSession luna(program.folder / "Rime");
    const fs::path learnedFile = program.folder / "Rime" / "ravo_learned.txt";

    std::vector<double> keys, commits, loopTurns, lunaKeys;
    std::vector<Slow> slow, slowest;  // over 50 ms; the five slowest whatever their time
    std::vector<Slow> overFrame;      // keys over a frame
    std::size_t reloads = 0, loopItems = 0;
    for (auto _ : state) {
        RimeSessionId librime = program.librimeSession();
        const auto learnedTable = RimeUserDictionary::file(program.hub->locations().rimeUser);
        std::error_code unread;
        auto lastWritten = std::filesystem::last_write_time(learnedTable, unread);
        for (std::size_t c = 0; c < count; ++c) {
            // Every tenth composition runs on through the next clauses, up to the engine's longest input.
            std::string letters = clauses[c % clauses.size()];
            if (c % 10 == 9)
                for (std::size_t next = c + 1;
                     letters.size() + clauses[next % clauses.size()].size() <= longComposition; ++next)
                    letters += clauses[next % clauses.size()];
            const bool counted = c >= warmUpClauses;
            // What happened just before a key, for the report of a slow one.
            auto context = [&](std::size_t i, const char* kind, double loopMillis, bool reloaded) {
                char line[512];
                std::snprintf(line, sizeof line,
                              "clause %zu key %zu (%s) typed \"%s\" at %.1f s; loop before it %.1f ms%s; "
                              "learned table %ju bytes",
                              c, i, kind, letters.substr(0, i + 1).c_str(),
                              std::chrono::duration<double>(Clock::now() - soakStart).count(), loopMillis,
                              reloaded ? "; user dictionary reloaded before it" : "",
                              static_cast<std::uintmax_t>(fs::exists(learnedFile) ? fs::file_size(learnedFile) : 0));
                return std::string(line);
            };
            auto note = [&](double ms, std::string what) {
                if (ms > slowMillis) slow.push_back({ms, what});
                slowest.push_back({ms, std::move(what)});
                std::sort(slowest.begin(), slowest.end(), [](const Slow& a, const Slow& b) { return a.millis > b.millis; });
                if (slowest.size() > 5) slowest.pop_back();
            };
            // The main loop's work between keys: timers, learned-word writes, reloads.
            auto turn = [&](std::size_t i) {
                const bool pending = program.hub->chineseWordsNeedReload();
                const auto start = Clock::now();
                loopItems += program.loop.runUntilIdle();
                const double ms = millisSince(start);
                const RimeSessionId now = program.librimeSession();
                std::error_code ignored;
                const auto written = std::filesystem::last_write_time(learnedTable, ignored);
                const bool rewritten = written != lastWritten;
                lastWritten = written;
                // Reopened, or the learned words taken in place (in this turn or once a composition ended).
                const bool waiting = program.hub->chineseWordsNeedReload();
                const bool reloaded = now != librime || (pending && !waiting) || (rewritten && !waiting);
                if (reloaded) ++reloads;
                librime = now;
                if (counted) {
                    loopTurns.push_back(ms * 1000);
                    note(ms, context(i, "main loop", ms, reloaded));
                }
                return std::pair{ms, reloaded};
            };
            for (std::size_t i = 0; i <= letters.size(); ++i) {
                const auto [loopMillis, reloaded] = turn(i);
                const bool commit = i == letters.size();
                auto throughSession = [&] {
                    program.timedStore->takeReport();
                    const long faults = majorFaults();
                    const auto start = Clock::now();
                    benchmark::DoNotOptimize(program.session->handle(key(commit ? "space" : std::string(1, letters[i]))));
                    const double ms = millisSince(start);
                    const std::string store = program.timedStore->takeReport();
                    if (!counted) return;
                    (commit ? commits : keys).push_back(ms * 1000);
                    const long read = majorFaults() - faults;
                    const std::string what = context(i, commit ? "commit" : "letter", loopMillis, reloaded) + store +
                                             (read ? "; " + std::to_string(read) + " page faults read from disk" : "");
                    if (ms > frameMillis) overFrame.push_back({ms, what});
                    note(ms, what);
                };
                auto throughLuna = [&] {
                    if (commit) return;
                    const auto start = Clock::now();
                    benchmark::DoNotOptimize(luna.key(letters[i], 30));
                    if (counted) lunaKeys.push_back(millisSince(start) * 1000);
                };
                if (c % 2 == 0) {
                    throughSession();
                    throughLuna();
                } else {
                    throughLuna();
                    throughSession();
                }
            }
            luna.clear();
            program.client->text.clear();
            program.client->caret = 0;
            program.client->inserted.clear();
            // A typist's pause: the learned words wait for one before they are written and reloaded.
            if ((c + 1) % pauseEvery == 0) {
                const auto until = Clock::now() + pause;
                while (Clock::now() < until) {
                    turn(0);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        }
    }
    for (const auto& s : overFrame) std::printf("over a frame: %.1f ms: %s\n", s.millis, s.what.c_str());
    for (const auto& s : slow) std::printf("over 50 ms: %.1f ms: %s\n", s.millis, s.what.c_str());
    for (const auto& s : slowest) std::printf("slowest: %.1f ms: %s\n", s.millis, s.what.c_str());
    std::vector<double> all = keys;
    all.insert(all.end(), commits.begin(), commits.end());
    state.counters["clauses"] = static_cast<double>(count);
    state.counters["p50_us"] = percentile(all, 50);
    state.counters["p99_us"] = percentile(all, 99);
    state.counters["max_us"] = percentile(all, 100);
    state.counters["letter_p99_us"] = percentile(keys, 99);
    state.counters["commit_p99_us"] = percentile(commits, 99);
    state.counters["commit_max_us"] = percentile(commits, 100);
    state.counters["loop_p99_us"] = percentile(loopTurns, 99);
    state.counters["loop_max_us"] = percentile(loopTurns, 100);
    state.counters["luna_p50_us"] = percentile(lunaKeys, 50);
    state.counters["luna_p99_us"] = percentile(lunaKeys, 99);
    state.counters["luna_max_us"] = percentile(lunaKeys, 100);
    state.counters["p99_ratio"] = percentile(keys, 99) / percentile(lunaKeys, 99);
    state.counters["slow"] = static_cast<double>(slow.size());
    state.counters["over_frame"] = static_cast<double>(overFrame.size());
    state.counters["reloads"] = static_cast<double>(reloads);
    state.counters["loop_items"] = static_cast<double>(loopItems);
}
BENCHMARK(BM_ChineseSoak)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
