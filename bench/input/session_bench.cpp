// The session's own cost per key over a trivial engine, and candidate assembly
// with a long engine list and many learned words. Goal: under 50 µs per key at
// the 99th percentile for the session itself.

#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/latency.h"
#include "core/computed_candidates/computed_candidates.h"
#include "input/candidate_assembler.h"
#include "input/testing/scripted_engine.h"
#include "input/testing/session_rig.h"

namespace {

using namespace ravo;
using Clock = std::chrono::steady_clock;

// A live engine offering thirty words for "ni" and one for "nihao".
struct Rig : testing::SessionRig {
    Rig() {
        auto engine = std::make_shared<testing::ScriptedEngine>(
            EngineTraits{EngineTraits::Composition::live, true, true, false});
        for (int i = 0; i < 30; ++i) engine->words.push_back({"ni", "你" + std::to_string(i)});
        engine->words.push_back({"nihao", "你好"});
        source->engines[InputMode::chinese] = engine;
        start();
    }
};

// One iteration: type "ni", page down and up, select the second candidate.
void BM_SessionTypingPagingSelecting(benchmark::State& state) {
    Rig rig;
    const std::vector<KeyInput> keys = [] {
        std::vector<KeyInput> out;
        for (const char* line : {"n", "i", "pageDown", "pageUp", "2"}) out.push_back(testing::parseKeys(line)->front());
        return out;
    }();
    std::vector<double> micros;
    for (auto _ : state) {
        for (const auto& key : keys) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(rig.session->handle(key));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        rig.clearDocument();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    bench::reportLatency(state, micros);
}
BENCHMARK(BM_SessionTypingPagingSelecting);

void BM_AssembleCandidates(benchmark::State& state) {
    auto store = std::make_shared<testing::MemoryLearnedStore>();
    for (int i = 0; i < 1000; ++i)
        store->add(InputMode::chinese, i % 50 == 0 ? "nihao" : "w" + std::to_string(i), "词" + std::to_string(i),
                   LearnedWord::Kind::learned, i % 3);
    CandidateAssembler assembler(ComputedCandidates("gregorian", "UTC"), std::nullopt, store);
    CandidateAssembler::Input input;
    input.mode = InputMode::chinese;
    input.includesRavoCandidates = true;
    std::vector<Candidate> engine;
    for (int i = 0; i < 200; ++i) engine.emplace_back("候选" + std::to_string(i), Candidate::Source::engine(i));
    input.state = CompositionState({{"nihao", CompositionSegment::Role::input}}, 5, engine, std::nullopt,
                                   CompositionState::Phase::composing, "nihao", "");
    input.context = "上文里有候选7的字样";
    input.pageSize = 7;
    input.chineseText = [](const std::string& t) { return std::optional<std::string>(t); };
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(assembler.assemble(input));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    bench::reportLatency(state, micros);
}
BENCHMARK(BM_AssembleCandidates);

}  // namespace

BENCHMARK_MAIN();
