// One key round trip through IBus: the client's ProcessKeyEvent call to a
// private ibus-daemon, on to the real "ravo --ibus" engine process and its
// answer back, in English mode (the key passes through) and for a pinyin key
// (composed, preedit and candidates sent before the answer). Compare with
// bench_frontend, the same keys through the front end in one process.
// Reads the tree's resources (RAVO_RESOURCES overrides).

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/latency.h"
#include "bench/support/ravo_component.h"
#include "platform/ibus/testing/private_ibus.h"
#include "platform/testing/temporary_folder.h"

namespace {

using platform::ibus::testing::await;
using platform::ibus::testing::PrivateIBus;
using platform::ibus::testing::TestContext;
using Clock = std::chrono::steady_clock;

// One daemon and one engine for the whole run (IBus's client bus is one per process).
struct Rig {
    platform::testing::TemporaryFolder folder{"ravo-ibus-bench"};
    std::unique_ptr<PrivateIBus> ibus;
    std::unique_ptr<TestContext> client;

    Rig() {
        const char* resources = std::getenv("RAVO_RESOURCES");
        std::vector<std::string> environment{"RAVO_HOME=" + (folder / "ravo-home").string(),
                                             std::string("RAVO_RESOURCES=") + (resources ? resources : RAVO_RESOURCE_DIR),
                                             "LANG=en_US.UTF-8",
                                             // IBus's own components too, for the stock engine's figure.
                                             "IBUS_COMPONENT_PATH=" + (folder / "component").string() +
                                                 ":/usr/share/ibus/component"};
        ravo::bench::registerComponent(RAVO_PROGRAM, environment);
        ibus = std::make_unique<PrivateIBus>(folder.path(), environment);
        client = std::make_unique<TestContext>(ibus->bus());
        if (!client->start()) throw std::runtime_error("the engine did not start");
        // Chinese is ready once a composition shows candidates.
        client->type("ni");
        if (!await([&] { return client->candidatesVisible; }, std::chrono::seconds(120)))
            throw std::runtime_error("Chinese never became ready");
        client->tap(IBUS_KEY_Escape);
        await([&] { return client->preedit.empty(); });
    }
    static Rig& shared() {
        static Rig rig;
        return rig;
    }
    bool press(unsigned keyval, std::vector<double>& micros) {
        const auto start = Clock::now();
        const bool handled = ibus_input_context_process_key_event(client->context(), keyval, keyval & 0xff, 0);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ibus_input_context_process_key_event(client->context(), keyval, keyval & 0xff, IBUS_RELEASE_MASK);
        // Let the signals that came with it be handled outside the timing.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return handled;
    }
    void mode(const char* label) {
        await([&] { return client->property(label).has_value(); });
        client->activate(client->property(label)->key);
        await([&] { return client->property(label) && client->property(label)->checked; });
    }
};

void BM_EnglishKeyRoundTripThroughIBus(benchmark::State& state) {
    auto& rig = Rig::shared();
    rig.mode("English");
    std::vector<double> micros;
    for (auto _ : state) benchmark::DoNotOptimize(rig.press(IBUS_KEY_a, micros));
    ravo::bench::reportLatency(state, micros);
}
BENCHMARK(BM_EnglishKeyRoundTripThroughIBus)->Iterations(2000);

void BM_PinyinKeyRoundTripThroughIBus(benchmark::State& state) {
    auto& rig = Rig::shared();
    rig.mode("Chinese");
    static constexpr unsigned syllables[] = {IBUS_KEY_n, IBUS_KEY_i, IBUS_KEY_h, IBUS_KEY_a, IBUS_KEY_o};
    std::vector<double> micros;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.press(syllables[next], micros));
        if (++next == std::size(syllables)) {
            next = 0;
            state.PauseTiming();
            std::vector<double> ignored;
            rig.press(IBUS_KEY_Escape, ignored);
            state.ResumeTiming();
        }
    }
    ravo::bench::reportLatency(state, micros);
}
BENCHMARK(BM_PinyinKeyRoundTripThroughIBus)->Iterations(1000);

// The floor: the same round trip to IBus's own US-keyboard engine, which passes every key.
void BM_KeyRoundTripThroughIBusToItsOwnEngine(benchmark::State& state) {
    auto& rig = Rig::shared();
    TestContext stock(rig.ibus->bus());
    if (!stock.start("xkb:us::eng")) {
        state.SkipWithError("IBus's engine did not start");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(ibus_input_context_process_key_event(stock.context(), IBUS_KEY_a, 38, 0));
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        ibus_input_context_process_key_event(stock.context(), IBUS_KEY_a, 38, IBUS_RELEASE_MASK);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    ravo::bench::reportLatency(state, micros);
}
BENCHMARK(BM_KeyRoundTripThroughIBusToItsOwnEngine)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
