#pragma once
// Latency figures the benchmarks report beside Google Benchmark's means.

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

namespace ravo::bench {

// The p-th percentile of the samples (0 when there are none).
inline double percentile(std::vector<double> values, int p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(p) / 100)];
}

inline double mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// The median, the 99th percentile and the slowest of samples in microseconds.
inline void reportLatency(benchmark::State& state, const std::vector<double>& micros) {
    if (micros.empty()) return;
    state.counters["p50_us"] = percentile(micros, 50);
    state.counters["p99_us"] = percentile(micros, 99);
    state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
}

}  // namespace ravo::bench
