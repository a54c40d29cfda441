// The real process's memory: "ravo --ibus" started by a private ibus-daemon on
// an empty data folder (a first-ever start: Chinese deployed, the Japanese
// dictionary loaded), then 500 Chinese and 500 Japanese clauses of the
// development sets typed through an IBus input context and committed. Reads
// VmRSS and RssAnon of /proc/PID/status as they are, untrimmed, after the
// start and after the typing (goals: at most 100 MB resident, 50 MB
// anonymous), and times the starts after it: the engine process started again
// on the same data folder, to the first candidate through IBus, once after the
// typing and once more, warm (goal: 150 ms).
// RAVO_MEMORY_CLAUSES sets another count per language, RAVO_PROGRAM another program.
// BM_WarmStart times warm starts alone, ten on one data folder.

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
#include "bench/support/ravo_component.h"
#include "bench/support/romaji_keys.h"
#include "platform/ibus/testing/private_ibus.h"
#include "platform/testing/temporary_folder.h"

namespace {

using platform::ibus::testing::await;
using platform::ibus::testing::PrivateIBus;
using platform::ibus::testing::TestContext;
using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The engine process of this run: "--ibus" with this run's data folder.
pid_t enginePid(const std::string& home) {
    pid_t found = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    while (dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        if (readFile(dir + "/cmdline").find(std::string("--ibus")) == std::string::npos) continue;
        if (readFile(dir + "/environ").find("RAVO_HOME=" + home + '\0') == std::string::npos) continue;
        found = pid;
    }
    ::closedir(proc);
    return found;
}

// A field of /proc/PID/status in megabytes.
double statusMegabytes(pid_t pid, const std::string& field) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

std::vector<std::string> japaneseClauseKeys(const std::string& file, std::size_t count) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("no development set at " + file + " (build ja_corpus_data)");
    std::vector<std::string> clauses;
    for (std::string line; std::getline(in, line) && clauses.size() < count;) {
        if (line.empty() || line[0] == '#') continue;
        if (auto keys = ravo::bench::romajiKeys(line.substr(0, line.find('\t'))); keys && !keys->empty())
            clauses.push_back(*keys);
    }
    return clauses;
}

struct Rig {
    platform::testing::TemporaryFolder folder{"ravo-process-memory"};
    std::string home = (folder / "ravo-home").string();
    std::unique_ptr<PrivateIBus> ibus;
    std::unique_ptr<TestContext> client;

    Rig() {
        const char* resources = std::getenv("RAVO_RESOURCES");
        // The component goes to the private daemon's folder, never the system's.
        std::vector<std::string> environment{"RAVO_HOME=" + home,
                                             std::string("RAVO_RESOURCES=") + (resources ? resources : RAVO_RESOURCE_DIR),
                                             "LANG=en_US.UTF-8",
                                             "IBUS_COMPONENT_PATH=" + (folder / "component").string()};
        // RAVO_PROGRAM names another build of the program to measure.
        const char* program = std::getenv("RAVO_PROGRAM");
        ravo::bench::registerComponent(program ? program : RAVO_PROGRAM, environment);
        ibus = std::make_unique<PrivateIBus>(folder.path(), environment);
    }

    // A new input context on the engine; the time to the first candidate of "ni".
    double startToFirstCandidate() {
        const auto start = Clock::now();
        client = std::make_unique<TestContext>(ibus->bus());
        if (!client->start()) throw std::runtime_error("the engine did not start");
        mode("Chinese");
        client->type("ni");
        if (!await([&] { return client->candidatesVisible; }, std::chrono::seconds(180)))
            throw std::runtime_error("Chinese never became ready");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        client->tap(IBUS_KEY_Escape);
        await([&] { return client->preedit.empty(); });
        return ms;
    }
    void mode(const char* label) {
        await([&] { return client->property(label).has_value(); });
        client->activate(client->property(label)->key);
        await([&] { return client->property(label) && client->property(label)->checked; });
    }
    // Types a clause and takes what the engine offers with `commitKey` until
    // nothing is composed (a long clause may take more than one).
    void typeClause(const std::string& keys, unsigned convertKey, unsigned commitKey) {
        client->type(keys);
        if (convertKey) client->tap(convertKey);
        await([&] { return client->candidatesVisible || !client->preedit.empty(); }, std::chrono::seconds(2));
        for (int i = 0; i < 20 && !client->preedit.empty(); ++i) {
            client->tap(commitKey);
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
    void typeClauses(const std::vector<std::string>& clauses, unsigned convertKey, unsigned commitKey) {
        for (std::size_t i = 0; i < clauses.size(); ++i) {
            typeClause(clauses[i], convertKey, commitKey);
            if ((i + 1) % 100 == 0) std::fprintf(stderr, "%zu clauses typed\n", i + 1);
        }
    }
    void stopEngine(pid_t pid) {
        client.reset();
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

void BM_ProcessMemoryAfterTyping(benchmark::State& state) {
    const char* count = std::getenv("RAVO_MEMORY_CLAUSES");
    const std::size_t clauses = count ? static_cast<std::size_t>(std::atoi(count)) : 500;
    auto chinese = ravo::bench::chineseClauseKeys(RAVO_CHINESE_DEV_SET);
    if (chinese.size() > clauses) chinese.resize(clauses);
    const auto japanese = japaneseClauseKeys(RAVO_JA_DEVSET, clauses);
    for (auto _ : state) {
        Rig rig;
        state.counters["first_start_ms"] = rig.startToFirstCandidate();
        const pid_t pid = enginePid(rig.home);
        if (pid == 0) {
            state.SkipWithError("no engine process found");
            return;
        }
        // Let the background loads (the Japanese dictionary in memory) finish first.
        rig.mode("Japanese");
        rig.typeClause("a", IBUS_KEY_space, IBUS_KEY_Return);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        state.counters["started_rss_mb"] = statusMegabytes(pid, "VmRSS");
        state.counters["started_anon_mb"] = statusMegabytes(pid, "RssAnon");
        rig.mode("Chinese");
        rig.typeClauses(chinese, 0, IBUS_KEY_space);
        rig.mode("Japanese");
        rig.typeClauses(japanese, IBUS_KEY_space, IBUS_KEY_Return);
        state.counters["typed_rss_mb"] = statusMegabytes(pid, "VmRSS");
        state.counters["typed_anon_mb"] = statusMegabytes(pid, "RssAnon");
        state.counters["typed_hwm_mb"] = statusMegabytes(pid, "VmHWM");
        state.counters["clauses"] = static_cast<double>(chinese.size() + japanese.size());
        // The next start on the same data folder redeploys what the typing
        // changed (the learned Chinese words); the one after it is warm.
        rig.stopEngine(pid);
        state.counters["restart_after_typing_ms"] = rig.startToFirstCandidate();
        rig.stopEngine(enginePid(rig.home));
        state.counters["warm_start_ms"] = rig.startToFirstCandidate();
    }
}
BENCHMARK(BM_ProcessMemoryAfterTyping)->Iterations(1)->Unit(benchmark::kSecond);

// The warm start alone, in a minute: a first start deploys, the start after
// it is the first warm one, then each iteration starts the engine again on
// the same data folder. The launch record is cleared before each start, as
// after a minute's pause, or the crash-loop guard would rebuild the Chinese
// data. --benchmark_filter=WarmStart runs only this.
void BM_WarmStart(benchmark::State& state) {
    Rig rig;
    auto restart = [&rig] {
        rig.stopEngine(enginePid(rig.home));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.home))
            if (entry.path().filename() == "launches.json") std::filesystem::remove(entry.path());
        return rig.startToFirstCandidate();
    };
    state.counters["first_start_ms"] = rig.startToFirstCandidate();
    restart();
    std::vector<double> times;
    for (auto _ : state) {
        times.push_back(restart());
        state.SetIterationTime(times.back() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_WarmStart)->UseManualTime()->Iterations(10)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
