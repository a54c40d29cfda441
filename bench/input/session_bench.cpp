// The session's own cost per key over a trivial engine, and candidate assembly
// with a long engine list and many learned words. Goal: under 50 µs per key at
// the 99th percentile for the session itself.

#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/computed_candidates.h"
#include "input/candidate_assembler.h"
#include "input/input_session.h"
#include "tools/ravo_replay/memory_learned_store.h"
#include "tools/ravo_replay/recording_client.h"
#include "tools/ravo_replay/replay.h"
#include "tools/ravo_replay/scripted_engine.h"
#include "tools/ravo_replay/scripted_engine_source.h"

namespace {

using namespace ravo;
using Clock = std::chrono::steady_clock;

void reportPercentile(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

struct Rig {
    platform::ManualClock clock;
    platform::MainLoop loop{clock};
    std::shared_ptr<replay::ScriptedEngineSource> source = std::make_shared<replay::ScriptedEngineSource>();
    std::shared_ptr<replay::MemoryLearnedStore> store = std::make_shared<replay::MemoryLearnedStore>();
    std::shared_ptr<replay::RecordingClient> client = std::make_shared<replay::RecordingClient>();
    std::unique_ptr<InputSession> session;

    Rig() {
        auto engine = std::make_shared<replay::ScriptedEngine>(
            EngineTraits{EngineTraits::Composition::live, true, true, false});
        for (int i = 0; i < 30; ++i) engine->words.push_back({"ni", "你" + std::to_string(i)});
        engine->words.push_back({"nihao", "你好"});
        source->engines[InputMode::chinese] = engine;
        client->bundle = "com.example.editor";
        Preferences p;
        session = std::make_unique<InputSession>(p, source, store, nullptr, std::nullopt,
                                                 ComputedCandidates("gregorian", "UTC"), loop);
        session->attach(client);
    }
    bool press(const std::string& line) {
        bool consumed = false;
        for (const auto& key : *replay::parseKeys(line)) consumed = session->handle(key);
        return consumed;
    }
};

// One iteration: type "ni", page down and up, select the second candidate.
void BM_SessionTypingPagingSelecting(benchmark::State& state) {
    Rig rig;
    const std::vector<KeyInput> keys = [] {
        std::vector<KeyInput> out;
        for (const char* line : {"n", "i", "pageDown", "pageUp", "2"}) out.push_back(replay::parseKeys(line)->front());
        return out;
    }();
    std::vector<double> micros;
    for (auto _ : state) {
        for (const auto& key : keys) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(rig.session->handle(key));
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
        // Keep the recording client's document short: its cost is not the session's.
        rig.client->text.clear();
        rig.client->caret = 0;
        rig.client->inserted.clear();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
    reportPercentile(state, micros);
}
BENCHMARK(BM_SessionTypingPagingSelecting);

void BM_AssembleCandidates(benchmark::State& state) {
    auto store = std::make_shared<replay::MemoryLearnedStore>();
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
    reportPercentile(state, micros);
}
BENCHMARK(BM_AssembleCandidates);

}  // namespace

BENCHMARK_MAIN();
