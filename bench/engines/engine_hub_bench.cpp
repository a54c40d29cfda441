// The engine hub over the generated Rime shared data, lexicon, language
// models and the shipped Japanese dictionary:
// - warm start: a new hub over a Rime folder already deployed for the same
//   schema, until both engines are ready to type (goal: under 100 ms), with
//   the language models (/1) and without them (/0, librime's own part);
// - cold deployment: the same over an empty Rime user folder, reported beside it;
// - a first-ever start (Chinese deployed into an empty folder, the Japanese
//   dictionary in memory, a key in each engine): the process's resident and
//   anonymous memory as they are, untrimmed, in a process of its own
//   (RAVO_BENCH_IN_PROCESS=1 runs it in this one, for heaptrack);
// - resident memory with both engines' data loaded (the Japanese dictionary
//   in memory, both language models, librime's session, after a key in each):
//   goal under 60 MB, reported as "rss_mb" (the whole process) and "hub_mb"
//   (what the hub added), measured first, in a process that has loaded nothing.

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "engines/engine_hub.h"
#include "platform/main_loop.h"
#include "platform/testing/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace ravo;
using Clock = std::chrono::steady_clock;

const fs::path resources = RAVO_RESOURCE_DIR;

// What the process holds now, freed memory handed back first.
double residentMegabytes() {
    ::malloc_trim(0);
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

EngineHub::Locations locations(const fs::path& user, bool languageModels = true) {
    EngineHub::Locations l;
    l.rimeShared = resources / "Rime";
    l.rimeUser = user / "Rime";
    l.duskell = user / "Duskell";
    l.models = user / "Models";
    l.lexicon = resources / "Lexicon";
    if (languageModels) l.languageModels = resources / "LM";
    return l;
}

void runUntil(platform::MainLoop& loop, const std::function<void(std::function<void()>)>& start) {
    bool done = false;
    start([&] {
        done = true;
        loop.quit();
    });
    if (!done) loop.run();
}

// Seconds until a new hub has both engines ready to type.
double startHub(const fs::path& user, platform::MainLoop& loop, std::shared_ptr<EngineHub>& hub,
                bool languageModels = true) {
    const auto start = Clock::now();
    hub = EngineHub::make(locations(user, languageModels), {}, nullptr, "bench", std::chrono::seconds(2), loop);
    hub->prepare(InputMode::chinese);
    if (!hub->engine(InputMode::japanese)) throw std::runtime_error("no Japanese engine");
    runUntil(loop, [&](auto done) { hub->waitUntilReady(done); });
    if (!hub->engine(InputMode::chinese)) throw std::runtime_error("no Chinese engine");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void finish(platform::MainLoop& loop, std::shared_ptr<EngineHub>& hub) {
    runUntil(loop, [&](auto done) { hub->waitForJapaneseDictionary(done); });
    hub.reset();
    loop.waitForWorkers();
    loop.runUntilIdle();
}

// First, in a process that has loaded nothing yet, over a folder deployed for the same schema.
void BM_ResidentMemory(benchmark::State& state) {
    for (auto _ : state) {
        platform::testing::TemporaryFolder user("ravo-hub-bench-memory");
        // The folder is deployed by a child process, as an earlier launch would have.
        if (const pid_t child = ::fork(); child == 0) {
            platform::MainLoop loop;
            std::shared_ptr<EngineHub> hub;
            startHub(user.path(), loop, hub);
            ::_exit(0);
        } else {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        const double before = residentMegabytes();
        platform::MainLoop loop;
        std::shared_ptr<EngineHub> hub = EngineHub::make(locations(user.path()), {}, nullptr, "bench",
                                                         std::chrono::seconds(2), loop);
        runUntil(loop, [&](auto done) { hub->waitUntilReady(done); });
        if (!hub->engine(InputMode::chinese)) throw std::runtime_error("no Chinese engine");
        const double chinese = residentMegabytes();
        if (!hub->engine(InputMode::japanese)) throw std::runtime_error("no Japanese engine");
        const double japanese = residentMegabytes();
        runUntil(loop, [&](auto done) { hub->waitForJapaneseDictionary(done); });
        const double dictionary = residentMegabytes();
        // Both engines have typed: their sessions, requests and scores are paid for.
        for (auto mode : {InputMode::chinese, InputMode::japanese}) {
            auto engine = hub->engine(mode);
            engine->insert(mode == InputMode::chinese ? "zhongguoren" : "nihongo");
            engine->clear();
        }
        const double after = residentMegabytes();
        state.counters["rss_mb"] = after;
        state.counters["hub_mb"] = after - before;
        // Where it goes: librime with the Chinese model, the Japanese engine, its dictionary in memory.
        state.counters["chinese_mb"] = chinese - before;
        state.counters["japanese_mb"] = japanese - chinese;
        state.counters["dictionary_mb"] = dictionary - japanese;
        finish(loop, hub);
    }
}
BENCHMARK(BM_ResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

double statusMegabytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return 0;
}

// VmRSS and RssAnon after a first-ever start, then both after a trim.
std::array<double, 4> firstStart() {
    platform::testing::TemporaryFolder user("ravo-hub-bench-first");
    platform::MainLoop loop;
    std::shared_ptr<EngineHub> hub;
    startHub(user.path(), loop, hub);
    runUntil(loop, [&](auto done) { hub->waitForJapaneseDictionary(done); });
    for (auto mode : {InputMode::chinese, InputMode::japanese}) {
        auto engine = hub->engine(mode);
        engine->insert(mode == InputMode::chinese ? "zhongguoren" : "nihongo");
        engine->clear();
    }
    // The work the hub left to its workers (as an idle process would have done).
    loop.waitForWorkers();
    loop.runUntilIdle();
    std::array<double, 4> figures{statusMegabytes("VmRSS"), statusMegabytes("RssAnon"), 0, 0};
    ::malloc_trim(0);
    figures[2] = statusMegabytes("VmRSS");
    figures[3] = statusMegabytes("RssAnon");
    finish(loop, hub);
    return figures;
}

void BM_FirstStartMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::array<double, 4> figures{};
        if (std::getenv("RAVO_BENCH_IN_PROCESS")) {
            figures = firstStart();
        } else {
            int pipe[2];
            if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
            if (const pid_t child = ::fork(); child == 0) {
                const auto measured = firstStart();
                if (::write(pipe[1], measured.data(), sizeof measured) != static_cast<ssize_t>(sizeof measured))
                    ::_exit(1);
                ::_exit(0);
            } else {
                if (::read(pipe[0], figures.data(), sizeof figures) != static_cast<ssize_t>(sizeof figures))
                    state.SkipWithError("the measuring process failed");
                int status = 0;
                ::waitpid(child, &status, 0);
                ::close(pipe[0]);
                ::close(pipe[1]);
            }
        }
        state.counters["rss_mb"] = figures[0];
        state.counters["anon_mb"] = figures[1];
        state.counters["trimmed_rss_mb"] = figures[2];
        state.counters["trimmed_anon_mb"] = figures[3];
    }
}
BENCHMARK(BM_FirstStartMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One deployed Rime user folder for the warm starts.
const fs::path& deployedFolder() {
    static platform::testing::TemporaryFolder* folder = [] {
        auto* f = new platform::testing::TemporaryFolder("ravo-hub-bench");
        platform::MainLoop loop;
        std::shared_ptr<EngineHub> hub;
        startHub(f->path(), loop, hub);
        finish(loop, hub);
        return f;
    }();
    return folder->path();
}

// Argument 1: with the language models; 0: without them, which is what librime's own start costs.
void BM_WarmStart(benchmark::State& state) {
    const fs::path& user = deployedFolder();
    for (auto _ : state) {
        platform::MainLoop loop;
        std::shared_ptr<EngineHub> hub;
        state.SetIterationTime(startHub(user, loop, hub, state.range(0) != 0));
        finish(loop, hub);
    }
}
BENCHMARK(BM_WarmStart)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ColdDeployment(benchmark::State& state) {
    for (auto _ : state) {
        platform::testing::TemporaryFolder user("ravo-hub-bench-cold");
        platform::MainLoop loop;
        std::shared_ptr<EngineHub> hub;
        state.SetIterationTime(startHub(user.path(), loop, hub));
        finish(loop, hub);
    }
}
BENCHMARK(BM_ColdDeployment)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);


}  // namespace

BENCHMARK_MAIN();
