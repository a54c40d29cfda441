// Dictionary import and the own dictionary file:
//   detecting the format of a 1 GB file (goal: constant time, as for 1 MB),
//   importing a 100,000-line word list and a 70,000-line Rime table (goal
//   under 0.5 s each; read alone, and read and written into a new store),
//   encoding and decoding 100,000 words of the own format (goal under 0.3 s),
//   reading hostile files of every reader just under the 63 MiB byte limit (no
//   hang; the peak memory counter is the process's, so the cases run smallest
//   first), and what a sync run does on the main thread with a device file of
//   the most rows it reads (goal: the decoding stays on the scanning thread).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/folder.h"
#include "dictionaries/dictionary_importer.h"
#include "dictionaries/dictionary_preview.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "dictionaries/sogou_cell_dictionary.h"
#include "dictionaries/sync_folder.h"
#include "learning/learned_store.h"
#include "platform/clock.h"
#include "platform/main_loop.h"

namespace {
namespace fs = std::filesystem;
using namespace ravo;

using ravo::bench::Folder;

// The stream is a temporary, closed at the end of its statement, so the bytes are written out
// before the path is handed on to a reader.
fs::path write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A pinyin-like reading of letters for each number, two syllables and more.
std::string reading(std::size_t n, const char* separator) {
    // The digits of n in base 16 pick the syllables, lowest digit first: 35 is 2×16 + 3 and gives
    // "guo zhong". Numbers below 16 give a single syllable, and 0 gives "ni".
    static const char* syllables[] = {"ni", "hao", "zhong", "guo", "shi", "jie", "xue", "sheng", "ren", "min",
                                      "da", "xiao", "shan", "shui", "tian", "di"};
    std::string out = syllables[n % 16];
    for (n /= 16; n > 0; n /= 16) {
        out += separator;
        out += syllables[n % 16];
    }
    return out;
}
std::string word(std::size_t n) { return "词" + std::to_string(n); }

std::string wordList(std::size_t lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) out += word(i) + " " + reading(i, " ") + "\n";
    return out;
}

std::string rimeTable(std::size_t lines) {
    // The rows start after the line of three dots that ends the header: word, reading and a weight
    // from 0 to 999, parted by tabs.
    std::string out = "# Rime dictionary\n---\nname: bench\nversion: \"1\"\nsort: by_weight\n...\n";
    for (std::size_t i = 0; i < lines; ++i) out += word(i) + "\t" + reading(i, " ") + "\t" + std::to_string(i % 1000) + "\n";
    return out;
}

// Linux gives ru_maxrss in KiB. It is the highest value since the process started and does not
// fall when memory is freed.
double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_DetectFormat(benchmark::State& state) {
    Folder folder("detect");
    const fs::path file = folder / "large.txt";
    write(file, wordList(1000));
    // Arguments 1 and 1024 shifted by 20 give 1 MiB and 1 GiB. The same thousand lines stand at
    // the head of both and the rest reads as zeros, so only the size differs.
    fs::resize_file(file, static_cast<std::uintmax_t>(state.range(0)) << 20);  // sparse: no disk written
    for (auto _ : state) benchmark::DoNotOptimize(detectFormat(file));
}
BENCHMARK(BM_DetectFormat)->Arg(1)->Arg(1024)->Unit(benchmark::kMicrosecond);

void BM_ReadWordList100k(benchmark::State& state) {
    Folder folder("list");
    const fs::path file = write(folder / "words.txt", wordList(100000));
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryPreview::read(file));
}
BENCHMARK(BM_ReadWordList100k)->Unit(benchmark::kMillisecond);

void BM_ReadRimeTable70k(benchmark::State& state) {
    Folder folder("rime");
    const fs::path file = write(folder / "words.dict.yaml", rimeTable(70000));
    for (auto _ : state) benchmark::DoNotOptimize(DictionaryPreview::read(file));
}
BENCHMARK(BM_ReadRimeTable70k)->Unit(benchmark::kMillisecond);

// Read, then imported into a new store.
void importIntoNewStore(benchmark::State& state, const std::string& name, const std::string& bytes) {
    Folder folder("import");
    const fs::path file = write(folder / name, bytes);
    platform::ManualClock clock;
    int round = 0;
    for (auto _ : state) {
        // A new file name per round gives an empty store; in one reused from the round before, the
        // words would be there already. Opening the database is part of the time.
        LearnedStore store(folder / ("learned" + std::to_string(round++) + ".sqlite"), std::nullopt, clock);
        platform::MainLoop loop(clock);
        const DictionaryPreview preview = DictionaryPreview::read(file);
        std::int64_t added = 0;
        preview.importWords(store, loop, [&](DictionaryPreview::ImportResult r) { added = r.count; });
        // The count arrives through the callback, which writes to a local by reference, so the
        // loop is drained here, before added is read and goes out of scope.
        loop.runUntilIdle();
        benchmark::DoNotOptimize(added);
        state.counters["words"] = static_cast<double>(added);
    }
}
void BM_ImportWordList100k(benchmark::State& state) { importIntoNewStore(state, "words.txt", wordList(100000)); }
BENCHMARK(BM_ImportWordList100k)->Unit(benchmark::kMillisecond)->Iterations(3);
void BM_ImportRimeTable70k(benchmark::State& state) { importIntoNewStore(state, "t.dict.yaml", rimeTable(70000)); }
BENCHMARK(BM_ImportRimeTable70k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every third word is Japanese and has no script, the others are simplified Chinese; every fifth
// is a user word, so word 15 is both Japanese and user. The values follow from the index and the
// count alone, so each run gets the same words.
std::vector<LearnedWord> someWords(std::size_t count) {
    std::vector<LearnedWord> words;
    words.reserve(count);
    const Date now{820454400};  // 2027-01-01
    for (std::size_t i = 0; i < count; ++i) {
        const InputMode mode = i % 3 == 0 ? InputMode::japanese : InputMode::chinese;
        // Readings go down from number count to 1 while the words count up. Both dates grow older
        // with i, the first staying 100,000 seconds before the second.
        words.push_back(LearnedWord::make(0, mode, reading(count - i, ""), word(i),
                                          i % 5 == 0 ? LearnedWord::Kind::user : LearnedWord::Kind::learned,
                                          static_cast<std::int64_t>(i % 40), i % 17 == 0, now.adding(-1e5 - i),
                                          now.adding(-static_cast<double>(i)), std::nullopt,
                                          mode == InputMode::chinese ? std::optional(ChineseScript::simplified)
                                                                     : std::nullopt));
    }
    return words;
}

void BM_OwnFormatEncodeDecode100k(benchmark::State& state) {
    const std::vector<LearnedWord> words = someWords(100000);
    for (auto _ : state) {
        const std::string bytes = RavoDictionaryFile::encode(words, {});
        benchmark::DoNotOptimize(RavoDictionaryFile::decodeContents(bytes));
    }
}
// The main thread's part of merging one device file of SyncFolder::maximumRows
// words into a store that holds them all already: decoded on the scanning
// thread (argument 1, as a run does) or here (argument 0, as before).
void BM_SyncMergeOnTheMainThread(benchmark::State& state) {
    Folder folder("sync");
    fs::create_directories(folder / "shared");
    platform::ManualClock clock;
    platform::MainLoop loop(clock);
    LearnedStore store(folder / "learned.sqlite", std::nullopt, clock);
    const std::vector<LearnedWord> words = someWords(SyncFolder::maximumRows);
    store.merge(words);
    // The file is named OTHER while the scan and the SyncFolder are told SELF, so it stands for a
    // second device.
    write(folder / "shared" / "OTHER.ravodict", RavoDictionaryFile::encode(words, {}));
    SyncFolder::Snapshot snapshot = SyncFolder::scan(folder / "shared", "SELF.ravodict", clock.now() - std::chrono::hours(1));
    // Dropping the contents the scan decoded leaves the decoding to merge, inside the timed loop.
    // With argument 1 they stay in the snapshot.
    if (state.range(0) == 0)
        for (auto& file : snapshot.files) file.contents.reset();
    for (auto _ : state) {
        SyncFolder sync(folder / "shared", "SELF", store, {}, loop);
        benchmark::DoNotOptimize(sync.merge(snapshot, true));
    }
    state.counters["rows"] = static_cast<double>(words.size());
}
BENCHMARK(BM_SyncMergeOnTheMainThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_OwnFormatEncodeDecode100k)->Unit(benchmark::kMillisecond);

// Hostile files just under the import's byte limit.
constexpr std::size_t hostileSize = DictionaryImporter::maximumFileBytes - (1u << 20);

std::string repeated(const std::string& unit) {
    std::string out;
    out.reserve(hostileSize + unit.size());
    while (out.size() < hostileSize) out += unit;
    return out;
}

std::string hostileCell() {
    // Groups naming one syllable 30,000 times, over and over.
    std::string table = std::string(SogouCellDictionary::signature);
    table.resize(SogouCellDictionary::syllableTableOffset, '\0');
    // The length 8 is given because the literal holds zero bytes, at which a plain string
    // constructor would stop. The entry is index 0, a length of 4 bytes and "ni" in UTF-16, low
    // byte first.
    table += std::string("\x00\x00\x04\x00n\x00i\x00", 8);
    table.resize(SogouCellDictionary::wordGroupsOffset, '\0');
    // 60 EA is 0xEA60, low byte first, or 60000. At two bytes an index that is 30,000 times
    // syllable 0, a reading of 60,000 letters for one word.
    std::string group("\x01\x00\x60\xEA", 4);  // one word, 60000 bytes of indices
    group += std::string(60000, '\0');
    group += std::string("\x02\x00\x60\x4F\x00\x00", 6);
    std::string out = table;
    while (out.size() < hostileSize) out += group;
    return out;
}

// A refusal counts as a result too: the label shows either the number of entries or the message of
// the exception. The peak includes the bytes string itself, which the caller keeps until the end.
void hostile(benchmark::State& state, const std::string& name, const std::string& bytes,
             std::optional<DictionaryFormat> format) {
    Folder folder("hostile");
    const fs::path file = write(folder / name, bytes);
    std::string outcome;
    for (auto _ : state) {
        try {
            outcome = std::to_string(DictionaryImporter::read(file, format).size()) + " entries";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
    }
    state.SetLabel(outcome);
    state.counters["peakMB"] = peakMegabytes();
}

void BM_Hostile_OneHugeLineOfTabs(benchmark::State& state) {
    // A reading and a word, followed by one tab after another: millions of empty fields in a
    // single line.
    hostile(state, "tabs.txt", "にほん\t日本" + std::string(hostileSize, '\t') + "\n", DictionaryFormat::googleJapaneseInput);
}
void BM_Hostile_OneHugeLineOfSpaces(benchmark::State& state) {
    hostile(state, "spaces.txt", "日本 " + repeated("a "), DictionaryFormat::wordList);
}
void BM_Hostile_TheSameLineOverAndOver(benchmark::State& state) {
    hostile(state, "same.txt", repeated("你好 ni hao\n"), DictionaryFormat::wordList);
}
void BM_Hostile_DistinctLines(benchmark::State& state) {
    // No two lines are alike, so dropping duplicates cannot shrink the list. The size comes from
    // the line count, not from hostileSize.
    hostile(state, "distinct.txt", wordList(1'500'000), DictionaryFormat::wordList);
}
void BM_Hostile_OwnFormatRows(benchmark::State& state) {
    hostile(state, "own.txt",
            repeated("chinese\tni\t你\tuser\t0\t1\t2026-01-01T00:00:00Z\t2026-01-01T00:00:00Z\t你\t\n"),
            DictionaryFormat::ravo);
}
void BM_Hostile_CellReadingsOfAHugeSyllable(benchmark::State& state) {
    hostile(state, "huge.scel", hostileCell(), DictionaryFormat::sogouCell);
}
void BM_Hostile_Gb18030(benchmark::State& state) {
    // The first four bytes are 你好 in GB 18030 and not valid UTF-8, so the text has to be
    // converted.
    hostile(state, "gb.txt", repeated("\xC4\xE3\xBA\xC3 ni hao\n"), DictionaryFormat::sogouText);
}
void BM_Hostile_PropertyListOfEmptyDictionaries(benchmark::State& state) {
    // The list stays well formed, but its dictionaries hold no key, so there is nothing to make an
    // entry from.
    hostile(state, "r.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>" + repeated("<dict/>") + "</array></plist>",
            DictionaryFormat::textReplacements);
}
// Google Benchmark runs the cases in the order of registration. A case placed after one with a
// higher peak would show that earlier peak as its own.
BENCHMARK(BM_Hostile_OneHugeLineOfTabs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Hostile_OneHugeLineOfSpaces)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Hostile_TheSameLineOverAndOver)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Hostile_DistinctLines)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Hostile_OwnFormatRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Hostile_CellReadingsOfAHugeSyllable)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Hostile_Gb18030)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Hostile_PropertyListOfEmptyDictionaries)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
