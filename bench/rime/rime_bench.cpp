// librime over the generated shared data: cold and warm deployment, and
// librime's own time per key through a RimeSession (the baseline the Chinese
// engine's per-key time is compared with).
//
// Goals: a warm deployment (nothing changed) under 100 ms, a cold one under 5 s.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/support/rime_deploy.h"
#include "platform/main_loop.h"
#include "rime/rime_runtime.h"
#include "rime/rime_session.h"

namespace fs = std::filesystem;
using namespace ravo;

namespace {

// RAVO_RESOURCES measures another data folder.
const fs::path& shared() {
    static const fs::path folder = [] {
        const char* resources = std::getenv("RAVO_RESOURCES");
        return fs::path(resources && *resources ? resources : RAVO_RESOURCE_DIR) / "Rime";
    }();
    return folder;
}

struct Folder {
    fs::path path;
    Folder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("ravo-rime-bench-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

using bench::deploy;

// A fresh user folder every time: librime compiles the whole dictionary.
void BM_ColdPrepare(benchmark::State& state) {
    platform::MainLoop loop;
    for (auto _ : state) {
        state.PauseTiming();
        Folder user;
        RimeRuntime runtime(RimeRuntime::Directories{shared(), user.path}, loop);
        state.ResumeTiming();
        deploy(runtime, loop);
    }
}
BENCHMARK(BM_ColdPrepare)->Unit(benchmark::kMillisecond)->Iterations(3);

// A built user folder deployed again with nothing changed, as after a restart.
void BM_WarmPrepare(benchmark::State& state) {
    platform::MainLoop loop;
    Folder user;
    RimeRuntime runtime(RimeRuntime::Directories{shared(), user.path}, loop);
    deploy(runtime, loop);
    for (auto _ : state) {
        runtime.setNeedsDeployment();
        deploy(runtime, loop);
    }
}
BENCHMARK(BM_WarmPrepare)->Unit(benchmark::kMillisecond)->Iterations(10);

// A new session on a deployed folder, as the Chinese engine opens one at a
// start: librime's session, the script's switches and the warm-up that loads
// what its first key would (the filters' OpenCC tables, the user dictionary).
void BM_SessionOpen(benchmark::State& state) {
    platform::MainLoop loop;
    Folder user;
    RimeRuntime runtime(RimeRuntime::Directories{shared(), user.path}, loop);
    deploy(runtime, loop);
    for (auto _ : state) {
        RimeSession session(runtime, ChineseScript::simplified);
        if (!session.open()) throw std::runtime_error("no session");
    }
}
BENCHMARK(BM_SessionOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

// One key of a 30-letter sentence: librime processes it and the first page of
// candidates is read back.
void BM_LibrimeKey(benchmark::State& state) {
    platform::MainLoop loop;
    Folder user;
    RimeRuntime runtime(RimeRuntime::Directories{shared(), user.path}, loop);
    deploy(runtime, loop);
    RimeSession session(runtime, ChineseScript::simplified);
    if (!session.open()) throw std::runtime_error("no session");
    const std::string sentence = "zhongguorenminjiefangjunwansui";
    const RimeApi& api = rimeAPI().rime;
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == sentence.size()) {
            state.PauseTiming();
            api.clear_composition(session.id());
            next = 0;
            state.ResumeTiming();
        }
        api.process_key(session.id(), sentence[next++], 0);
        benchmark::DoNotOptimize(session.candidates(10));
    }
}
BENCHMARK(BM_LibrimeKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
