// Streaming SHA-256 of a large file (goal: bounded memory, no whole-file read,
// and throughput within 1.5x of sha256sum on the same file in the same run).
// The file is 1 GiB unless RAVO_SHA_BENCH_MIB says otherwise; it is written once
// in the temporary folder and read from the page cache by both contenders.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "downloads/downloader.h"

namespace {
namespace fs = std::filesystem;

std::int64_t fileBytes() {
    const char* mib = std::getenv("RAVO_SHA_BENCH_MIB");
    return (mib != nullptr ? std::atoll(mib) : 1024) << 20;
}

const fs::path& sampleFile() {
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / ("ravo-bench-sha-" + std::to_string(::getpid()) + ".bin");
        std::ofstream out(p, std::ios::binary);
        std::vector<char> block(1 << 20);
        std::uint64_t x = 0x9e3779b97f4a7c15ull;
        for (std::int64_t written = 0; written < fileBytes(); written += static_cast<std::int64_t>(block.size())) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                std::memcpy(block.data() + i, &x, 8);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return p;
    }();
    return path;
}

struct RemoveSample {
    ~RemoveSample() {
        std::error_code ignored;
        fs::remove(fs::temp_directory_path() / ("ravo-bench-sha-" + std::to_string(::getpid()) + ".bin"), ignored);
    }
} removeSample;

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_DownloaderSha256(benchmark::State& state) {
    const fs::path& file = sampleFile();
    (void)ravo::Downloader::sha256(file);  // into the page cache
    const long before = peakResidentKiB();
    for (auto _ : state) benchmark::DoNotOptimize(ravo::Downloader::sha256(file));
    state.SetBytesProcessed(state.iterations() * fileBytes());
    // Growth of the peak resident size while hashing: bounded by the 1 MiB chunk, not the file.
    state.counters["peakGrowthKiB"] = static_cast<double>(peakResidentKiB() - before);
}

void BM_Sha256sum(benchmark::State& state) {
    const fs::path& file = sampleFile();
    const std::string command = "sha256sum '" + file.string() + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            state.SkipWithError("sha256sum could not be started");
            return;
        }
        char line[256];
        benchmark::DoNotOptimize(std::fgets(line, sizeof line, pipe));
        if (::pclose(pipe) != 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * fileBytes());
}

// Interleaved, so both see the same machine state.
BENCHMARK(BM_DownloaderSha256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloaderSha256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
