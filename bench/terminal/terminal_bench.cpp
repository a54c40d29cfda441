// ravo-term's key decoder over what a terminal may send in bulk: a flood of
// sequences that name no key, a bracketed paste, and typed keys with their
// sequences. Every byte is looked at once, so each runs at a steady rate
// whatever the size; goal: well over 10 MB/s, so seven megabytes of junk
// take under a second (it was five minutes when junk was typed).

#include <benchmark/benchmark.h>

#include "app/terminal_keys.h"
#include "app/tests/terminal_samples.h"

namespace {

void decode(benchmark::State& state, const std::string& bytes) {
    std::vector<ravo::TerminalInput> out;
    for (auto _ : state) {
        ravo::TerminalKeyDecoder decoder;
        out.clear();
        for (std::size_t at = 0; at < bytes.size(); at += 65536)
            decoder.feed(std::string_view(bytes).substr(at, 65536), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["inputs"] = static_cast<double>(out.size());
}

void BM_JunkFlood(benchmark::State& state) {
    decode(state, junkSequences(static_cast<std::size_t>(state.range(0)), 3));
}
BENCHMARK(BM_JunkFlood)->Arg(1 << 20)->Arg(7 << 20)->Unit(benchmark::kMillisecond);

void BM_BracketedPaste(benchmark::State& state) {
    std::string text = "\x1b[200~";
    while (text.size() < static_cast<std::size_t>(state.range(0)))
        text += "line of pasted text 你好 ｶﾀｶﾅ 😀\r";
    decode(state, text + "\x1b[201~");
}
BENCHMARK(BM_BracketedPaste)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_TypedKeys(benchmark::State& state) {
    std::string keys;
    while (keys.size() < (1u << 20)) keys += "nihao \x1b[1;2D\x1b[1;2C\x1bOP\x7f\r中\x1b[15;5~";
    decode(state, keys);
}
BENCHMARK(BM_TypedKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
