/*
 * Checks how import text is classified, from single readings and lines up to whole files. The
 * parsing rules are pure and run on literals, mostly in tables of input and expected result.
 * Format detection takes a path, so its fixture writes the bytes under a chosen name in a
 * temporary folder, because both name and content can decide. Input that fits no rule is expected
 * to give nullopt, not a best guess.
 */
#include <gtest/gtest.h>

#include "dictionaries/dictionary_entry.h"
#include "dictionaries/tests/fixtures.h"

namespace ravo {
namespace {

using platform::testing::TemporaryFolder;
using testing::writeFile;

// A reading has a mode only if all of it fits one script. Latin letters with spaces or apostrophes
// are Chinese, and kana with its long mark or middle dot is Japanese. Mixed scripts, full-width
// letters, tone marks, digits, kanji, hyphens and tabs give none, and neither do separators alone.
TEST(DictionaryEntry, ModeOfAReading) {
    struct Case {
        std::string_view reading;
        std::optional<InputMode> mode;
    } cases[] = {
        {"ni hao", InputMode::chinese},  {"xi'an", InputMode::chinese},     {"NiHao", InputMode::chinese},
        {"に ほん", InputMode::japanese}, {"コーヒー", InputMode::japanese},  {"かな・カナ", InputMode::japanese},
        {"ｎｉｈａｏ", std::nullopt},      {"nǐhǎo", std::nullopt},            {"ni3hao3", std::nullopt},
        {"にhon", std::nullopt},          {" ' '", std::nullopt},             {"", std::nullopt},
        {"ni-hao", std::nullopt},         {"日本", std::nullopt},              {"ni\thao", std::nullopt},
        {"e\u0301", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DictionaryEntry::modeForReading(c.reading), c.mode) << c.reading;
}

TEST(DictionaryEntry, EntryRule) {
    // Both sides are trimmed, but only the reading is folded, here from katakana to hiragana; the
    // text keeps its own spelling.
    EXPECT_EQ(DictionaryEntry::make(" カタカナ\t", " 片仮名 "),
              (DictionaryEntry{InputMode::japanese, "かたかな", "片仮名"}));
    // Latin readings are lower-cased, while the inner space, and below the apostrophe, stays.
    EXPECT_EQ(DictionaryEntry::make("Ni Hao", "你好"), (DictionaryEntry{InputMode::chinese, "ni hao", "你好"}));
    EXPECT_EQ(DictionaryEntry::make("xi'an", "西安"), (DictionaryEntry{InputMode::chinese, "xi'an", "西安"}));
    // Ideographic spaces are white space too.
    EXPECT_EQ(DictionaryEntry::make("\u3000にほん", "日本\u3000"), (DictionaryEntry{InputMode::japanese, "にほん", "日本"}));
    // Text that is empty after trimming makes no entry, however good the reading.
    EXPECT_EQ(DictionaryEntry::make("nihao", "   "), std::nullopt);
    EXPECT_EQ(DictionaryEntry::make("ni3hao", "你好"), std::nullopt);
}

// The two sides may come in either order, and the one that is a reading decides. A comma keeps the
// space inside "ni hao", but when spaces separate the columns the syllables are joined to "nihao".
// If both sides are kana the first is the reading: "カタカナ かたかな" folds the first and keeps the
// second as text. Quotes are removed and a third tab column is ignored. Lines with two Latin
// sides, no reading or three space-separated words give nothing.
TEST(DictionaryImporter, WordListLineRule) {
    struct Case {
        std::string_view line;
        std::optional<DictionaryEntry> entry;
    } cases[] = {
        {"你好,ni hao", DictionaryEntry{InputMode::chinese, "ni hao", "你好"}},
        {"你好，nihao", DictionaryEntry{InputMode::chinese, "nihao", "你好"}},
        {"にほん 日本", DictionaryEntry{InputMode::japanese, "にほん", "日本"}},
        {"日本 にほん", DictionaryEntry{InputMode::japanese, "にほん", "日本"}},
        {"日本\u3000にほん", DictionaryEntry{InputMode::japanese, "にほん", "日本"}},
        {"ni hao 你好", DictionaryEntry{InputMode::chinese, "nihao", "你好"}},
        {"你好 ni hao", DictionaryEntry{InputMode::chinese, "nihao", "你好"}},
        {"カタカナ かたかな", DictionaryEntry{InputMode::japanese, "かたかな", "かたかな"}},
        {"\"你好\"\t\"nihao\"", DictionaryEntry{InputMode::chinese, "nihao", "你好"}},
        {"nihao\t你好\t123", DictionaryEntry{InputMode::chinese, "nihao", "你好"}},
        {"ni hao nihao", std::nullopt},
        {"hello world", std::nullopt},
        {"日本 東京 にほん", std::nullopt},
        {"你好", std::nullopt},
        {"你好\t\t", std::nullopt},
        {"''\t\"\"", std::nullopt},
        {"世界,你好", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(DictionaryImporter::wordListEntry(c.line), c.entry) << c.line;
}

TEST(DictionaryLines, CutsAtEveryLineBreakAndDropsEmptyLines) {
    std::vector<std::string> lines;
    DictionaryLines::forEach("a\r\n\r\nb \tc\vd\fe\u0085f\u2028g\u2029h\ri\n\n", [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    // Space and tab do not cut, so "b \tc" stays one line; the doubled CR LF after "a" leaves no
    // empty line behind.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b \tc", "d", "e", "f", "g", "h", "i"}));
}

class DetectionTest : public ::testing::Test {
protected:
    std::optional<DictionaryFormat> detect(const std::string& name, std::string_view bytes) {
        // The name is part of the input, so each case chooses its own.
        return detectFormat(writeFile(folder / name, bytes));
    }
    TemporaryFolder folder{"ravo-detect"};
};

TEST_F(DetectionTest, NamesDecideWithoutOpeningTheFile) {
    // An empty file is enough here, and the extension matches in upper case.
    EXPECT_EQ(detect("Words.SCEL", ""), DictionaryFormat::sogouCell);
    EXPECT_EQ(detect("Text Substitutions.plist", "not a plist"), DictionaryFormat::textReplacements);
    EXPECT_EQ(detectFormat(folder / "words.dict.yaml"), DictionaryFormat::rime);  // not even there
    // A plain .yaml name does not settle it: the content needs a usable row, and a comment alone
    // is none.
    EXPECT_EQ(detect("table.yaml", "你好\tni hao\n"), DictionaryFormat::rime);
    EXPECT_EQ(detect("table.yaml", "# only a comment\n"), std::nullopt);
}

// A marker on the first line wins even when the rows below do not fit, as in the "!Google" row,
// and a byte order mark before it is ignored. Otherwise comments are passed over and the first
// content line decides by its columns: kana before the text is Google Japanese Input, text before
// its reading is Rime. Two columns without a reading give no format.
TEST_F(DetectionTest, FirstLinesAndFirstContentLines) {
    struct Case {
        std::string_view bytes;
        std::optional<DictionaryFormat> format;
    } cases[] = {
        {"\xEF\xBB\xBF# Ravo dictionary 2\n", DictionaryFormat::ravo},
        {"# Ravo dictionary of mine\n", DictionaryFormat::ravo},
        {"!Microsoft IME Dictionary Tool\n", DictionaryFormat::googleJapaneseInput},
        {"!!ATOK_TANGO_TEXT_HEADER_1\n", DictionaryFormat::atok},
        {"!Google\nno tabs here\n", DictionaryFormat::googleJapaneseInput},
        {"# comment\nかな\t仮名\t名詞\n", DictionaryFormat::googleJapaneseInput},
        {"仮名\tかな\n", DictionaryFormat::rime},
        {"你好\tni hao\t100\n", DictionaryFormat::rime},
        {"'ni'hao 你好\n", DictionaryFormat::sogouText},
        {"你好 ni hao\n", DictionaryFormat::wordList},
        {"你好\t世界\n", std::nullopt},
        {"\n\n# a\n! b\n#c\n", std::nullopt},
        {"", std::nullopt},
        {"\xFF\xFE\x00", std::nullopt},
        {"# ravo dictionary\n", std::nullopt},  // case matters, and it is a comment
    };
    for (const Case& c : cases) EXPECT_EQ(detect("words.txt", c.bytes), c.format) << c.bytes;
}

// Markers and columns can be recognised only after decoding, so each of these files would be
// missed if its bytes were taken as UTF-8.
TEST_F(DetectionTest, LegacyEncodingsAndUTF16AreDetected) {
    EXPECT_EQ(detect("a.txt", testing::utf16LE("!Microsoft IME\nかな\t仮名\n")), DictionaryFormat::googleJapaneseInput);
    EXPECT_EQ(detect("b.txt", testing::encoded("かな\t仮名\t名詞\n", "windows-31j")),
              DictionaryFormat::googleJapaneseInput);
    EXPECT_EQ(detect("c.txt", testing::encoded("'ni'hao 你好\n", "gb18030")), DictionaryFormat::sogouText);
}

TEST_F(DetectionTest, OnlyTheFirst4096BytesAreLookedAt) {
    // The first content line lies past 4096 bytes: not seen.
    EXPECT_EQ(detect("late.txt", std::string(5000, '#') + "\n你好\tni hao\n"), std::nullopt);
    // A prefix cut inside a character is still read.
    const std::string head = "你好 nihao\n";
    // The head is 13 bytes, so 4081 fillers bring the text to 4094. The three bytes of "好" then
    // sit at 4094 to 4096, and a prefix of 4096 bytes ends after the second.
    const std::string body = head + std::string(4094 - head.size(), 'x') + "好\n";
    ASSERT_GT(body.size(), 4096u);
    // Confirms that layout: the last byte of the prefix is a UTF-8 continuation byte, whose top
    // bits are 10.
    ASSERT_EQ(static_cast<unsigned char>(body[4095]) & 0xC0, 0x80);
    EXPECT_EQ(detect("cut.txt", body), DictionaryFormat::wordList);
}

// A missing path, a folder and a device all answer nullopt instead of throwing, so callers need no
// separate check first.
TEST_F(DetectionTest, WhatCannotBeReadIsNoFormat) {
    EXPECT_EQ(detectFormat(folder / "missing.txt"), std::nullopt);
    EXPECT_EQ(detectFormat(folder.path()), std::nullopt);
    EXPECT_EQ(detectFormat("/dev/null"), std::nullopt);
}

}  // namespace
}  // namespace ravo
