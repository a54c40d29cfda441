// One key through the whole front end: the controller, the coordinator (its
// filters, the text client, secure-input and mouse checks), the session and
// a scripted client, in English mode. Goal: under 50 µs per key at the 99th
// percentile. A Chinese composition of two keys and a commit is measured
// beside it for comparison.

#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/latency.h"
#include "frontend/testing/scripted_host.h"
#include "input/testing/key_lines.h"

namespace {

using namespace ravo;
using Clock = std::chrono::steady_clock;

std::vector<platform::Event> events(const std::vector<const char*>& lines) {
    std::vector<platform::Event> out;
    for (const char* line : lines) out.push_back(testing::keyDownEvent(testing::parseKeys(line)->front(), 0));
    return out;
}

void measure(benchmark::State& state, InputMode mode, const std::vector<const char*>& lines) {
    testing::ScriptedHost host;
    host.activate("com.example.editor");
    host.session->setMode(mode, true);
    host.transcript.clear();
    host.candidates.transcript = nullptr;
    host.indicator.transcript = nullptr;
    auto keys = events(lines);
    double timestamp = 1;
    std::vector<double> micros;
    for (auto _ : state) {
        for (auto& key : keys) {
            key.timestamp = timestamp += 0.01;
            const auto start = Clock::now();
            benchmark::DoNotOptimize(host.controller->handleEvent(&key, host.current));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        if (host.current->length() > 4096) host.current->setText("");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    bench::reportLatency(state, micros);
}

void BM_EnglishKeyThroughTheFrontEnd(benchmark::State& state) { measure(state, InputMode::english, {"a"}); }
BENCHMARK(BM_EnglishKeyThroughTheFrontEnd);

void BM_ChineseKeysThroughTheFrontEnd(benchmark::State& state) {
    measure(state, InputMode::chinese, {"n", "i", "space"});
}
BENCHMARK(BM_ChineseKeysThroughTheFrontEnd);

}  // namespace

BENCHMARK_MAIN();
