/*
 * Builds Sogou cell dictionaries byte by byte with ScelBuilder and checks what the parser makes of
 * them. Such a file holds a table of numbered syllables and, from a fixed offset on, groups of
 * words; a group spells its shared reading as indices into the table. Most tests start from niHao,
 * add groups or raw bytes, and compare the entries read. Three outcomes are kept apart: a bad size
 * or signature throws, a group or word that gives nothing is skipped and may be counted, and
 * damage among the groups ends the read but keeps the earlier words.
 */
#include <gtest/gtest.h>

#include "dictionaries/sogou_cell_dictionary.h"
#include "dictionaries/tests/fixtures.h"

namespace ravo {
namespace {

using DictionaryImporter::Error;
using DictionaryImporter::ImportError;
using testing::ScelBuilder;
using Entries = std::vector<DictionaryEntry>;

DictionaryEntry zh(std::string reading, std::string text) { return {InputMode::chinese, reading, text}; }

// The indices 0, 1 and 7 leave a gap on purpose: a syllable is found by its number, not by its
// place in the table.
ScelBuilder niHao() { return std::move(ScelBuilder().syllable(0, "ni").syllable(1, "hao").syllable(7, "zhong")); }

// True just for an ImportError of the kind unreadable. A normal return or another kind of
// ImportError gives false, and an exception of another type passes through and fails the test.
bool unreadable(std::string_view bytes) {
    try {
        SogouCellDictionary::read(bytes);
    } catch (const ImportError& e) {
        return e.error() == Error::unreadable;
    }
    return false;
}

TEST(SogouCellDictionary, ReadsGroupsOfWordsSharingAReading) {
    // The 300 bytes after 拟好 are extra data of that word. The reader has to step over them by
    // their length, or it would not find the group of 中.
    const std::string bytes = niHao()
                                  .group({0, 1}, {{"你好"}, {"拟好", std::string(300, 'x')}})
                                  .group({7}, {{"中"}})
                                  .bytes();
    EXPECT_EQ(SogouCellDictionary::read(bytes), (Entries{zh("nihao", "你好"), zh("nihao", "拟好"), zh("zhong", "中")}));
}

TEST(SogouCellDictionary, SizeAndSignature) {
    std::string bytes = niHao().bytes();
    // Without groups the file ends exactly where they would begin. That is still too short; one
    // byte more is enough to be accepted, though it holds no word.
    ASSERT_EQ(bytes.size(), SogouCellDictionary::wordGroupsOffset);
    EXPECT_TRUE(unreadable(bytes));  // 9768 bytes
    EXPECT_EQ(SogouCellDictionary::read(bytes + "\x01"), Entries{});
    std::string wrong = niHao().group({0}, {{"你"}}).bytes();
    // Changes one byte of the signature. The file has a group, so its size cannot be the reason
    // for the refusal.
    wrong[7] = '\x02';
    EXPECT_TRUE(unreadable(wrong));
    EXPECT_TRUE(unreadable(""));
}

TEST(SogouCellDictionary, GroupsThatGiveNoWords) {
    ReadReport report;
    const std::string bytes = niHao()
                                  .group({0, 99}, {{"你?"}})  // unknown syllable: the group goes
                                  .group({}, {{"空"}})        // no reading
                                  .group({0}, {})            // no words
                                  .group({1}, {{""}, {"好"}})
                                  .bytes();
    // An unknown syllable drops its whole group and is counted once, not once per word. An empty
    // word drops only itself, so 好 from the same group stays. The group without words adds to no
    // count.
    EXPECT_EQ(SogouCellDictionary::read(bytes, &report), (Entries{zh("hao", "好")}));
    EXPECT_EQ(report.count(SkipReason::unknownSyllable), 1u);
    EXPECT_EQ(report.count(SkipReason::unknownReading), 1u);
    EXPECT_EQ(report.count(SkipReason::emptyText), 1u);
}

TEST(SogouCellDictionary, AnEmptyFirstSyllableRecordLeavesTheTableEmpty) {
    // A first record with length zero ends the table, so "ni" after it is not taken in. Index 1 is
    // then unknown and its group gives nothing, but the file as a whole is not refused.
    const std::string bytes = ScelBuilder()
                                  .tableBytes(ScelBuilder::u16(0) + ScelBuilder::u16(0))
                                  .syllable(1, "ni")
                                  .group({1}, {{"你"}})
                                  .bytes();
    EXPECT_EQ(SogouCellDictionary::read(bytes), Entries{});
}

TEST(SogouCellDictionary, ALaterRecordOfAnIndexReplacesTheEarlier) {
    EXPECT_EQ(SogouCellDictionary::read(ScelBuilder().syllable(3, "na").syllable(3, "ni").group({3}, {{"你"}}).bytes()),
              (Entries{zh("ni", "你")}));
}

TEST(SogouCellDictionary, DamageEndsTheReadAndKeepsTheWordsBefore) {
    const std::string good = niHao().group({0, 1}, {{"你好"}}).bytes();
    struct Case {
        const char* name;
        // Bytes put after a good group. The fields are 16-bit: word count, length of the index
        // list in bytes, the indices, length of the word in bytes. In the first case they are 1,
        // 2, 0 and 3, and a word of 3 bytes cannot be UTF-16, which takes two bytes per unit.
        std::string tail;
    } cases[] = {
        {"odd word length", ScelBuilder::u16(1) + ScelBuilder::u16(2) + ScelBuilder::u16(0) + ScelBuilder::u16(3) + "abc"},
        {"word past the end", ScelBuilder::u16(1) + ScelBuilder::u16(2) + ScelBuilder::u16(0) + ScelBuilder::u16(40) + "ab"},
        {"extension past the end",
         ScelBuilder::u16(1) + ScelBuilder::u16(2) + ScelBuilder::u16(0) + ScelBuilder::u16(2) + "a\0" +
             ScelBuilder::u16(500)},
        {"indices past the end", ScelBuilder::u16(1) + ScelBuilder::u16(40) + ScelBuilder::u16(0)},
        {"cut length field", ScelBuilder::u16(1) + ScelBuilder::u16(2) + ScelBuilder::u16(0) + "\x02"},
        {"cut group header", "\x01\x00\x02"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SogouCellDictionary::read(good + c.tail), (Entries{zh("nihao", "你好")})) << c.name;
}

TEST(SogouCellDictionary, AnOddIndexListLengthDoesNotSkipItsLastByte) {
    // P = 3: one index, and the word count's field starts right after it.
    const std::string group = ScelBuilder::u16(1) + ScelBuilder::u16(3) + ScelBuilder::u16(0) + ScelBuilder::u16(2) +
                              testing::encoded("你", "UTF-16LE") + ScelBuilder::u16(0);
    // Stepping on by all three bytes would take the word length from the bytes 00 60, which is
    // 24576, and the word would be lost as running past the end.
    EXPECT_EQ(SogouCellDictionary::read(niHao().groupBytes(group).bytes()), (Entries{zh("ni", "你")}));
}

TEST(SogouCellDictionary, LoneSurrogatesBecomeReplacementCharacters) {
    // 0x4F60 is 你. 0xD800 is the first half of a surrogate pair, and no second half follows. The
    // word is kept with U+FFFD in place of the stray half.
    const std::string word = ScelBuilder::u16(0x4F60) + ScelBuilder::u16(0xD800);
    const std::string group = ScelBuilder::u16(1) + ScelBuilder::u16(2) + ScelBuilder::u16(0) + ScelBuilder::u16(4) +
                              word + ScelBuilder::u16(0);
    EXPECT_EQ(SogouCellDictionary::read(niHao().groupBytes(group).bytes()), (Entries{zh("ni", "你\uFFFD")}));
}

TEST(SogouCellDictionary, AReadingRepeatingAHugeSyllableIsRefusedNotGrown) {
    // The table's last record may run past its end into the word groups. One
    // of 40000 bytes named 3000 times would make a reading of over 60 MB.
    using SogouCellDictionary::syllableTableOffset;
    // The record for "ni" takes 8 bytes and the filler's own header 4, so the next record starts
    // at 0x2620, which is 9760. That is 8 bytes before the word groups: its header still fits, and
    // its 40000 bytes run on into them.
    const std::size_t filler = 0x2620 - syllableTableOffset - 8 - 4;
    ScelBuilder builder;
    builder.syllable(0, "ni")
        .tableBytes(ScelBuilder::u16(2) + ScelBuilder::u16(static_cast<std::uint16_t>(filler)) + std::string(filler, 'a'))
        .tableBytes(ScelBuilder::u16(1) + ScelBuilder::u16(40000))
        .group(std::vector<std::uint16_t>(3000, 1), {{"长"}})
        .group({0}, {{"你"}})
        .groupBytes(std::string(40000, '\0'));
    ReadReport report;
    // The group after the refused one is still read, so an overlong reading costs its own group
    // and nothing more. The block of zeros at the end makes the file long enough to hold the 40000
    // bytes the record claims.
    EXPECT_EQ(SogouCellDictionary::read(builder.bytes(), &report), (Entries{zh("ni", "你")}));
    EXPECT_EQ(report.count(SkipReason::tooLong), 1u);
}

}  // namespace
}  // namespace ravo
