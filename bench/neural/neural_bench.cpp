// The neural conversion on a tiny model with a 6000-token vocabulary: one
// decode with key-value reuse, candidate evaluation (decode plus the walk over
// the vocabulary per position), next-character ranking, a whole neural
// conversion per keystroke against its 100 ms hand-off budget, n-gram
// predictions for n = 3 and 5, trainer throughput and memory, and what the
// checks of damaged files cost: tries built from keys listed by the helper
// ravo-file-check, a model opened after its header check and trial.
// The model benchmarks take the thread count as argument: 1, or 0 for the
// count the platform's processors give. Run: build/<tree>/bench/neural/bench_neural
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <random>
#include <sstream>

#include "bench/support/latency.h"
#include "kanakanji/conversion/kana_kanji_converter.h"
#include "kanakanji/neural/efficient_ngram.h"
#include "kanakanji/neural/neural_conversion_loop.h"
#include "kanakanji/neural/ngram_trainer.h"
#include "kanakanji/neural/pell_context.h"
#include "kanakanji/neural/pell_model_check.h"
#include "kanakanji/neural/trie_file.h"
#include "kanakanji/neural/tests/tiny_model.h"
#include "platform/testing/temporary_folder.h"
#include "platform/text.h"
#include "tools/kanakanji_convert/request_options.h"

using namespace kanakanji;

namespace {

const platform::testing::TemporaryFolder& folder() {
    static const platform::testing::TemporaryFolder f;
    return f;
}

// 64-wide, two blocks, random weights; filler pieces bring the vocabulary to 6000.
const std::filesystem::path& modelPath() {
    static const std::filesystem::path path = [] {
        testing::TinyModelSpec spec;
        spec.embedding = 64;
        spec.heads = 4;
        spec.feedForward = 128;
        spec.blocks = 2;
        const int base = testing::TinyModelWriter(spec).vocabularySize();
        for (int i = base; i < 6000; ++i) spec.pieces.push_back("§" + std::to_string(i));
        const auto p = folder().path() / "bench.gguf";
        testing::TinyModelWriter(spec).write(p);
        return p;
    }();
    return path;
}

std::unique_ptr<LlamaPellContext> open(const benchmark::State& state) {
    LlamaPellContext::reportedProcessors() = state.range(0) == 1 ? 3 : 0;  // 3 processors run one thread
    return LlamaPellContext::openModel(modelPath().string());
}

DicdataElement w(const std::string& word, const std::string& ruby) { return DicdataElement(word, ruby, 1285, 1285, 501, -5); }

const ConvertRequestOptions::PellornVersionDependentMode v3{ConvertRequestOptions::PellornV3DependentMode{}};

// One more token each call, as when a candidate grows by a word: only it is decoded.
void BM_DecodeWithCacheReuse(benchmark::State& state) {
    auto context = open(state);
    std::vector<std::int32_t> tokens = context->tokenizeText("\uEE00ニホンゴヲニュウリョクスル\uEE01", true, false);
    const std::size_t promptLength = tokens.size();
    std::int64_t decoded = 0, calls = 0;
    for (auto _ : state) {
        if (tokens.size() >= 200) tokens.resize(promptLength);
        tokens.push_back(300 + static_cast<std::int32_t>(tokens.size()));
        benchmark::DoNotOptimize(context->computeLogits(tokens, static_cast<int>(tokens.size()) - 1));
        decoded += context->lastDecodedCount();
        ++calls;
    }
    state.counters["decoded_tokens_per_call"] = static_cast<double>(decoded) / static_cast<double>(calls);
}
BENCHMARK(BM_DecodeWithCacheReuse)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The loop's call pattern: the same prompt, candidates that share their beginning.
void BM_ScoreCandidate(benchmark::State& state) {
    auto context = open(state);
    const std::vector<Candidate> candidates = {
        Candidate("日本語を入力する", -20, ComposingCount::inputCount(13), 501,
                  {w("日本語", "ニホンゴ"), w("を", "ヲ"), w("入力", "ニュウリョク"), w("する", "スル")}),
        Candidate("日本語を入力", -21, ComposingCount::inputCount(13), 501, {w("日本語", "ニホンゴ"), w("を", "ヲ"), w("入力", "ニュウリョク")}),
        Candidate("二本語を入力する", -22, ComposingCount::inputCount(13), 501,
                  {w("二本", "ニホン"), w("語", "ゴ"), w("を", "ヲ"), w("入力", "ニュウリョク"), w("する", "スル")})};
    std::size_t next = 0;
    std::int64_t decoded = 0, calls = 0, positions = 0;
    for (auto _ : state) {
        const auto& candidate = candidates[next++ % candidates.size()];
        benchmark::DoNotOptimize(context->scoreCandidate("ニホンゴヲニュウリョクスル", candidate, false, {}, std::nullopt, v3));
        decoded += context->lastDecodedCount();
        positions += static_cast<std::int64_t>(context->tokenizeText(candidate.text, false, false).size());
        ++calls;
    }
    state.counters["decoded_tokens_per_call"] = static_cast<double>(decoded) / static_cast<double>(calls);
    state.counters["positions_per_call"] = static_cast<double>(positions) / static_cast<double>(calls);
}
BENCHMARK(BM_ScoreCandidate)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The per-position walk alone: log-sum-exp and the best token over 6000 logits
// of a real row, as evaluation does it once per judged position.
void BM_VocabularyWalkPerPosition(benchmark::State& state) {
    auto context = open(state);
    const auto tokens = context->tokenizeText("\uEE00ニホンゴ\uEE01", true, false);
    const auto view = context->computeLogits(tokens, static_cast<int>(tokens.size()) - 1);
    const std::vector<float> row(view->row(0), view->row(0) + view->vocabularySize);
    for (auto _ : state) {
        float maximum = -INFINITY;
        int best = 0;
        for (int v = 0; v < static_cast<int>(row.size()); ++v)
            if (row[static_cast<std::size_t>(v)] > maximum) {
                maximum = row[static_cast<std::size_t>(v)];
                best = v;
            }
        double sum = 0;
        for (const float l : row) sum += std::exp(static_cast<double>(l - maximum));
        benchmark::DoNotOptimize(best);
        benchmark::DoNotOptimize(maximum + std::log(sum));
    }
    state.counters["vocabulary"] = static_cast<double>(row.size());
}
BENCHMARK(BM_VocabularyWalkPerPosition)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RankNextCharacters(benchmark::State& state) {
    auto context = open(state);
    for (auto _ : state) benchmark::DoNotOptimize(context->rankNextCharacterCandidates("今日は", 5));
}
BENCHMARK(BM_RankNextCharacters)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A whole neural conversion per key of a typed sentence on the default
// dictionary: the time the main thread is held, against the 100 ms budget.
void BM_NeuralConversionPerKey(benchmark::State& state) {
    LlamaPellContext::reportedProcessors() = state.range(0) == 1 ? 3 : 0;
    auto converter = KanaKanjiConverter::withDefaultDictionary(false);
    auto options = kanakanji_convert::requestOptions();
    options.pellornMode = ConvertRequestOptions::PellornMode::on(FileURL::fromPath(modelPath().string()), 10, false,
                                                                 std::nullopt, v3);
    const auto kana = platform::text::characters("きょうはとてもいいてんきなのでこうえんにさんぽにいきました");
    ComposingText text;
    std::size_t next = 0;
    std::vector<double> times;
    int neural = 0;
    for (auto _ : state) {
        if (next == kana.size()) {
            converter->stopComposition();
            text = ComposingText();
            next = 0;
        }
        text.insertAtCursorPosition(kana[next++], InputStyle::direct());
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(converter->requestCandidates(text, options));
        times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        neural += converter->lastBuild() == kanakanji::LatticeBuild::neural;
    }
    ravo::bench::reportLatency(state, times);
    state.counters["model_answered_share"] = static_cast<double>(neural) / static_cast<double>(times.size());
    state.counters["over_100ms"] = static_cast<double>(std::count_if(times.begin(), times.end(), [](double t) { return t > 100000; }));
}
BENCHMARK(BM_NeuralConversionPerKey)->Arg(1)->Arg(0)->Iterations(90)->Unit(benchmark::kMillisecond);

// A corpus of token lines with a skewed id distribution, fixed seed.
std::vector<std::vector<std::int32_t>> corpus(std::size_t lines) {
    std::mt19937 random(42);
    std::geometric_distribution<int> id(0.01);
    std::uniform_int_distribution<int> length(5, 30);
    std::vector<std::vector<std::int32_t>> out(lines);
    for (auto& line : out) {
        line.resize(static_cast<std::size_t>(length(random)));
        for (auto& t : line) t = 3 + std::min(id(random), 5990);
    }
    return out;
}

std::shared_ptr<const PellTokenizer> controlTokenizer() {
    return std::make_shared<const PellTokenizer>(PellTokenizer::fromJSON(
        R"({"bos_token": "<s>", "eos_token": "</s>"})",
        R"({"model": {"type": "BPE", "vocab": {"<s>": 1, "</s>": 2}, "merges": []}})"));
}

const std::string& trainedModel(int n) {
    static std::map<int, std::string> paths;
    auto& path = paths[n];
    if (path.empty()) {
        NGramTrainer trainer(n, controlTokenizer());
        for (const auto& line : corpus(20000))
            for (int k = 2; k <= n; ++k) trainer.countNGrams(k, line);
        std::ostringstream quiet;
        path = "ngram" + std::to_string(n);
        trainer.saveAll(path, folder().path(), quiet);
        path = (folder().path() / path).string();
    }
    return path;
}

void BM_BulkPredict(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    EfficientNGram model(trainedModel(n), n, 0.75, controlTokenizer());
    const auto lines = corpus(200);
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& line = lines[next++ % lines.size()];
        benchmark::DoNotOptimize(model.bulkPredict(std::span<const std::int32_t>(line.data(), std::min<std::size_t>(line.size(), 4))));
    }
}
BENCHMARK(BM_BulkPredict)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

// Building a model's four tries: libmarisa mapping the files in this process
// (argument 0, as before the files were checked), the model as it is built now
// (argument 1: each trie listed by the helper ravo-file-check and built afresh
// from its keys, the four at once), and the listings alone, one after another
// (argument 2).
void BM_LoadNGramTries(benchmark::State& state) {
    const std::string base = trainedModel(5);
    const char* const suffixes[] = {"_c_abc.marisa", "_u_abx.marisa", "_u_xbc.marisa", "_r_xbx.marisa"};
    for (auto _ : state) {
        if (state.range(0) == 1) {
            EfficientNGram model(base, 5, 0.75, controlTokenizer());
            benchmark::DoNotOptimize(model.n());
            continue;
        }
        for (const char* suffix : suffixes) {
            if (state.range(0) == 0) {
                marisa::Trie trie;
                trie.mmap((base + suffix).c_str());
                benchmark::DoNotOptimize(trie.num_keys());
            } else {
                benchmark::DoNotOptimize(trie_file::keys(base + suffix).size());
            }
        }
    }
    marisa::Trie trie;
    trie.mmap((base + "_c_abc.marisa").c_str());
    state.counters["c_abc_keys"] = static_cast<double>(trie.num_keys());
}
BENCHMARK(BM_LoadNGramTries)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Opening the model for typing: straight through llama.cpp (argument 0), or
// after the header check and the trial in the helper that a file gets
// once (argument 1: a fresh copy of the file each time).
void BM_OpenModel(benchmark::State& state) {
    LlamaPellContext::reportedProcessors() = 3;
    const auto copy = folder().path() / "copy.gguf";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(copy);
        std::filesystem::copy_file(modelPath(), copy);
        state.ResumeTiming();
        if (state.range(0) == 0) benchmark::DoNotOptimize(LlamaPellContext::openModel(copy.string()));
        else benchmark::DoNotOptimize(openCheckedModel(copy.string()));
    }
}
BENCHMARK(BM_OpenModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_TrainerThroughput(benchmark::State& state) {
    const auto lines = corpus(20000);
    std::size_t tokens = 0;
    for (const auto& line : lines) tokens += line.size();
    for (auto _ : state) {
        const long before = peakKilobytes();
        NGramTrainer trainer(5, controlTokenizer());
        for (const auto& line : lines)
            for (int k = 2; k <= 5; ++k) trainer.countNGrams(k, line);
        std::ostringstream quiet;
        trainer.saveAll("throughput", folder().path(), quiet);
        state.counters["peak_MB"] = static_cast<double>(peakKilobytes()) / 1024.0;
        state.counters["peak_growth_MB"] = static_cast<double>(peakKilobytes() - before) / 1024.0;
        state.counters["c_abc_entries"] = static_cast<double>(trainer.c_abc().size());
    }
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines.size()) * static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
    state.counters["tokens"] = static_cast<double>(tokens);
}
BENCHMARK(BM_TrainerThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
