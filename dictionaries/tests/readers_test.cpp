/*
 * Feeds small hand-written exports of other input methods to the importer and compares what comes
 * back. The ImportReaders tests call one reader directly with text and check the entries in order,
 * often with the counts of skipped lines in a ReadReport. The ImportFileTest cases write real
 * files and go through DictionaryImporter::read, so encodings, format detection, duplicates and
 * the entry limit are covered there. A list that is refused as a whole shows up as an exception,
 * while a single bad line shows up as a count.
 */
#include <gtest/gtest.h>

#include "dictionaries/dictionary_importer.h"
#include "dictionaries/tests/fixtures.h"
#include "platform/property_list.h"
#include "platform/testing/property_lists.h"

namespace ravo {
namespace {

using DictionaryImporter::Error;
using DictionaryImporter::ImportError;
using platform::testing::TemporaryFolder;
using testing::writeFile;
using Entries = std::vector<DictionaryEntry>;

// Entries are compared exactly, so the reading has to be given in the form the reader produces:
// "nihao" for most sources, not "ni'hao" or "Ni Hao".
DictionaryEntry zh(std::string reading, std::string text) { return {InputMode::chinese, reading, text}; }
DictionaryEntry ja(std::string reading, std::string text) { return {InputMode::japanese, reading, text}; }

// Turns the exception of a refused import into its error code, so a test can tell unreadable from
// tooLarge and not just see that something was thrown.
constexpr auto errorOf = testing::importErrorOf;

TEST(ImportReaders, JapaneseImeLists) {
    ReadReport report;
    // Three of the eight lines are good. They show that the word class and the comment column are
    // dropped, that a katakana reading becomes hiragana, and that a Latin reading makes a Chinese
    // entry.
    const std::string text =
        "!Microsoft IME Dictionary Tool\n"
        "!comment\n"
        "カタカナ\t片仮名\t名詞\n"
        "にほん\t日本\t地名\tcomment\n"
        "# not special\t日本\n"
        "よみ\t\n"
        "only a field\n"
        "nihao\t你好\n";
    EXPECT_EQ(DictionaryImporter::readImeList(text, &report),
              (Entries{ja("かたかな", "片仮名"), ja("にほん", "日本"), zh("nihao", "你好")}));
    EXPECT_EQ(report.count(SkipReason::comment), 2u);
    // In this format "!" marks a comment and "#" does not. The line splits into two fields like
    // the others and fails on its reading.
    EXPECT_EQ(report.count(SkipReason::unknownReading), 1u);  // "# not special"
    EXPECT_EQ(report.count(SkipReason::emptyText), 1u);
    // "only a field" has no tab and so no text column at all, unlike the line before it, whose
    // text column is there but empty.
    EXPECT_EQ(report.count(SkipReason::malformedLine), 1u);
}

TEST(ImportReaders, SogouText) {
    ReadReport report;
    // The reading ends at the first space or tab and the rest is text, so the "12" stays in "你好
    // 12". Apostrophes are dropped, doubled ones too.
    const std::string text =
        "'ni'hao 你好 12\n"
        "'xi'an\t西安\n"
        "''zhong''guo 中国\n"
        "ni'hao 你好\n"
        "'nospace\n";
    EXPECT_EQ(DictionaryImporter::readSogouText(text, &report),
              (Entries{zh("nihao", "你好 12"), zh("xian", "西安"), zh("zhongguo", "中国")}));
    // The two are "ni'hao 你好", which lacks the leading apostrophe, and "'nospace", which has no
    // separator.
    EXPECT_EQ(report.count(SkipReason::malformedLine), 2u);
}

TEST(ImportReaders, RimeTablesStartAfterTheHeader) {
    // The row for 上面 stands before the first "..." and belongs to the header, so it gives no
    // entry. The second "..." does not end the table, since 中国 after it is still read. The row
    // with 一 alone has no reading and is dropped, as is the weight 100.
    const std::string table =
        "# Rime dictionary\n"
        "---\n"
        "name: mine\n"
        "上面\tshang mian\n"
        "...\n"
        "# comment\n"
        "你好\tni hao\t100\n"
        "世界\tShi Jie\n"
        "一\n"
        "...\n"
        "中国\tzhong guo\n";
    EXPECT_EQ(DictionaryImporter::readRime(table), (Entries{zh("nihao", "你好"), zh("shijie", "世界"), zh("zhongguo", "中国")}));
    // Without an end marker the table starts at the first line.
    EXPECT_EQ(DictionaryImporter::readRime("name: x\n你好\tni hao\n"), (Entries{zh("nihao", "你好")}));
}

TEST(ImportReaders, WordLists) {
    ReadReport report;
    // Either column may come first: the reader finds the reading by its script. In "hello world"
    // both sides could be a reading, so the line is counted as ambiguous and not guessed at.
    EXPECT_EQ(DictionaryImporter::readWordList("# words\n你好 ni hao\nにほん,日本\nhello world\n", &report),
              (Entries{zh("nihao", "你好"), ja("にほん", "日本")}));
    EXPECT_EQ(report.count(SkipReason::comment), 1u);
    EXPECT_EQ(report.count(SkipReason::ambiguousColumns), 1u);
}

// The items are pasted in as markup, so anything passed here must already be valid XML.
std::string replacementsXML(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><array>" +
           items + "</array></plist>\n";
}
// Neither string is escaped: a "<" or "&" in one would break the list around it.
std::string item(const std::string& shortcut, const std::string& phrase) {
    return "<dict><key>phrase</key><string>" + phrase + "</string><key>shortcut</key><string>" + shortcut +
           "</string></dict>";
}

TEST(ImportReaders, TextReplacementsInXMLAndBinaryPropertyLists) {
    // Five items, of which two are good. "ty2" fails as a reading because of its digit, and the
    // two malformed ones are the item without a phrase and the item whose shortcut is a number.
    const std::string xml = replacementsXML(item("omw", "On my way!") + item("ty2", "Thanks") +
                                            "<dict><key>shortcut</key><string>x</string></dict>" +
                                            "<dict><key>shortcut</key><integer>3</integer><key>phrase</key><string>p</string></dict>" +
                                            item("すし", "寿司"));
    const Entries expected{zh("omw", "On my way!"), ja("すし", "寿司")};
    ReadReport report;
    EXPECT_EQ(DictionaryImporter::readTextReplacements(xml, &report), expected);
    EXPECT_EQ(report.count(SkipReason::malformedLine), 2u);
    EXPECT_EQ(report.count(SkipReason::unknownReading), 1u);

    const std::string bytes = platform::testing::binaryPropertyList(xml);
    // Makes sure the helper really gave the binary form. With XML in its place the comparison
    // below would only repeat the one above.
    ASSERT_TRUE(bytes.starts_with("bplist00"));
    EXPECT_EQ(DictionaryImporter::readTextReplacements(bytes), expected);
}

TEST(ImportReaders, PropertyListsOfTheWrongShape) {
    // Bytes that cannot be parsed leave as the parser's own PropertyListError. A list that parses
    // but has the wrong shape becomes an ImportError, as the next cases show.
    EXPECT_THROW(DictionaryImporter::readTextReplacements("not a property list"), platform::PropertyListError);
    EXPECT_THROW(DictionaryImporter::readTextReplacements(""), platform::PropertyListError);
    const std::string dictionary =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>";
    EXPECT_EQ(errorOf([&] { DictionaryImporter::readTextReplacements(dictionary); }), Error::unreadable);
    // One string among the dictionaries refuses the whole list, while a dictionary that lacks a
    // key is skipped and counted.
    EXPECT_EQ(errorOf([&] { DictionaryImporter::readTextReplacements(replacementsXML(item("a", "b") + "<string>x</string>")); }),
              Error::unreadable);
    EXPECT_EQ(DictionaryImporter::readTextReplacements(replacementsXML("")), Entries{});
}

class ImportFileTest : public ::testing::Test {
protected:
    // Writes the bytes and gives back the path, so the call can stand inside the call to read.
    // GoogleTest makes a new fixture for each test, and with it a new folder object.
    std::filesystem::path file(const std::string& name, std::string_view bytes) { return writeFile(folder / name, bytes); }
    TemporaryFolder folder{"ravo-import"};
};

TEST_F(ImportFileTest, ExportsInEveryEncodingGiveTheSameWords) {
    const std::string japanese = "!Microsoft IME Dictionary Tool\r\nかな\t仮名\t名詞\r\nにほん\t日本\t地名\r\n";
    const Entries expected{ja("かな", "仮名"), ja("にほん", "日本")};
    // With nullopt as the format, read has to work out both the encoding and the format from the
    // file. The file name is printed on failure because the five cases differ in nothing else the
    // message would show.
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"utf8.txt", japanese},
             {"bom.txt", "\xEF\xBB\xBF" + japanese},
             {"le.txt", testing::utf16LE(japanese)},
             {"be.txt", testing::utf16BE(japanese)},
             {"sjis.txt", testing::encoded(japanese, "windows-31j")}}) {
        EXPECT_EQ(DictionaryImporter::read(file(name, bytes), std::nullopt), expected) << name;
    }
    const std::string chinese = "'ni'hao 你好\n'zhong'guo 中国\n";
    EXPECT_EQ(DictionaryImporter::read(file("gb.txt", testing::encoded(chinese, "gb18030")), std::nullopt),
              (Entries{zh("nihao", "你好"), zh("zhongguo", "中国")}));
    // The three header lines must not reach the entries, which also holds when the table is not in
    // UTF-8.
    const std::string rime = "---\nname: t\n...\n你好\tni hao\n";
    EXPECT_EQ(DictionaryImporter::read(file("t.dict.yaml", testing::encoded(rime, "gb18030")), std::nullopt),
              (Entries{zh("nihao", "你好")}));
}

TEST_F(ImportFileTest, DuplicatesGoAndTheFirstKeepsItsPlace) {
    // Lines three and six repeat the first, which makes two duplicates. "你好,ni hao" is no
    // duplicate: the comma splits the columns, the reading keeps its space, and "ni hao" differs
    // from "nihao".
    const std::string list = "你好 nihao\n世界 shijie\n你好 nihao\n你好,ni hao\nにほん 日本\n你好 nihao\n";
    ReadReport report;
    EXPECT_EQ(DictionaryImporter::read(file("w.txt", list), std::nullopt, &report),
              (Entries{zh("nihao", "你好"), zh("shijie", "世界"), zh("ni hao", "你好"), ja("にほん", "日本")}));
    EXPECT_EQ(report.count(SkipReason::duplicate), 2u);
}

TEST_F(ImportFileTest, ExactlyTheLimitIsAcceptedAndOneMoreDistinctEntryIsTooLarge) {
    std::string list;
    // The number makes each reading different. Identical lines would fall together as duplicates
    // and the list would stay far below the limit.
    for (std::size_t i = 0; i < DictionaryImporter::maximumEntries; ++i) list += "w" + std::to_string(i) + "\tword\n";
    const auto atLimit = file("limit.txt", list);
    EXPECT_EQ(DictionaryImporter::read(atLimit, DictionaryFormat::wordList).size(), DictionaryImporter::maximumEntries);
    // This list has one line more than the limit but no more distinct entries, because w0 is
    // already there. So the limit has to be applied after duplicates are dropped.
    EXPECT_EQ(DictionaryImporter::read(file("dup.txt", list + "w0\tword\n"), std::nullopt).size(),
              DictionaryImporter::maximumEntries);
    // Going over the limit refuses the import; the list is not cut down to the first entries.
    EXPECT_EQ(errorOf([&] { DictionaryImporter::read(file("over.txt", list + "extra\tword\n"), std::nullopt); }),
              Error::tooLarge);
}

TEST_F(ImportFileTest, FormatsGivenOrNotFound) {
    // Both columns are Chinese characters, so neither can serve as the reading and no format fits.
    EXPECT_EQ(errorOf([&] { DictionaryImporter::read(file("x.txt", "你好\t世界\n"), std::nullopt); }),
              Error::unrecognizedFormat);
    // A given format is used without a check: a Sogou text read as a Rime table gives nothing.
    EXPECT_EQ(DictionaryImporter::read(file("s.txt", "'ni'hao 你好\n"), DictionaryFormat::rime), Entries{});
    // A missing file and a folder in place of a file are file errors, kept apart from the
    // ImportError for content that was read but not understood.
    EXPECT_THROW(DictionaryImporter::read(folder / "missing.txt", DictionaryFormat::wordList), platform::FileError);
    EXPECT_THROW(DictionaryImporter::read(folder.path(), DictionaryFormat::wordList), platform::FileError);
    // FF FE is the UTF-16 little-endian mark, and the single byte after it is half a code unit.
    // Giving the format does not spare the file the check of its encoding.
    EXPECT_EQ(errorOf([&] { DictionaryImporter::read(file("bad.txt", "\xFF\xFE\x41"), DictionaryFormat::wordList); }),
              Error::unreadable);
}

}  // namespace
}  // namespace ravo

namespace ravo {
namespace {

// Parsing a property list takes about sixteen times its size in memory: one of
// more values than 100,000 replacements need is refused unparsed.
TEST(ImportReaders, PropertyListsOfMoreValuesThanTheLimitNeedsAreTooLarge) {
    std::string many = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    // These dictionaries and the two elements around them make 8 times the limit plus 16 values.
    // The list refused below has one dictionary more.
    for (std::size_t i = 0; i < 8 * DictionaryImporter::maximumEntries + 14; ++i) many += "<dict/>";
    const std::string tail = "</array></plist>";
    EXPECT_EQ(testing::importErrorOf([&] { DictionaryImporter::readTextReplacements(many + "<dict/>" + tail); }),
              DictionaryImporter::Error::tooLarge);
    // The plist and array elements count too.
    EXPECT_EQ(platform::PropertyList::valueCountBound(many + tail), 8 * DictionaryImporter::maximumEntries + 16);
    // A binary list says its object count in its trailer.
    std::string binary = "bplist00" + std::string(32, '\0');
    // The trailer is the last 32 bytes and holds the object count as eight big-endian bytes, here
    // at indexes 16 to 23 of 40. This sets the lowest byte, so the count is 3.
    binary[binary.size() - 17] = 3;
    EXPECT_EQ(platform::PropertyList::valueCountBound(binary), 3u);
    // Sets the highest byte of the same count, which now claims an enormous number of objects in a
    // list of 40 bytes. The refusal must come from the claimed count, before anything is allocated
    // for it.
    binary[binary.size() - 24] = '\x7F';
    EXPECT_EQ(testing::importErrorOf([&] { DictionaryImporter::readTextReplacements(binary); }),
              DictionaryImporter::Error::tooLarge);
}

}  // namespace
}  // namespace ravo
