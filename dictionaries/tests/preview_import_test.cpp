/*
 * Checks that a file read into a preview and then imported leaves the store holding what the
 * result reports. A preview works out the format from name and contents; the import writes its
 * entries in batches, the first during the call and the later ones as the main loop runs. Results
 * arrive through a callback, so a test runs the loop before it looks at them. Unusable files,
 * totals over the entry limit and a store that fails half-way are covered too.
 */
#include "dictionaries/dictionary_preview.h"

#include <gtest/gtest.h>

#include "dictionaries/dictionary_importer.h"
#include "dictionaries/ravo_dictionary_file.h"
#include "dictionaries/tests/fixtures.h"
#include "learning/tests/store_fixture.h"
#include "platform/property_list.h"

namespace ravo {
namespace {

using DictionaryImporter::Error;
using DictionaryImporter::ImportError;
using Kind = LearnedWord::Kind;
using testing::writeFile;

// Tests that touch the store call open() first; those that only read files do without it.
class PreviewTest : public testing::StoreTest {
protected:
    std::filesystem::path file(const std::string& name, std::string_view bytes) {
        return writeFile(folder / name, bytes);
    }
    static Error errorOf(const std::function<void()>& read) { return testing::importErrorOf(read); }
    // Runs the loop until it is idle because later batches and the callback may wait there. If no
    // result came, the check fails and an empty one is returned, so the caller never reads an
    // unset optional.
    DictionaryPreview::ImportResult import(const DictionaryPreview& preview) {
        platform::MainLoop loop(clock);
        std::optional<DictionaryPreview::ImportResult> result;
        preview.importWords(*store, loop, [&](DictionaryPreview::ImportResult r) { result = r; });
        loop.runUntilIdle();
        EXPECT_TRUE(result);
        return result.value_or(DictionaryPreview::ImportResult{});
    }
    // A reading of letters only for each number.
    static std::string letters(std::size_t n) {
        std::string out;
        // Base 26 with the lowest digit first: 0 gives "a", 26 gives "ab" and 1999 gives "xyc".
        // The test at the loop's end lets 0 still yield a letter, and no two numbers share a
        // reading.
        do {
            out += static_cast<char>('a' + n % 26);
            n /= 26;
        } while (n > 0);
        return out;
    }
    static std::string wordList(std::size_t count, const std::string& prefix) {
        std::string list;
        // The text is the same on each line, so entries differ by reading alone: prefix "w" starts
        // with "wqa". Prefixes "a", "b" and "c" keep the lists apart, with no entry repeated
        // across files.
        for (std::size_t i = 0; i < count; ++i) list += prefix + "q" + letters(i) + "\t词\n";
        return list;
    }
    std::string ownFile(const std::vector<LearnedWord>& words) { return RavoDictionaryFile::encode(words, {}); }
    LearnedWord stored(InputMode mode, std::string reading, std::string text, std::int64_t count = 3,
                       bool pinned = false) {
        return LearnedWord::make(0, mode, std::move(reading), std::move(text), Kind::learned, count, pinned,
                                 testing::day(1, 1), testing::day(2, 1));
    }
};

TEST_F(PreviewTest, AFileOfEveryFormatLandsInTheStore) {
    testing::ScelBuilder cell;
    // The group spells its reading by syllable number: 0 and 1 give "nihao", as expected of
    // cell.scel below.
    cell.syllable(0, "ni").syllable(1, "hao").group({0, 1}, {{"你好"}});
    const std::string plist =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>shortcut</key><string>すし</string>"
        "<key>phrase</key><string>寿司</string></dict></array></plist>";
    // Each file holds one entry, and no two cases share one: the store is kept from case to case,
    // and newCount must start at 1. Separators depend on the format: 'zhong'guo and shi jie lose
    // theirs, while the word list keeps the apostrophe of xi'an.
    struct Case {
        std::string name, bytes;
        DictionaryFormat format;
        DictionaryEntry entry;
    } cases[] = {
        {"own.txt", ownFile({stored(InputMode::english, "hello", "Hello")}), DictionaryFormat::ravo,
         {InputMode::english, "hello", "Hello"}},
        {"Text Replacements.plist", plist, DictionaryFormat::textReplacements, {InputMode::japanese, "すし", "寿司"}},
        {"ms.txt", testing::utf16LE("!Microsoft IME\r\nにほん\t日本\t地名\r\n"), DictionaryFormat::googleJapaneseInput,
         {InputMode::japanese, "にほん", "日本"}},
        {"atok.txt", testing::encoded("!!ATOK_TANGO_TEXT_HEADER_1\nかな\t仮名\t名詞\n", "windows-31j"),
         DictionaryFormat::atok, {InputMode::japanese, "かな", "仮名"}},
        {"cell.scel", cell.bytes(), DictionaryFormat::sogouCell, {InputMode::chinese, "nihao", "你好"}},
        {"sogou.txt", testing::encoded("'zhong'guo 中国\n", "gb18030"), DictionaryFormat::sogouText,
         {InputMode::chinese, "zhongguo", "中国"}},
        {"mine.dict.yaml", "---\nname: mine\n...\n世界\tshi jie\n", DictionaryFormat::rime,
         {InputMode::chinese, "shijie", "世界"}},
        {"list.txt", "西安,xi'an\n", DictionaryFormat::wordList, {InputMode::chinese, "xi'an", "西安"}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DictionaryPreview preview = DictionaryPreview::read(file(c.name, c.bytes));
        EXPECT_EQ(preview.format, c.format);
        ASSERT_EQ(preview.entries, std::vector<DictionaryEntry>{c.entry});
        EXPECT_EQ(preview.restoredWords.has_value(), c.format == DictionaryFormat::ravo);
        EXPECT_EQ(preview.newCount(*store), 1u);
        const auto result = import(preview);
        EXPECT_TRUE(result.complete());
        EXPECT_EQ(result.count, 1);
        EXPECT_EQ(result.saved, 1u);
        EXPECT_TRUE(store->contains(c.entry.reading, c.entry.text, c.entry.mode));
        EXPECT_EQ(preview.newCount(*store), 0u);
    }
}

TEST_F(PreviewTest, OwnFormatFilesAreRestoredWithEveryField) {
    open();
    store->addUserWord("hao", "好", InputMode::chinese, std::nullopt);
    const std::vector<LearnedWord> words{stored(InputMode::chinese, "ni", "你", 9, true),
                                         stored(InputMode::chinese, "hao", "好", 4),
                                         stored(InputMode::japanese, "にほん", "日本", 2)};
    const DictionaryPreview preview = DictionaryPreview::read(file("own.txt", ownFile(words)));
    ASSERT_EQ(preview.format, DictionaryFormat::ravo);
    EXPECT_EQ(preview.entries.size(), 3u);
    ASSERT_TRUE(preview.restoredWords);
    EXPECT_EQ(preview.restoredWords->size(), 3u);
    // hao is in the store already, so two of the three words are new. All three are still saved,
    // and hao ends with the file's count of 4.
    EXPECT_EQ(preview.newCount(*store), 2u);
    const auto result = import(preview);
    EXPECT_TRUE(result.complete());
    EXPECT_EQ(result.saved, 3u);
    const LearnedWord ni = store->lookup("ni", InputMode::chinese).at(0);
    EXPECT_TRUE(ni.pinned);
    EXPECT_EQ(ni.count, 9);
    EXPECT_EQ(store->lookup("hao", InputMode::chinese).at(0).count, 4);
}

TEST_F(PreviewTest, OwnFormatKeepsRepeatedWordsAndRefusesMoreThanTheLimitAtOnce) {
    const LearnedWord ni = stored(InputMode::chinese, "ni", "你");
    const DictionaryPreview twice = DictionaryPreview::read(file("twice.txt", ownFile({ni, ni})));
    EXPECT_EQ(twice.entries.size(), 2u);
    EXPECT_EQ(twice.restoredWords->size(), 2u);

    std::string rows = std::string(RavoDictionaryFile::header) + "\n";
    const std::string row = "\tni\tlearned\t0\t1\t2026-01-01T00:00:00Z\t2026-01-01T00:00:00Z\n";
    // The bound is inclusive, so the file has one row more than the limit, but i % 10 makes only
    // ten different words, w0 to w9. The preview counts rows before removing repeats and refuses
    // the file.
    for (std::size_t i = 0; i <= DictionaryImporter::maximumEntries; ++i) rows += "english\tw" + std::to_string(i % 10) + row;
    const auto over = file("over.txt", rows);
    EXPECT_EQ(errorOf([&] { DictionaryPreview::read(over); }), Error::tooLarge);
    // The same file through the importer's path loses its duplicates first.
    EXPECT_EQ(DictionaryImporter::read(over, std::nullopt).size(), 10u);
    EXPECT_EQ(errorOf([&] { DictionaryPreview::read(file("empty.txt", std::string(RavoDictionaryFile::header) + "\n")); }),
              Error::unreadable);
}

TEST_F(PreviewTest, FilesThatGiveNoEntriesAreUnreadable) {
    EXPECT_EQ(errorOf([&] { DictionaryPreview::read(file("g.txt", "!Google\nno tab\n")); }), Error::unreadable);
    EXPECT_EQ(errorOf([&] { DictionaryPreview::read(file("bad.scel", "not a cell dictionary")); }), Error::unreadable);
    EXPECT_EQ(errorOf([&] { DictionaryPreview::read(file("x.txt", "你好\t世界\n")); }), Error::unrecognizedFormat);
    // The .scel name alone settles the format, so the missing file fails with the read's
    // FileError. A missing .txt has no known format and gives an ImportError, as the background
    // test below expects.
    EXPECT_THROW(DictionaryPreview::read(folder / "missing.scel"), platform::FileError);
    EXPECT_THROW(DictionaryPreview::read(file("r.plist", "junk")), platform::PropertyListError);
}

TEST_F(PreviewTest, TheLimitHoldsAcrossFiles) {
    const auto a = file("a.txt", wordList(60000, "a"));
    const auto b = file("b.txt", wordList(60000, "b"));
    const auto c = file("c.txt", wordList(40000, "c"));
    EXPECT_EQ(DictionaryPreview::readAll({a}).size(), 1u);
    // Each file alone is within the limit; only the sum of 120000 is over it.
    EXPECT_EQ(errorOf([&] { DictionaryPreview::readAll({a, b}); }), Error::tooLarge);
    const auto both = DictionaryPreview::readAll({a, c});  // exactly 100000
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].url, a);
    EXPECT_EQ(both[1].entries.size(), 40000u);
    // The first failure ends the read, before the total is counted.
    EXPECT_EQ(errorOf([&] { DictionaryPreview::readAll({a, b, file("x.txt", "你好\t世界\n")}); }),
              Error::unrecognizedFormat);
    EXPECT_TRUE(DictionaryPreview::readAll({}).empty());
}

// A store failure part-way through an import is reported with exactly what
// the committed batches hold, not as a file that could not be read.
TEST_F(PreviewTest, AStoreFailureReportsWhatWasSavedAndThatTheRestWasNot) {
    open();
    const DictionaryPreview preview = DictionaryPreview::read(file("big.txt", wordList(2500, "w")));
    platform::MainLoop loop(clock);
    std::optional<DictionaryPreview::ImportResult> result;
    // Called directly and not through import(), because the failure must be set up between the
    // first batch, written during this call, and the second, which waits for the loop.
    preview.importWords(*store, loop, [&](DictionaryPreview::ImportResult r) { result = r; });
    EXPECT_EQ(store->count(), 2000u);  // the first batch is in
    failInserts("words");
    loop.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->complete());
    EXPECT_THROW(std::rethrow_exception(result->error), SQLiteDatabase::Error);
    // count and saved cover the 2000 committed words, while total stays at all 2500 entries. The
    // failed batch of 500 leaves no row behind.
    EXPECT_EQ(result->count, 2000);
    EXPECT_EQ(result->saved, 2000u);
    EXPECT_EQ(result->total, 2500u);
    EXPECT_EQ(store->count(), 2000u);
    EXPECT_TRUE(store->contains("wq" + letters(1999), "词", InputMode::chinese));
    EXPECT_FALSE(store->contains("wq" + letters(2000), "词", InputMode::chinese));
}

TEST_F(PreviewTest, ImportingSeveralPreviewsSumsThemAndStopsAtTheFirstFailure) {
    open();
    std::vector<DictionaryPreview> previews{DictionaryPreview::read(file("a.txt", wordList(10, "a"))),
                                            DictionaryPreview::read(file("b.txt", wordList(2500, "b"))),
                                            DictionaryPreview::read(file("c.txt", wordList(5, "c")))};
    // With its first entry stored beforehand, a.txt brings nine new words: count is 9 + 2500 + 5 =
    // 2514, while saved takes in all 2515.
    store->addUserWord("aq" + letters(0), "词", InputMode::chinese, std::nullopt);
    platform::MainLoop loop(clock);
    std::optional<DictionaryPreview::ImportResult> result;
    DictionaryPreview::importAll(previews, *store, loop, [&](DictionaryPreview::ImportResult r) { result = r; });
    loop.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->complete());
    EXPECT_EQ(result->count, 9 + 2500 + 5);
    EXPECT_EQ(result->saved, 2515u);

    // With the store emptied, all ten words of a.txt are new this time. The old result is cleared
    // as well, or it would pass for the second run's.
    store->deleteAll();
    result.reset();
    DictionaryPreview::importAll(previews, *store, loop, [&](DictionaryPreview::ImportResult r) { result = r; });
    EXPECT_EQ(store->count(), 10u);  // the first preview, in one batch
    // Set once a.txt is in, so the failure strikes the first batch of b.txt. The total still
    // covers all three previews.
    failInserts("words");
    loop.runUntilIdle();
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->complete());
    EXPECT_EQ(result->count, 10);
    EXPECT_EQ(result->saved, 10u);
    EXPECT_EQ(result->total, 2515u);
    EXPECT_EQ(store->count(), 10u);
}

TEST_F(PreviewTest, ReadingInTheBackgroundPostsTheOutcomeBack) {
    platform::MainLoop loop(clock);
    std::optional<DictionaryPreview::ReadResult> good, bad, cancelled;
    DictionaryPreview::read(file("w.txt", "你好 nihao\n"), loop, [&](DictionaryPreview::ReadResult r) { good = r; });
    DictionaryPreview::read(folder / "none.txt", loop, [&](DictionaryPreview::ReadResult r) { bad = r; });
    // Cancelled before the loop has run, so its outcome must not be delivered, even if a worker
    // has already read the file.
    DictionaryPreview::read(file("v.txt", "你好 nihao\n"), loop, [&](DictionaryPreview::ReadResult r) { cancelled = r; })
        .cancel();
    // The order matters: the workers finish and post their outcomes, then the loop delivers them.
    // The other way round, the loop could go idle before they were posted.
    loop.waitForWorkers();
    loop.runUntilIdle();
    ASSERT_TRUE(good && good->preview);
    EXPECT_EQ(good->preview->entries.size(), 1u);
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->preview);
    EXPECT_THROW(std::rethrow_exception(bad->error), ImportError);
    EXPECT_FALSE(cancelled);
}

}  // namespace
}  // namespace ravo
