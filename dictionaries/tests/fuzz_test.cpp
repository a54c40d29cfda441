// Every reader of outside files on damaged copies of the fixtures, under the
// sanitizers: no crash, no hang, and what comes out still keeps the readers'
// promises. RAVO_FUZZ_ITERATIONS runs a longer loop by hand; the inputs that
// once failed stay below as cases of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_set>

#include "dictionaries/dictionary_importer.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "dictionaries/sogou_cell_dictionary.h"
#include "dictionaries/tests/fixtures.h"
#include "platform/property_list.h"
#include "platform/testing/mutation.h"
#include "platform/testing/property_lists.h"

namespace ravo {
namespace {

using Entries = std::vector<DictionaryEntry>;

// Parsed as decimal, so the default 0xD1C7 has to be given as 53703 to ask for it by hand. With
// the variable unset, each run starts from the same number.
std::uint32_t seed() {
    if (const char* n = std::getenv("RAVO_FUZZ_SEED")) return static_cast<std::uint32_t>(std::strtoul(n, nullptr, 10));
    return 0xD1C7;
}

// Counts mutated inputs per reader, not in total: with the default, each reader gets its undamaged
// seeds and then 600 mutated inputs, while the detection test takes a quarter, 150 files.
std::size_t iterations() {
    if (const char* n = std::getenv("RAVO_FUZZ_ITERATIONS")) return std::strtoul(n, nullptr, 10);
    return 600;
}

// What every reader promises of its entries.
void checkEntries(const Entries& entries, bool fromOwnFormat) {
    // A fatal assertion returns from this function only, so an oversized list is reported without
    // being walked, and the caller carries on. The checks below are non-fatal and can report
    // several bad entries at once.
    ASSERT_LE(entries.size(), DictionaryImporter::maximumEntries);
    std::unordered_set<DictionaryEntry> seen;
    for (const DictionaryEntry& e : entries) {
        EXPECT_TRUE(seen.insert(e).second) << "duplicate " << e.reading;
        EXPECT_FALSE(e.text.empty());
        EXPECT_FALSE(e.reading.empty());
        EXPECT_TRUE(platform::text::isValidUTF8(e.text));
        EXPECT_TRUE(platform::text::isValidUTF8(e.reading));
        // Ravo's own format may carry English entries; a reader of any other format must not
        // produce them.
        if (!fromOwnFormat) {
            EXPECT_NE(e.mode, InputMode::english);
        }
    }
}

// Reads, swallowing the failures a reader may report.
template <typename Read>
void readLeniently(Read&& read) {
    // Only these two exception types count as an acceptable refusal of damaged input. Anything
    // else escapes and fails the test, and expectation failures recorded inside `read` still
    // stand, since they are not exceptions.
    try {
        read();
    } catch (const DictionaryImporter::ImportError&) {
    } catch (const platform::PropertyListError&) {
    }
}

// `name` labels failures, shifts the random seed and is the key kept inputs are looked up by.
// `seeds` must not be empty, because the fuzz loop picks one by index. `read` does its own
// checking and decides which exceptions to tolerate.
struct Reader {
    std::string name;
    std::vector<std::string> seeds;
    std::function<void(std::string_view)> read;
};

// Group indices refer to the syllable table: {0, 1} reads "ni" "hao" and is shared by two words,
// while {2} reads "zhong" and has one.
std::string sampleCell() {
    return testing::ScelBuilder()
        .syllable(0, "ni")
        .syllable(1, "hao")
        .syllable(2, "zhong")
        .group({0, 1}, {{"你好"}, {"拟好"}})
        .group({2}, {{"中"}})
        .bytes();
}

std::string samplePlist() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
           "<dict><key>phrase</key><string>On my way!</string><key>shortcut</key><string>omw</string></dict>"
           "<dict><key>phrase</key><string>寿司</string><key>shortcut</key><string>すし</string></dict>"
           "</array></plist>\n";
}

// The rows differ in their tails on purpose: the first fills all ten columns, the second leaves
// the script empty, and the third, a deletion, stops after eight. The second also has a time with
// a +09:00 offset instead of Z.
std::string sampleOwnFile() {
    return "# Ravo dictionary 2\n# mode\treading\ttext\tkind\tpinned\tcount\tfirst used\tlast used\tshown\tscript\n"
           "chinese\tzhongguo\t中国\tuser\t1\t12\t2026-01-02T03:04:05Z\t2026-06-01T08:30:00Z\t中國\ttraditional\n"
           "japanese\tにほん\t日本\tlearned\t0\t1\t2026-01-02T03:04:05+09:00\t2026-06-01T08:30:00Z\t日本\t\n"
           "chinese\tni\t你\tdeleted learned\t0\t0\t2026-03-02T00:00:00Z\t2026-03-02T00:00:00Z\n";
}

std::vector<Reader> readers() {
    const std::string ime = "!Microsoft IME Dictionary Tool\r\nカタカナ\t片仮名\t名詞\r\nにほん\t日本\t地名\r\n";
    const std::string sogou = "'ni'hao 你好 12\n'xi'an\t西安\n";
    const std::string rime = "# Rime\n---\nname: t\n...\n你好\tni hao\t100\n世界\tshi jie\n";
    const std::string list = "# words\n你好 ni hao\nにほん,日本\n\"西安\"\t\"xi'an\"\n";
    // Adapts a reader taking the bytes and a second argument, passed as null here, to the common
    // signature. `reader` is captured by value because the returned lambda outlives this call.
    const auto text = [](auto reader) {
        return [reader](std::string_view bytes) { readLeniently([&] { checkEntries(reader(bytes, nullptr), false); }); };
    };
    // The two Ravo readers are not wrapped in readLeniently, so damaged bytes must not make them
    // throw: an import error there fails the test.
    return {
        {"ime", {ime, testing::utf16LE(ime), testing::encoded(ime, "windows-31j")}, text(DictionaryImporter::readImeList)},
        {"sogouText", {sogou, testing::encoded(sogou, "gb18030")}, text(DictionaryImporter::readSogouText)},
        {"rime", {rime, testing::utf16BE(rime)}, text(DictionaryImporter::readRime)},
        {"wordList", {list, testing::encoded(list, "gb18030")}, text(DictionaryImporter::readWordList)},
        {"textReplacements", {samplePlist(), platform::testing::binaryPropertyList(samplePlist())}, text(DictionaryImporter::readTextReplacements)},
        {"sogouCell", {sampleCell()}, text(SogouCellDictionary::read)},
        {"ravoEntries", {sampleOwnFile()},
         [](std::string_view bytes) { checkEntries(DictionaryImporter::readRavo(bytes), true); }},
        {"ravoRoundTrip", {sampleOwnFile()},
         [](std::string_view bytes) {
             // Once decoded, writing and reading again changes nothing.
             const auto first = RavoDictionaryFile::decodeContents(bytes);
             // The comparison starts from the first decoding, not from `bytes`, since damaged
             // input need not survive unchanged. Equal counts alone would miss an altered field,
             // so the two encoded texts are compared as well.
             const std::string written = RavoDictionaryFile::encode(first.words, first.deletions);
             const auto second = RavoDictionaryFile::decodeContents(written);
             EXPECT_EQ(second.words.size(), first.words.size());
             EXPECT_EQ(second.deletions.size(), first.deletions.size());
             EXPECT_EQ(RavoDictionaryFile::encode(second.words, second.deletions), written);
         }},
        {"text", {ime, sogou, testing::utf16LE(rime), testing::encoded(ime, "windows-31j")},
         [](std::string_view bytes) {
             // Six decodings per input: three mode choices, each as a complete file and as a
             // truncated prefix. No result is acceptable; a result must be valid UTF-8.
             for (bool truncated : {false, true})
                 for (auto mode : {std::optional<InputMode>{}, std::optional{InputMode::chinese},
                                   std::optional{InputMode::japanese}})
                     if (const auto text = DictionaryText::decode(bytes, mode, truncated)) {
                         EXPECT_TRUE(platform::text::isValidUTF8(*text));
                     }
         }},
    };
}

TEST(DictionaryFuzz, ReadersSurviveDamagedCopiesOfTheirFixtures) {
    std::vector<std::string> everything;
    for (const Reader& r : readers()) everything.insert(everything.end(), r.seeds.begin(), r.seeds.end());
    for (const Reader& reader : readers()) {
        SCOPED_TRACE(reader.name);
        // The name's length shifts the seed, so readers with names of equal length, such as "rime"
        // and "text", start from the same number but draw on their own seeds.
        platform::testing::Mutator mutate(seed() + static_cast<std::uint32_t>(reader.name.size()));
        for (const std::string& seed : reader.seeds) reader.read(seed);
        for (std::size_t i = 0; i < iterations(); ++i) {
            const std::string& seed = reader.seeds[mutate.below(reader.seeds.size())];
            const std::string input = mutate(seed, everything);
            reader.read(input);
            // Expectation failures do not stop the loop by themselves. Checking after each input
            // ends the whole test early and prints the bytes in escaped form, ready to be kept as
            // a case below.
            if (::testing::Test::HasFailure()) {
                ADD_FAILURE() << "input " << i << ": " << ::testing::PrintToString(input);
                return;
            }
        }
    }
}

TEST(DictionaryFuzz, DetectionSurvivesDamagedFiles) {
    platform::testing::TemporaryFolder folder("ravo-fuzz");
    platform::testing::Mutator mutate(seed() + 1);
    std::vector<std::string> seeds;
    for (const Reader& r : readers()) seeds.insert(seeds.end(), r.seeds.begin(), r.seeds.end());
    for (std::size_t i = 0; i < iterations() / 4; ++i) {
        // Each round overwrites the same file, and writeFile has closed its stream by the time it
        // returns, so detection opens the finished contents.
        const auto file = testing::writeFile(folder / "words.txt", mutate(seeds[mutate.below(seeds.size())], seeds));
        if (const auto format = detectFormat(file)) {
            // Mutation can leave any format recognizable, so the detected one decides whether
            // English entries are allowed. Finding no format is also a valid outcome.
            readLeniently([&] { checkEntries(DictionaryImporter::read(file, format), *format == DictionaryFormat::ravo); });
        }
    }
}

// Inputs that once broke a reader.
TEST(DictionaryFuzz, InputsThatOnceFailed) {
    struct Kept {
        std::string reader;
        std::string bytes;
    };
    // `reader` must equal a name from readers() exactly, or the case runs nothing. In this input
    // the three bytes of 司, E5 8F B8, are split: `i'an"` and a line break sit between 8F and B8,
    // leaving a cut character and a stray byte.
    const std::vector<Kept> kept{
        // An XML property list with bytes that are not UTF-8 inside a phrase.
        {"textReplacements",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><dict><key>phrase</key>"
         "<string>On my way!</string><key>shortcut</key><string>omw</string></dict><dict><key>phrase</key><string>"
         "\xE5\xAF\xBF\xE5\x8Fi'an\"\n\xB8</string><key>shortcut</key><string>\xE3\x81\x99\xE3\x81\x97</string>"
         "</dict></array></plist>\n"},
    };
    for (const Kept& k : kept)
        for (const Reader& r : readers())
            if (r.name == k.reader) r.read(k.bytes);
}

}  // namespace
}  // namespace ravo
