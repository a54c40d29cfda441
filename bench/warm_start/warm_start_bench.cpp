// The warm start of "ravo --ibus" to the first candidate of "ni" through a
// private ibus-daemon, on a data folder with nothing learned and with the
// Chinese clauses of the development set typed and committed (cycling through
// it, 2,000 by default): a first start deploys, the clauses are typed, a start
// takes the learned words into the Chinese tables, then each iteration starts
// the engine again (goal: 100 ms after 2,000 learned clauses). The launch record
// is cleared before each start, as after a minute's pause, or the crash-loop
// guard would rebuild the Chinese data.
// RAVO_PROGRAM measures another build of the program, RAVO_RESOURCES another
// data folder, RAVO_CHINESE_DEV_SET another set of clauses. RAVO_WARM_START_HOME
// keeps each case's data folder below that folder: a case whose folder is
// already there skips the typing, so builds are compared on the same learning.
// Each case runs its daemon and client in a child process of its own: libibus
// keeps one IBusBus per process, so a second case's client would talk to the
// first case's daemon, long gone.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/chinese_clauses.h"
#include "bench/support/child_process.h"
#include "bench/support/engine_process.h"
#include "bench/support/ravo_component.h"
#include "platform/ibus/testing/private_ibus.h"
#include "platform/testing/temporary_folder.h"

namespace {

using platform::ibus::testing::await;
using platform::ibus::testing::PrivateIBus;
using platform::ibus::testing::TestContext;
using Clock = std::chrono::steady_clock;


using ravo::bench::enginePid;

struct Rig {
    platform::testing::TemporaryFolder folder{"ravo-warm-start"};
    std::string home;
    bool reused = false;
    std::unique_ptr<PrivateIBus> ibus;
    std::unique_ptr<TestContext> client;

    explicit Rig(std::size_t clauses) {
        if (const char* kept = std::getenv("RAVO_WARM_START_HOME"); kept && *kept) {
            const auto path = std::filesystem::path(kept) / ("learned-" + std::to_string(clauses));
            reused = std::filesystem::exists(path);
            std::filesystem::create_directories(path);
            home = std::filesystem::absolute(path).string();
            clearLaunches();
        } else {
            home = (folder / "ravo-home").string();
        }
        const char* resources = std::getenv("RAVO_RESOURCES");
        std::vector<std::string> environment{"RAVO_HOME=" + home,
                                             std::string("RAVO_RESOURCES=") + (resources ? resources : RAVO_RESOURCE_DIR),
                                             "LANG=en_US.UTF-8",
                                             "IBUS_COMPONENT_PATH=" + (folder / "component").string()};
        const char* program = std::getenv("RAVO_PROGRAM");
        ravo::bench::registerComponent(program ? program : RAVO_PROGRAM, environment);
        ibus = std::make_unique<PrivateIBus>(folder.path(), environment);
    }

    double startToFirstCandidate() {
        const auto start = Clock::now();
        client = std::make_unique<TestContext>(ibus->bus());
        if (!client->start()) throw std::runtime_error("the engine did not start");
        chinese();
        client->type("ni");
        if (!await([&] { return client->candidatesVisible; }, std::chrono::seconds(180)))
            throw std::runtime_error("Chinese never became ready");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        client->tap(IBUS_KEY_Escape);
        await([&] { return client->preedit.empty(); });
        return ms;
    }
    void chinese() {
        if (!await([&] { return client->property("Chinese").has_value(); }, std::chrono::seconds(30)))
            throw std::runtime_error("no Chinese item in the input menu");
        client->activate(client->property("Chinese")->key);
        await([&] { return client->property("Chinese") && client->property("Chinese")->checked; });
    }
    void typeClause(const std::string& keys) {
        client->type(keys);
        await([&] { return client->candidatesVisible || !client->preedit.empty(); }, std::chrono::seconds(2));
        for (int i = 0; i < 20 && !client->preedit.empty(); ++i) {
            client->tap(IBUS_KEY_space);
            await([&] { return client->preedit.empty(); }, std::chrono::milliseconds(500));
        }
        if (!client->preedit.empty()) {
            client->tap(IBUS_KEY_Escape);
            client->tap(IBUS_KEY_Escape);
            await([&] { return client->preedit.empty(); }, std::chrono::milliseconds(500));
        }
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    void stopEngine() {
        const pid_t pid = enginePid(home);
        client.reset();
        if (pid == 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 1000 && ::kill(pid, 0) == 0; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void clearLaunches() {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
            if (entry.path().filename() == "launches.json") std::filesystem::remove(entry.path());
    }
    double restart() {
        stopEngine();
        clearLaunches();
        return startToFirstCandidate();
    }
};

void measure(std::size_t clauses, std::size_t starts, FILE* out) {
    const char* set = std::getenv("RAVO_CHINESE_DEV_SET");
    const auto keys = ravo::bench::chineseClauseKeys(set ? set : RAVO_CHINESE_DEV_SET);
    Rig rig(clauses);
    std::fprintf(out, "first %f\n", rig.startToFirstCandidate());
    std::fflush(out);
    for (std::size_t i = 0; !rig.reused && i < clauses; ++i) {
        rig.typeClause(keys[i % keys.size()]);
        if ((i + 1) % 500 == 0) std::fprintf(stderr, "%zu clauses typed\n", i + 1);
    }
    // The learned words go into the Chinese tables at this start; the next ones are warm.
    rig.restart();
    rig.restart();
    for (std::size_t i = 0; i < starts; ++i) {
        std::fprintf(out, "time %f\n", rig.restart());
        std::fflush(out);
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.home))
        if (entry.path().filename() == "learned.sqlite")
            std::fprintf(out, "store_kb %f\n", static_cast<double>(std::filesystem::file_size(entry.path(), error)) / 1024);
    rig.stopEngine();
}

void BM_WarmStart(benchmark::State& state) {
    const auto clauses = static_cast<std::size_t>(state.range(0));
    const auto report = ravo::bench::measureInChild(
        [&](FILE* out) { measure(clauses, static_cast<std::size_t>(state.max_iterations), out); });
    const auto times = report.numbers("time");
    std::string error = report.error;
    if (error.empty() && times.size() != static_cast<std::size_t>(state.max_iterations)) error = "too few starts measured";
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(times[i++] / 1000.0);
    std::vector<double> sorted = times;
    std::fprintf(stderr, "BM_WarmStart/%zu starts (ms):", clauses);
    for (double t : times) std::fprintf(stderr, " %.1f", t);
    std::fprintf(stderr, "\n");
    std::sort(sorted.begin(), sorted.end());
    if (const auto first = report.numbers("first"); !first.empty()) state.counters["first_start_ms"] = first.front();
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["min_ms"] = sorted.front();
    state.counters["max_ms"] = sorted.back();
    if (const auto store = report.numbers("store_kb"); !store.empty()) state.counters["store_kb"] = store.front();
}
BENCHMARK(BM_WarmStart)->Arg(0)->Arg(2000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
