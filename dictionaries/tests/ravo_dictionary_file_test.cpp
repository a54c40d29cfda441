/*
 * Pins down the tab-separated text of the app's own dictionary file and the dates inside it. Words
 * and deletions are encoded and decoded again, and hand-written rows show what the decoder
 * accepts, fills in or leaves out without giving up the rest of the file. A fixed header and a
 * builder that gives its words the same two dates let the expected bytes be written out in full.
 */
#include "dictionaries/ravo_dictionary_file.h"

#include <gtest/gtest.h>

#include "dictionaries/internet_date.h"
#include "dictionaries/tests/fixtures.h"

namespace ravo {
namespace {

using Kind = LearnedWord::Kind;
using RavoDictionaryFile::Contents;

// Written out here and not taken from the encoder, so a change to either line fails the exact
// comparisons. The second line names the ten columns of a word row.
const std::string head = "# Ravo dictionary 2\n# mode\treading\ttext\tkind\tpinned\tcount\tfirst used\tlast used\tshown\tscript\n";

Date at(std::string_view iso) { return *InternetDate::parse(iso); }

LearnedWord word(InputMode mode, std::string reading, std::string text, Kind kind = Kind::learned,
                 std::int64_t count = 1, std::optional<std::string> shown = std::nullopt,
                 std::optional<ChineseScript> script = std::nullopt, bool pinned = false) {
    return LearnedWord::make(0, mode, std::move(reading), std::move(text), kind, count, pinned,
                             at("2026-01-02T03:04:05Z"), at("2026-06-01T08:30:00Z"), std::move(shown), script);
}

TEST(InternetDate, WritesWholeSecondsAndReadsOffsets) {
    EXPECT_EQ(InternetDate::format(Date{0}), "2001-01-01T00:00:00Z");
    // Parts of a second are cut towards the past, also before 2001: -0.25 belongs to the last
    // second of the day before.
    EXPECT_EQ(InternetDate::format(Date{-0.25}), "2000-12-31T23:59:59Z");
    EXPECT_EQ(InternetDate::format(Date{86400.9}), "2001-01-02T00:00:00Z");
    // Dates beyond years 1 to 9999 are held at the nearest end, as the year has four digits; NaN
    // becomes second 0.
    EXPECT_EQ(InternetDate::format(Date{1e300}), "9999-12-31T23:59:59Z");
    EXPECT_EQ(InternetDate::format(Date{-1e300}), "0001-01-01T00:00:00Z");
    EXPECT_EQ(InternetDate::format(Date{std::nan("")}), "2001-01-01T00:00:00Z");
    EXPECT_EQ(InternetDate::parse("2001-01-01T09:00:00+09:00"), Date{0});
    EXPECT_EQ(InternetDate::parse("2000-12-31T23:30:00-00:30"), Date{0});
    // Fractions, a missing zone, a lower-case z and an offset without a colon are refused, as are
    // days, hours and months that don't exist. The last two look valid, but their offsets carry
    // them out of range: 00:00:00+00:01 on the first day falls in the year before.
    for (std::string_view bad : {"2001-01-01T00:00:00", "2001-01-01T00:00:00.5Z", "2001-02-29T00:00:00Z",
                                 "2001-01-01 00:00:00Z", "2001-01-01T24:00:00Z", "2001-13-01T00:00:00Z",
                                 "2001-01-01T00:00:00+0900", " 2001-01-01T00:00:00Z", "2001-01-01T00:00:00z",
                                 "0000-06-01T00:00:00Z", "0001-01-01T00:00:00+00:01", "9999-12-31T23:59:59-00:01"})
        EXPECT_EQ(InternetDate::parse(bad), std::nullopt) << bad;
    EXPECT_EQ(InternetDate::parse("2024-02-29T00:00:00Z").has_value(), true);
    EXPECT_EQ(InternetDate::format(*InternetDate::parse("0001-01-01T00:00:00Z")), "0001-01-01T00:00:00Z");
    EXPECT_EQ(InternetDate::format(*InternetDate::parse("9999-12-31T23:59:59Z")), "9999-12-31T23:59:59Z");
}

TEST(RavoDictionaryFile, EmptyListsGiveTheTwoHeaderLines) {
    EXPECT_EQ(RavoDictionaryFile::encode({}, {}), head);
}

TEST(RavoDictionaryFile, RowsAreSortedAndCleaned) {
    // Tabs and line ends inside a field would split the row, so each becomes a space, with CR LF
    // counting as one. The negative count is written as it is.
    const std::vector<LearnedWord> words{
        word(InputMode::japanese, "にほん", "日本"),
        word(InputMode::chinese, "zhongguo", "中国", Kind::user, 12, "中國", ChineseScript::traditionalTaiwan, true),
        word(InputMode::english, "hello", "hello", Kind::learned, -3),
        word(InputMode::chinese, "a\tb", "x\r\ny\u2028z", Kind::learned, 0, "s\nt"),
        word(InputMode::chinese, "zhongguo", "中华"),
    };
    const std::vector<WordDeletion> deletions{
        {InputMode::japanese, "かな", "仮名", Kind::user, at("2026-03-01T00:00:00Z")},
        {InputMode::chinese, "ni", "你", Kind::learned, at("2026-03-02T00:00:00Z")},
    };
    // Words are sorted by mode, reading and text, so 中华 comes before 中国 (华 is U+534E, 国 is
    // U+56FD). Deletions follow in a sorted block of their own, with eight cells, count 0 and the
    // deletion date in both date columns.
    EXPECT_EQ(RavoDictionaryFile::encode(words, deletions),
              head +
                  "chinese\ta b\tx y z\tlearned\t0\t0\t2026-01-02T03:04:05Z\t2026-06-01T08:30:00Z\ts t\t\n"
                  "chinese\tzhongguo\t中华\tlearned\t0\t1\t2026-01-02T03:04:05Z\t2026-06-01T08:30:00Z\t中华\t\n"
                  "chinese\tzhongguo\t中国\tuser\t1\t12\t2026-01-02T03:04:05Z\t2026-06-01T08:30:00Z\t中國\ttraditionalTaiwan\n"
                  "english\thello\thello\tlearned\t0\t-3\t2026-01-02T03:04:05Z\t2026-06-01T08:30:00Z\thello\t\n"
                  "japanese\tにほん\t日本\tlearned\t0\t1\t2026-01-02T03:04:05Z\t2026-06-01T08:30:00Z\t日本\t\n"
                  "chinese\tni\t你\tdeleted learned\t0\t0\t2026-03-02T00:00:00Z\t2026-03-02T00:00:00Z\n"
                  "japanese\tかな\t仮名\tdeleted user\t0\t0\t2026-03-01T00:00:00Z\t2026-03-01T00:00:00Z\n");
}

TEST(RavoDictionaryFile, SortsByComposedFormsAndKeepsTiesInOrder) {
    // "é" decomposed sorts as the composed U+00E9, after "f".
    const std::vector<LearnedWord> words{word(InputMode::english, "e\u0301", "1"), word(InputMode::english, "f", "2"),
                                         word(InputMode::english, "f", "2", Kind::user)};
    const Contents back = RavoDictionaryFile::decodeContents(RavoDictionaryFile::encode(words, {}));
    ASSERT_EQ(back.words.size(), 3u);
    EXPECT_EQ(back.words[0].reading, "f");
    EXPECT_EQ(back.words[0].kind, Kind::learned);
    EXPECT_EQ(back.words[1].kind, Kind::user);
    EXPECT_EQ(back.words[2].reading, "e\u0301");  // written as it was
}

TEST(RavoDictionaryFile, BytesThatAreNotUTF8InAWordDoNotSpoilTheFile) {
    // The stray byte is written as U+FFFD. Left in, it would make the whole file invalid UTF-8,
    // and the decoder, which also reads other encodings, could misread the other rows.
    const std::vector<LearnedWord> words{word(InputMode::chinese, "ni", "你\xFF"), word(InputMode::chinese, "hao", "好")};
    const std::string bytes = RavoDictionaryFile::encode(words, {});
    EXPECT_TRUE(platform::text::isValidUTF8(bytes));
    const auto back = RavoDictionaryFile::decode(bytes);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].text, "好");
    EXPECT_EQ(back[1].text, "你\uFFFD");
}

TEST(RavoDictionaryFile, EncodingAndDecodingGiveTheWordsBack) {
    std::vector<LearnedWord> words{
        word(InputMode::chinese, "zhongguo", "中国", Kind::user, 12, "中國", ChineseScript::traditional, true),
        word(InputMode::japanese, "にほん", "日本", Kind::learned, 1),
        word(InputMode::english, "cafe", "café", Kind::learned, 5),
    };
    words[1].id = 42;
    words[1].lastUsed = words[1].lastUsed.adding(0.75);  // sub-second parts are cut
    const std::vector<WordDeletion> deletions{{InputMode::chinese, "ni", "你", Kind::user, at("2026-03-02T00:00:00Z")}};
    const Contents back = RavoDictionaryFile::decodeContents(RavoDictionaryFile::encode(words, deletions));
    // Decoding gives the sorted order: Chinese, English, Japanese. The id 42 is not in the file,
    // so it comes back as 0.
    std::vector<LearnedWord> expected{words[0], words[2], words[1]};
    expected[2].id = 0;
    expected[2].lastUsed = at("2026-06-01T08:30:00Z");
    EXPECT_EQ(back.words, expected);
    EXPECT_EQ(back.deletions, deletions);
}

TEST(RavoDictionaryFile, RowsThatBreakARuleAreLeftOut) {
    const std::string d = "\t2026-01-01T00:00:00Z\t2026-02-01T00:00:00Z";
    // A row needs eight cells, a reading, a text, exact spelling of mode and kind, and two full
    // dates. The count must fit a signed 64-bit integer: +7 passes, while "7 " and
    // 9223372036854775808, one past the maximum, drop the row. Deletions follow the same rules for
    // count and dates, but "yes" in the pinned cell does no harm.
    struct Case {
        std::string row;
        bool kept;
    } cases[] = {
        {"chinese\tni\t你\tuser\t0\t1" + d, true},  // 8 cells
        {"chinese\tni\t你\tuser\t0" + d, false},     // 7
        {"Chinese\tni\t你\tuser\t0\t1" + d, false},
        {"chinese\t\t你\tuser\t0\t1" + d, false},
        {"chinese\tni\t\tuser\t0\t1" + d, false},
        {"chinese\tni\t你\tUser\t0\t1" + d, false},
        {"chinese\tni\t你\tuser\t0\t+7" + d, true},
        {"chinese\tni\t你\tuser\t0\t7 " + d, false},
        {"chinese\tni\t你\tuser\t0\t" + d, false},
        {"chinese\tni\t你\tuser\t0\t+-7" + d, false},
        {"chinese\tni\t你\tuser\t0\t9223372036854775807" + d, true},
        {"chinese\tni\t你\tuser\t0\t9223372036854775808" + d, false},
        {"chinese\tni\t你\tuser\t0\t1\t2026-01-01\t2026-02-01T00:00:00Z", false},
        {"chinese\tni\t你\tdeleted\t0\t1" + d, false},
        {"chinese\tni\t你\tdeleted User\t0\t1" + d, false},
        {"chinese\tni\t你\tdeleted user\t0\tx" + d, false},
        {"chinese\tni\t你\tdeleted user\t0\t0\tnot a date\t2026-02-01T00:00:00Z", false},
        {"chinese\tni\t你\tdeleted learned\tyes\t0" + d, true},
    };
    for (const Case& c : cases) {
        const Contents contents = RavoDictionaryFile::decodeContents(head + c.row + "\n");
        EXPECT_EQ(contents.words.size() + contents.deletions.size(), c.kept ? 1u : 0u) << c.row;
    }
}

TEST(RavoDictionaryFile, CellsOfAWordRow) {
    const std::string d = "\t2026-01-01T00:00:00Z\t2026-02-01T09:00:00+09:00";
    const auto read = [&](const std::string& rest) {
        // Four cells are given here and four run from pinned to last used, so the shown form is
        // the ninth cell and the script the tenth.
        auto words = RavoDictionaryFile::decode("chinese\tzhongguo\t中国\tlearned" + rest + "\n");
        EXPECT_EQ(words.size(), 1u) << rest;
        return words.empty() ? LearnedWord{} : words[0];
    };
    const LearnedWord nine = read("\t1\t-4" + d + "\t中國");
    EXPECT_EQ(nine.shown, "中国");  // nine cells: the shown form is the text
    EXPECT_EQ(nine.script, std::nullopt);
    EXPECT_TRUE(nine.pinned);
    EXPECT_EQ(nine.count, -4);
    EXPECT_EQ(nine.lastUsed, at("2026-02-01T00:00:00Z"));
    // An empty shown form falls back to the text, and the script beside it is dropped too.
    const LearnedWord emptyShown = read("\t0\t1" + d + "\t\tsimplified");
    EXPECT_EQ(emptyShown.shown, "中国");
    EXPECT_EQ(emptyShown.script, std::nullopt);
    // "true" does not mean pinned, as 1 does above. Cells after the tenth are ignored.
    const LearnedWord full = read("\ttrue\t1" + d + "\t中國\ttraditionalHongKong\textra\tcells");
    EXPECT_FALSE(full.pinned);
    EXPECT_EQ(full.shown, "中國");
    EXPECT_EQ(full.script, ChineseScript::traditionalHongKong);
    EXPECT_EQ(read("\t0\t1" + d + "\t中國\tTraditional").script, std::nullopt);
    EXPECT_EQ(read("\t0\t1" + d + "\t中國\t").id, 0);
}

TEST(RavoDictionaryFile, HeadersCommentsLineEndsAndEncodings) {
    const std::string rows =
        "chinese\tni\t你\tuser\t0\t1\t2026-01-01T00:00:00Z\t2026-02-01T00:00:00Z\t你\t\n"
        "# a comment between rows\n"
        "japanese\tかな\t仮名\tdeleted learned\t0\t0\t2026-03-01T00:00:00Z\t2026-03-02T00:00:00Z\n"
        "japanese\tにほん\t日本\tlearned\t0\t2\t2026-01-01T00:00:00Z\t2026-02-01T00:00:00Z\t日本\t\n";
    const Contents lf = RavoDictionaryFile::decodeContents("# Ravo dictionary 7\n" + rows);
    ASSERT_EQ(lf.words.size(), 2u);
    ASSERT_EQ(lf.deletions.size(), 1u);
    // The row's two dates are a day apart, and the second one counts.
    EXPECT_EQ(lf.deletions[0].deletedAt, at("2026-03-02T00:00:00Z"));
    EXPECT_EQ(RavoDictionaryFile::decodeContents(rows), lf);  // no header at all
    std::string crlf;
    // Each line end becomes two CR LF pairs, which also puts an empty line between rows.
    for (char c : rows) crlf += c == '\n' ? std::string("\r\n\r\n") : std::string(1, c);
    EXPECT_EQ(RavoDictionaryFile::decodeContents(crlf), lf);
    EXPECT_EQ(RavoDictionaryFile::decodeContents(testing::utf16LE(rows)), lf);
    EXPECT_EQ(RavoDictionaryFile::decodeContents(testing::encoded(rows, "gb18030")), lf);
    // Takes everything from the first Japanese row on: one deletion and one word. Checking for
    // that word keeps two empty results from passing as equal.
    const std::string japanese = rows.substr(rows.find("japanese"));
    const Contents japaneseOnly = RavoDictionaryFile::decodeContents(japanese);
    ASSERT_EQ(japaneseOnly.words.size(), 1u);
    EXPECT_EQ(RavoDictionaryFile::decodeContents(testing::encoded(japanese, "windows-31j")), japaneseOnly);
    // A single byte after the UTF-16 mark is half a code unit; the result is empty contents, not
    // an exception.
    EXPECT_EQ(RavoDictionaryFile::decodeContents("\xFF\xFE\x41"), Contents{});
}

}  // namespace
}  // namespace ravo
