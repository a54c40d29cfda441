// The real process's memory: "ravo --ibus" started by a private ibus-daemon,
// then 500 Chinese and 500 Japanese clauses of the development sets typed
// through an IBus input context and committed, each mode chosen by its item in
// the input menu. Twice: after a first-ever start (an empty data folder: the
// Chinese data deployed, the Japanese dictionary opened) and after a warm start
// on the same folder. After each start and each typing it checks that each
// engine's files are mapped (the Japanese dictionary and ja.lm, the Chinese
// model and librime's tables) and reads /proc/PID/smaps as it is, untrimmed:
// resident and anonymous memory per mapping kind (each data file, the binary,
// heap and anonymous mappings, the rest), printed as a table, with VmRSS and
// RssAnon of /proc/PID/status, the binary and the shared libraries (their
// resident total and how many are mapped) as counters; once more after a 15 s pause in the
// typing (goals after the typing:
// at most 100 MB resident and 50 MB anonymous after a warm start, 120 MB
// resident after a first-ever start). The starts are timed to the first
// candidate through IBus.
// RAVO_MEMORY_CLAUSES sets another count per language, RAVO_PROGRAM another program.
// RAVO_MEMORY_COLD_CACHE=1 evicts the resources', the data folder's and the
// program's pages from the page cache before each start, as after a reboot:
// files the build has just written sit in the cache in large folios, and
// touching one byte of such a folio maps all of it (a cached file maps 64 KB
// or more around each touched page, whatever the advice), so warm figures
// show the folios, cold ones the pages the engine reads (4 KB each for the
// files it maps for random lookups). Each table's title names the cache's state.
// BM_WarmStart times warm starts alone, ten on one data folder.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/chinese_clauses.h"
#include "bench/support/child_process.h"
#include "bench/support/engine_process.h"
#include "bench/support/ravo_component.h"
#include "bench/support/romaji_keys.h"
#include "frontend/input_menu_tags.h"
#include "platform/ibus/menu_properties.h"
#include "platform/ibus/testing/private_ibus.h"
#include "platform/testing/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::ibus::testing::await;
using platform::ibus::testing::PrivateIBus;
using platform::ibus::testing::TestContext;
using Clock = std::chrono::steady_clock;

// A step that did not happen in time, with what the field showed.
struct StepFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string readFile(const std::string& path) { return ravo::bench::readProcFile(path); }

std::string resourceFolder() {
    const char* resources = std::getenv("RAVO_RESOURCES");
    return resources ? resources : RAVO_RESOURCE_DIR;
}

std::string programPath() {
    const char* program = std::getenv("RAVO_PROGRAM");
    return program ? program : RAVO_PROGRAM;
}

using ravo::bench::enginePid;

bool coldCache() {
    const char* cold = std::getenv("RAVO_MEMORY_COLD_CACHE");
    return cold && std::string(cold) == "1";
}

// A field of /proc/PID/status in megabytes.
double statusMegabytes(pid_t pid, const std::string& field) {
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

// One mapping of /proc/PID/smaps: its file (empty or "[heap]" and the like
// when anonymous) and its resident and anonymous kilobytes.
struct Mapping {
    std::string path;
    double rssKB = 0, anonymousKB = 0;
};

std::vector<Mapping> smaps(pid_t pid) {
    std::vector<Mapping> out;
    std::istringstream in(readFile("/proc/" + std::to_string(pid) + "/smaps"));
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        const bool field = colon != std::string::npos && colon > 0 && line.find(' ') > colon;
        if (!field) {
            // "address perms offset device inode [path]"
            std::istringstream header(line);
            std::string address, perms, offset, device, inode, path;
            header >> address >> perms >> offset >> device >> inode;
            std::getline(header, path);
            path.erase(0, path.find_first_not_of(' '));
            out.push_back({path});
            continue;
        }
        if (out.empty()) continue;
        const double kb = std::atof(line.c_str() + colon + 1);
        if (line.starts_with("Rss:")) out.back().rssKB += kb;
        if (line.starts_with("Anonymous:")) out.back().anonymousKB += kb;
    }
    return out;
}

struct Usage {
    double rssMB = 0, anonymousMB = 0;
};

// The mappings by kind: each data file (the resources' files by their path
// in that folder, the data folder's as "data/…"; the Japanese dictionary's
// pieces together), the program, the heap with every anonymous mapping, and
// the rest by file (shared libraries, locale files).
struct MemoryMap {
    std::map<std::string, Usage> kinds;
    Usage total;

    static MemoryMap of(pid_t pid, const std::string& home) {
        const std::string resources = fs::weakly_canonical(resourceFolder()).string() + "/";
        const std::string data = fs::weakly_canonical(home).string() + "/";
        const std::string program = fs::weakly_canonical(programPath()).string();
        MemoryMap map;
        for (const auto& m : smaps(pid)) {
            std::string kind;
            const std::string path = m.path.ends_with(" (deleted)") ? m.path.substr(0, m.path.size() - 10) : m.path;
            if (path.empty() || path.starts_with("[")) {
                kind = path.starts_with("[stack") ? "stacks" : "heap and anonymous";
            } else if (path == program) {
                kind = "the binary";
            } else if (path.starts_with(resources)) {
                kind = path.substr(resources.size());
                // The dictionary's tries and word lists are many small files.
                const auto louds = kind.find("/louds/");
                if (louds != std::string::npos) kind = kind.substr(0, louds) + "/louds/*" + fs::path(kind).extension().string();
            } else if (path.starts_with(data)) {
                kind = "data/" + path.substr(data.size());
            } else {
                kind = "other: " + fs::path(path).filename().string();
            }
            auto& usage = map.kinds[kind];
            usage.rssMB += m.rssKB / 1024.0;
            usage.anonymousMB += m.anonymousKB / 1024.0;
            map.total.rssMB += m.rssKB / 1024.0;
            map.total.anonymousMB += m.anonymousKB / 1024.0;
        }
        return map;
    }
    bool maps(const std::string& piece) const {
        return std::any_of(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first.find(piece) != std::string::npos; });
    }
    Usage sum(const std::string& piece) const {
        Usage u;
        for (const auto& [kind, usage] : kinds)
            if (kind.find(piece) != std::string::npos) {
                u.rssMB += usage.rssMB;
                u.anonymousMB += usage.anonymousMB;
            }
        return u;
    }
    void print(const std::string& title) const {
        std::vector<std::pair<std::string, Usage>> rows(kinds.begin(), kinds.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.rssMB > b.second.rssMB; });
        std::fprintf(stderr, "\n%s (page cache %s at the start): resident %.1f MB, anonymous %.1f MB\n", title.c_str(),
                     coldCache() ? "cold" : "warm", total.rssMB, total.anonymousMB);
        std::fprintf(stderr, "  %9s %9s  %s\n", "rss MB", "anon MB", "mapping");
        for (const auto& [kind, usage] : rows)
            if (usage.rssMB >= 0.05) std::fprintf(stderr, "  %9.1f %9.1f  %s\n", usage.rssMB, usage.anonymousMB, kind.c_str());
    }
};

// Each engine's files, as a mapping kind names them; empty when all are mapped.
std::string unmappedFiles(const MemoryMap& map) {
    std::string missing;
    const std::pair<const char*, const char*> files[] = {
        {"LM/ja.lm", "the Japanese language model"},
        {"/louds/", "the Japanese dictionary"},
        {"LM/zh.lm", "the Chinese language model"},
        {".table.bin", "librime's tables"},
    };
    for (const auto& [piece, what] : files)
        if (!map.maps(piece)) missing += std::string(missing.empty() ? "" : ", ") + what + " (" + piece + ")";
    return missing;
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

// Drops the cached pages of a file (only pages no process maps go).
void evictFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The same for every file under `folder`.
void evictPageCache(const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) evictFile(it->path());
}

struct Rig {
    platform::testing::TemporaryFolder folder{"ravo-process-memory"};
    std::string home = (folder / "ravo-home").string();
    std::unique_ptr<PrivateIBus> ibus;
    std::unique_ptr<TestContext> client;

    Rig() {
        // The component goes to the private daemon's folder, never the system's.
        std::vector<std::string> environment{"RAVO_HOME=" + home, "RAVO_RESOURCES=" + resourceFolder(),
                                             "LANG=en_US.UTF-8",
                                             "IBUS_COMPONENT_PATH=" + (folder / "component").string()};
        ravo::bench::registerComponent(programPath().c_str(), environment);
        ibus = std::make_unique<PrivateIBus>(folder.path(), environment);
    }

    [[noreturn]] void fail(const std::string& step) const {
        throw StepFailed(step + " (" + (client ? client->describe() : "no input context") + ")");
    }

    // A new input context on the engine; the time to the first candidate of "ni".
    double startToFirstCandidate() {
        if (coldCache()) {
            evictPageCache(resourceFolder());
            if (fs::exists(home)) evictPageCache(home);
            evictFile(programPath());
        }
        const auto start = Clock::now();
        client = std::make_unique<TestContext>(ibus->bus());
        if (!client->start()) fail("the engine did not start");
        mode(ravo::input_menu_tags::chinese, "Chinese");
        client->type("ni");
        if (!await([&] { return client->candidatesVisible; }, std::chrono::seconds(180)))
            fail("Chinese never showed a candidate for \"ni\"");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        client->tap(IBUS_KEY_Escape);
        if (!await([&] { return client->preedit.empty(); })) fail("Escape left the composition");
        return ms;
    }
    // The mode menu's item the menu builds for a mode, found by its tag.
    std::optional<TestContext::Property> modeItem(int tag) const {
        const auto key = platform::ibus::menuPropertyKey(tag);
        for (const auto& p : client->properties)
            if (p.key == key && p.parent == platform::ibus::modePropertyKey) return p;
        return std::nullopt;
    }
    void mode(int tag, const char* name) {
        if (!await([&] { return modeItem(tag).has_value(); }))
            fail(std::string("the input menu offers no item for the ") + name + " mode");
        client->activate(modeItem(tag)->key);
        if (!await([&] { const auto item = modeItem(tag); return item && item->checked; }))
            fail(std::string("the ") + name + " mode was not chosen");
    }
    // Types a clause and takes what the engine offers with `commitKey` until
    // nothing is composed (a long clause may take more than one).
    void typeClause(const std::string& keys, unsigned convertKey, unsigned commitKey) {
        const auto commits = client->commits.size();
        client->type(keys);
        if (convertKey) client->tap(convertKey);
        if (!await([&] { return client->candidatesVisible || !client->preedit.empty() || client->commits.size() > commits; },
                   std::chrono::seconds(30)))
            fail("nothing was composed for \"" + keys + "\"");
        for (int i = 0; i < 40 && !client->preedit.empty(); ++i) {
            const std::string before = client->preedit;
            client->tap(commitKey);
            if (!await([&] { return client->preedit.empty() || client->preedit != before; }, std::chrono::seconds(30)))
                fail("the composition of \"" + keys + "\" did not take its commit key");
        }
        if (!client->preedit.empty()) fail("\"" + keys + "\" was still composed after 40 commits");
        if (client->commits.size() == commits) fail("\"" + keys + "\" committed nothing");
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    void typeClauses(const std::vector<std::string>& clauses, unsigned convertKey, unsigned commitKey) {
        for (std::size_t i = 0; i < clauses.size(); ++i) {
            typeClause(clauses[i], convertKey, commitKey);
            if ((i + 1) % 100 == 0) std::fprintf(stderr, "%zu clauses typed\n", i + 1);
        }
    }
    // Until the daemon has reaped the process, so that the next input context
    // starts a new engine, for up to 60 s; past that only an engine still
    // running fails the step: a cold start evicts only pages no process maps.
    void stopEngine(pid_t pid) {
        client.reset();
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 6000 && ::kill(pid, 0) == 0; ++i) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        const auto name = stat.rfind(')');
        if (name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z')
            throw StepFailed("the engine did not end within 60 s of SIGTERM");
    }
    pid_t engine() const {
        const pid_t pid = enginePid(home);
        if (pid == 0) throw StepFailed("no engine process found");
        return pid;
    }
};

// Counters a child measured, sent to the parent by name.
using Counters = std::map<std::string, double>;

void record(Counters& counters, const std::string& prefix, pid_t pid, const MemoryMap& map) {
    counters[prefix + "_rss_mb"] = statusMegabytes(pid, "VmRSS");
    counters[prefix + "_anon_mb"] = statusMegabytes(pid, "RssAnon");
    counters[prefix + "_hwm_mb"] = statusMegabytes(pid, "VmHWM");
    counters[prefix + "_lm_mb"] = map.sum("LM/").rssMB;
    counters[prefix + "_dictionary_mb"] = map.sum("/louds/").rssMB;
    counters[prefix + "_heap_mb"] = map.sum("heap and anonymous").rssMB;
    counters[prefix + "_binary_mb"] = map.sum("the binary").rssMB;
    double libraries = 0, count = 0;
    for (const auto& [kind, usage] : map.kinds)
        if (kind.starts_with("other: ") && kind.find(".so") != std::string::npos) {
            libraries += usage.rssMB;
            ++count;
        }
    counters[prefix + "_libraries_mb"] = libraries;
    counters[prefix + "_libraries"] = count;
}

// One start and its typing: the memory after the start (the background loads
// given time to finish) and after the typing, each checked for the engines' files.
void measureSession(Counters& counters, Rig& rig, const std::string& prefix,
                    const std::vector<std::string>& chinese, const std::vector<std::string>& japanese) {
    counters[prefix + "_start_ms"] = rig.startToFirstCandidate();
    const pid_t pid = rig.engine();
    rig.mode(ravo::input_menu_tags::hiragana, "Japanese");
    rig.typeClause("a", IBUS_KEY_space, IBUS_KEY_Return);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const auto started = MemoryMap::of(pid, rig.home);
    started.print(prefix + " start, before typing");
    counters[prefix + "_started_rss_mb"] = statusMegabytes(pid, "VmRSS");
    counters[prefix + "_started_anon_mb"] = statusMegabytes(pid, "RssAnon");
    rig.mode(ravo::input_menu_tags::chinese, "Chinese");
    rig.typeClauses(chinese, 0, IBUS_KEY_space);
    rig.mode(ravo::input_menu_tags::hiragana, "Japanese");
    rig.typeClauses(japanese, IBUS_KEY_space, IBUS_KEY_Return);
    const auto typed = MemoryMap::of(pid, rig.home);
    typed.print(prefix + " start, after " + std::to_string(chinese.size()) + " Chinese and " +
                std::to_string(japanese.size()) + " Japanese clauses");
    if (const auto missing = unmappedFiles(typed); !missing.empty())
        throw StepFailed("after the typing nothing maps " + missing);
    record(counters, prefix, pid, typed);
    // A pause in the typing, as the program sees one after a sentence.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    const auto paused = MemoryMap::of(pid, rig.home);
    paused.print(prefix + " start, 15 s after the typing");
    counters[prefix + "_paused_rss_mb"] = statusMegabytes(pid, "VmRSS");
    counters[prefix + "_paused_anon_mb"] = statusMegabytes(pid, "RssAnon");
}

void BM_ProcessMemoryAfterTyping(benchmark::State& state) {
    const char* count = std::getenv("RAVO_MEMORY_CLAUSES");
    const std::size_t clauses = count ? static_cast<std::size_t>(std::atoi(count)) : 500;
    auto chinese = ravo::bench::chineseClauseKeys(RAVO_CHINESE_DEV_SET);
    if (chinese.size() > clauses) chinese.resize(clauses);
    const auto japanese = japaneseClauseKeys(RAVO_JA_DEVSET, clauses);
    for (auto _ : state) {
        // In a child, as each case: a process's IBus client stays with its first daemon.
        const auto report = ravo::bench::measureInChild([&](FILE* out) {
            Counters counters;
            Rig rig;
            measureSession(counters, rig, "first", chinese, japanese);
            // The next start on the same data folder redeploys what the typing
            // changed (the learned Chinese words); the one after it is warm.
            rig.stopEngine(rig.engine());
            counters["restart_after_typing_ms"] = rig.startToFirstCandidate();
            rig.stopEngine(rig.engine());
            measureSession(counters, rig, "warm", chinese, japanese);
            counters["clauses"] = static_cast<double>(chinese.size() + japanese.size());
            counters["cold_cache"] = coldCache() ? 1 : 0;
            for (const auto& [name, value] : counters) std::fprintf(out, "%s %f\n", name.c_str(), value);
        });
        if (!report.error.empty()) {
            state.SkipWithError(report.error.c_str());
            return;
        }
        for (const auto& [name, value] : report.lines) state.counters[name] = std::atof(value.c_str());
    }
}

BENCHMARK(BM_ProcessMemoryAfterTyping)->Iterations(1)->Unit(benchmark::kSecond);

// The warm start alone, in a minute: a first start deploys, the start after
// it is the first warm one, then each iteration starts the engine again on
// the same data folder. The launch record is cleared before each start, as
// after a minute's pause, or the crash-loop guard would rebuild the Chinese
// data. --benchmark_filter=WarmStart runs only this.
void BM_WarmStart(benchmark::State& state) {
    const auto starts = static_cast<std::size_t>(state.max_iterations);
    // In a child: the typing case's IBus client is this process's for good.
    const auto report = ravo::bench::measureInChild([starts](FILE* out) {
        Rig rig;
        auto restart = [&rig] {
            rig.stopEngine(rig.engine());
            for (const auto& entry : fs::recursive_directory_iterator(rig.home))
                if (entry.path().filename() == "launches.json") fs::remove(entry.path());
            return rig.startToFirstCandidate();
        };
        std::fprintf(out, "first %f\n", rig.startToFirstCandidate());
        restart();
        for (std::size_t i = 0; i < starts; ++i) std::fprintf(out, "time %f\n", restart());
    });
    auto times = report.numbers("time");
    std::string error = report.error;
    if (error.empty() && times.size() != starts) error = "too few starts measured";
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : state) state.SetIterationTime(times[i++] / 1000.0);
    if (const auto first = report.numbers("first"); !first.empty()) state.counters["first_start_ms"] = first.front();
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_WarmStart)->UseManualTime()->Iterations(10)->Repetitions(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
