// Why librime is slower on Ravo's generated data than on its own
// luna_pinyin_simp: the shipped schema and data against copies that differ in
// one thing each, all deployed in one librime and typed in the same run, key by
// key over the development set's clauses, beside luna_pinyin_simp:
// - "toneless": the same tables with their tone marks taken out (what
//   "ravo_algebra:/toneless" does to the spellings, done to the tables), so that
//   a spelling names one syllable instead of up to five;
// - "one_homophone": the schema with max_homophones 1, librime's default;
// - "no_abbreviations": the full-pinyin algebra without its two abbrev rules.
// Each key is librime's process_key and 30 candidates read back, as the engine
// reads them. Counters: p50/p99 per variant ("<variant>_p99_us") and each p99
// over luna's ("<variant>_p99_ratio"). The copies are measurements only: the
// zhuyin keyboard needs the tones and the schema's fields are fixed.

#include <rime_api.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/chinese_clauses.h"
#include "bench/support/folder.h"
#include "bench/support/latency.h"
#include "bench/support/luna_session.h"
#include "bench/support/rime_deploy.h"
#include "platform/files.h"
#include "platform/main_loop.h"
#include "rime/rime_runtime.h"
#include "rime/spelling_algebra.h"

namespace {

namespace fs = std::filesystem;
using namespace ravo;
using Clock = std::chrono::steady_clock;
using bench::percentile;

const fs::path resources = RAVO_RESOURCE_DIR;

// Resumes the search behind each inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, or the loop would never end. Text without a match comes back
// unchanged and without an error.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A table with every syllable of its code column transliterated by `toneless`, under a new name.
std::string tonelessTable(const std::string& text, const std::string& name, const SpellingAlgebra& toneless) {
    // Each distinct syllable runs through the algebra once. References into the map stay valid
    // while it grows, so `spell` can return one.
    std::unordered_map<std::string, std::string> spelled;
    auto spell = [&](const std::string& syllable) -> const std::string& {
        // The syllable starts as its own spelling and keeps it when the algebra yields none;
        // otherwise the first spelling wins.
        auto [it, fresh] = spelled.try_emplace(syllable, syllable);
        if (fresh) {
            const auto spellings = toneless.spellings(syllable);
            if (!spellings.empty()) it->second = spellings.begin()->text;
        }
        return it->second;
    };
    std::string out;
    // False until the "..." line that ends the YAML header. Only header lines can have their name
    // rewritten.
    bool body = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a newline is still handled, and gains one in the output.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!body) {
            body = line == "...";
            out += (line.starts_with("name: ") ? "name: " + name : line) + "\n";
            continue;
        }
        const std::size_t a = line.find('\t');
        // The code column lies between the first two tabs. Lines with fewer than two tabs are
        // copied as they are.
        const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) {
            out += line + "\n";
            continue;
        }
        std::string code;
        // For "你好\tnǐ hǎo\t9", a is 6 and b is 15 in bytes: the first syllable is bytes 7 to 9,
        // the second 11 to 14, and s = 16 ends the loop. With nǐ spelled ni and hǎo spelled hao,
        // the row becomes "你好\tni hao\t9".
        for (std::size_t s = a + 1; s < b;) {
            std::size_t e = line.find(' ', s);
            // A space past the second tab belongs to a later column, so the syllable ends at b.
            if (e == std::string::npos || e > b) e = b;
            if (!code.empty()) code += ' ';
            code += spell(line.substr(s, e - s));
            s = e + 1;
        }
        out += line.substr(0, a + 1) + code + line.substr(b) + "\n";
    }
    return out;
}

// One schema under test with its librime session and its recorded key times; `id` stays 0 until a
// session is created.
struct Variant {
    explicit Variant(std::string id) : schema(std::move(id)) {}
    std::string schema;
    std::vector<double> micros;
    RimeSessionId id = 0;
};

// Writes all the variant files first, deploys them once, then opens the sessions and types, since
// librime can only select schemas it has deployed.
void BM_LibrimeDataShapes(benchmark::State& state) {
    if (!bench::LunaSession::isInstalled()) {
        state.SkipWithError("rime-data-luna-pinyin is not installed");
        return;
    }
    // Declared before the loop and the runtime, so it is destroyed after them.
    bench::Folder folder("rime-data-shapes");
    const fs::path shared = folder / "shared";
    const fs::path user = folder / "user";
    fs::copy(resources / "Rime", shared, fs::copy_options::recursive);
    fs::create_directories(user);

    const auto rules = SpellingAlgebra::ruleTexts("ravo_algebra:/toneless", shared);
    if (!rules) throw std::runtime_error("no toneless rules");
    const SpellingAlgebra toneless(*rules);
    for (const std::string table : {"zi", "ci"})
        platform::atomicWrite(shared / "dicts" / (table + "_toneless.dict.yaml"),
                              tonelessTable(platform::readFile(shared / "dicts" / (table + ".dict.yaml")),
                                            table + "_toneless", toneless));
    std::string manifest = platform::readFile(shared / "ravo.dict.yaml");
    // The newline in each searched text pins the end of the name, so a longer name with the same
    // beginning is left alone.
    manifest = replaced(replaced(replaced(manifest, "name: ravo\n", "name: ravo_toneless\n"), "dicts/zi\n",
                                 "dicts/zi_toneless\n"),
                        "dicts/ci\n", "dicts/ci_toneless\n");
    platform::atomicWrite(shared / "ravo_toneless.dict.yaml", manifest);
    std::string algebra;
    // The range-for keeps the returned vector alive for the whole loop. Only lines containing "-
    // abbrev/" are dropped.
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             const std::string text = platform::readFile(shared / "wanxiang_algebra.yaml");
             for (std::size_t s = 0, e; s < text.size(); s = e + 1) {
                 e = text.find('\n', s);
                 if (e == std::string::npos) e = text.size();
                 lines.push_back(text.substr(s, e - s));
             }
             return lines;
         }())
        if (line.find("- abbrev/") == std::string::npos) algebra += line + "\n";
    platform::atomicWrite(shared / "wanxiang_algebra_no_abbreviations.yaml", algebra);

    std::vector<Variant> variants;
    for (const char* id : {"ravo", "ravo_toneless", "ravo_one_homophone", "ravo_no_abbreviations"}) variants.emplace_back(id);
    const std::string schema = RimeSchema{}.yaml("bench");
    // Each copy names its own prism, because librime builds the spelling algebra into that file
    // and variants sharing one would overwrite each other. The searched texts must match the
    // generated YAML exactly, or a variant silently keeps the shipped value.
    auto variantSchema = [&](const std::string& id) {
        std::string text = replaced(replaced(schema, "schema_id: ravo\n", "schema_id: " + id + "\n"), "  prism: ravo\n",
                                    "  prism: " + id + "\n");
        if (id == "ravo_toneless") text = replaced(text, "  dictionary: ravo\n", "  dictionary: ravo_toneless\n");
        if (id == "ravo_one_homophone") text = replaced(text, "max_homophones: 8", "max_homophones: 1");
        if (id == "ravo_no_abbreviations")
            text = replaced(text, "wanxiang_algebra:/lite/", "wanxiang_algebra_no_abbreviations:/lite/");
        return text;
    };
    std::string list = "# Generated by Ravo.\nconfig_version: \"1\"\nschema_list:\n";
    for (const auto& v : variants) {
        list += "  - schema: " + v.schema + "\n";
        if (v.schema != "ravo") platform::atomicWrite(user / (v.schema + ".schema.yaml"), variantSchema(v.schema));
    }
    // librime's deployment builds the schemas in this list, so every variant has to be in it
    // before `deploy` runs.
    platform::atomicWrite(shared / "default.yaml", list + "menu:\n  page_size: 10\n");

    platform::MainLoop loop;
    RimeRuntime runtime(RimeRuntime::Directories{shared, user}, loop);
    bench::deploy(runtime, loop);
    const RimeApi& api = rimeAPI().rime;
    for (auto& v : variants) {
        v.id = api.create_session();
        if (v.id == 0 || !api.select_schema(v.id, v.schema.c_str())) throw std::runtime_error("no " + v.schema);
        // The same switches are off in every variant, so their sessions differ only in schema and
        // data.
        for (const auto& [name, config] : RimeSchema::scriptOptions) api.set_option(v.id, std::string(name).c_str(), False);
    }
    bench::LunaSession luna(user);
    std::vector<double> lunaMicros;

    auto clauses = bench::chineseClauseKeys(RAVO_CHINESE_DEV_SET);
    // The min lets resize only shorten the list, never pad it with empty clauses.
    clauses.resize(std::min<std::size_t>(clauses.size(), 300));
    // These first clauses are typed but not recorded: 300 clauses leave 280 that count, and 20 or
    // fewer would leave no samples.
    constexpr std::size_t warmUp = 20;
    const std::size_t sessions = variants.size() + 1;
    for (auto _ : state) {
        for (std::size_t c = 0; c < clauses.size(); ++c) {
            for (char k : clauses[c])
                for (std::size_t turn = 0; turn < sessions; ++turn) {
                    // Every session gets a key before the next key is typed, so drift in machine
                    // speed touches all alike. The starting session moves on with each clause:
                    // with five sessions, clause 7 runs 2, 3, 4, 0, 1, where 4 is luna.
                    const std::size_t s = (turn + c) % sessions;
                    const auto start = Clock::now();
                    if (s == variants.size()) {
                        benchmark::DoNotOptimize(luna.key(k, 30));
                    } else {
                        api.process_key(variants[s].id, k, 0);
                        RimeCandidateListIterator iterator;
                        std::memset(&iterator, 0, sizeof iterator);
                        if (api.candidate_list_begin(variants[s].id, &iterator)) {
                            // The count is tested first, so a 31st candidate is never requested.
                            for (int read = 0; read < 30 && api.candidate_list_next(&iterator); ++read) {
                            }
                            // Frees what a successful begin allocated, and is part of the measured
                            // time.
                            api.candidate_list_end(&iterator);
                        }
                    }
                    // Taken before the sample is stored, so growth of the vector is not timed.
                    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
                    if (c >= warmUp) (s == variants.size() ? lunaMicros : variants[s].micros).push_back(micros);
                }
            // The next clause must start from an empty composition; this clearing is outside the
            // per-key times.
            for (const auto& v : variants) api.clear_composition(v.id);
            luna.clear();
        }
    }
    const double lunaP99 = percentile(lunaMicros, 99);
    state.counters["luna_p50_us"] = percentile(lunaMicros, 50);
    state.counters["luna_p99_us"] = lunaP99;
    for (const auto& v : variants) {
        // Cuts the five characters of "ravo_", so "ravo_toneless" reports as "toneless"; every id
        // but "ravo" needs that prefix.
        const std::string name = v.schema == "ravo" ? "shipped" : v.schema.substr(5);
        state.counters[name + "_p50_us"] = percentile(v.micros, 50);
        state.counters[name + "_p99_us"] = percentile(v.micros, 99);
        // Above 1 means slower than luna: 3000 µs against 1500 µs gives 2.
        state.counters[name + "_p99_ratio"] = percentile(v.micros, 99) / lunaP99;
        api.destroy_session(v.id);
    }
}
// A fixed count keeps the library from calling the function again with growing counts, which would
// repeat the deployment. The reported time spans all sessions together, so the counters carry the
// comparison.
BENCHMARK(BM_LibrimeDataShapes)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
