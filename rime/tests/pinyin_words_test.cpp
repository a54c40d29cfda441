/*
 * Checks the word table from single text lines up to its binary file. WordListLine::parse judges
 * one line; PinyinWords collects the accepted lines from a string, a list or a file and answers
 * two lookups, the log probability of a word with its syllables and the spellings listed for some
 * syllables. The ways of building a table are compared row by row through expectSameTable. The
 * binary tests write a table to a temporary folder and read it back, whole or damaged, where
 * damage has to end in a FileError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/files.h"
#include "rime/pinyin_words.h"
#include "rime/tests/support/test_folder.h"
#include "rime/word_list_line.h"

using namespace ravo;
using Syllables = std::vector<std::string>;

namespace {

std::vector<std::string> texts(const PinyinWords::Spellings& spellings) {
    std::vector<std::string> out;
    for (const auto& s : spellings) out.emplace_back(s.text);
    return out;
}

// std::span has no equality operator, so the rows are copied into vectors to be compared.
template <typename T>
std::vector<T> all(std::span<const T> rows) {
    return {rows.begin(), rows.end()};
}

// Compares the stored rows instead of lookup results, so a different order of rows fails too.
void expectSameTable(const PinyinWords& a, const PinyinWords& b) {
    EXPECT_EQ(all(a.words()), all(b.words()));
    EXPECT_EQ(all(a.readings()), all(b.readings()));
    EXPECT_EQ(all(a.spellingRows()), all(b.spellingRows()));
    EXPECT_EQ(a.spellingText(), b.spellingText());
}

}  // namespace

TEST(WordListLineTest, AcceptsOnlyThreeFieldsWithAFinitePositiveWeight) {
    // The weight has to fill its field: a space or any further text after it refuses the line, but
    // one carriage return at the end is dropped. 1e999 is beyond a double and is refused like
    // "inf". An empty word with an empty reading passes, since only the number of fields and the
    // weight are judged here.
    struct Case {
        const char* line;
        std::optional<double> weight;
    } cases[] = {
        {"你好\tni hao\t12", 12},  {"你好\tni hao\t1.5e2", 150}, {"你好\tni hao\t+3", 3},
        {"你好\tni hao\t7\r", 7},  {"\t\t1", 1},                {"你好\tni hao\t0", std::nullopt},
        {"你好\tni hao\t-1", std::nullopt},  {"你好\tni hao\tnan", std::nullopt},
        {"你好\tni hao\tinf", std::nullopt}, {"你好\tni hao\t1e999", std::nullopt},
        {"你好\tni hao\t 5", std::nullopt},  {"你好\tni hao\t5 ", std::nullopt},
        {"你好\tni hao\t12 x", std::nullopt}, {"你好\tni hao\t5\t", std::nullopt},
        {"你好\tni hao", std::nullopt},      {"你好\tni hao\t", std::nullopt},
        {"# heading", std::nullopt},         {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto line = WordListLine::parse(c.line);
        // Stops here on a mismatch, since the weight is compared only where both sides have one.
        ASSERT_EQ(line.has_value(), c.weight.has_value()) << c.line;
        if (line) {
            EXPECT_EQ(line->weight, *c.weight) << c.line;
        }
    }
    EXPECT_EQ(WordListLine::parse("你好\tni hao\t1")->syllableCount(), 2);
    EXPECT_EQ(WordListLine::parse("\t\t1")->syllableCount(), 0);
}

TEST(PinyinWordsTest, EmptyOrInvalidDataGivesAnEmptyTable) {
    // The last sample has nothing but refused lines: a zero weight, a negative one and a heading.
    for (const char* data : {"", "\n\n", "你\tni\t0\n好\thao\t-2\n# words\n"}) {
        const PinyinWords table{std::string_view(data)};
        EXPECT_TRUE(table.words().empty());
        EXPECT_EQ(table.logProbability("你", Syllables{"ni"}), std::nullopt);
        EXPECT_TRUE(table.spellings(Syllables{"ni"}).empty());
    }
}

TEST(PinyinWordsTest, ProbabilitiesAreRelativeToTheWholeTable) {
    const PinyinWords table{std::string_view("你\tni\t1\n好\thao\t3")};
    // The weights add up to 4, so the shares are 1/4 and 3/4, as natural logarithms.
    EXPECT_FLOAT_EQ(*table.logProbability("你", Syllables{"ni"}), std::log(0.25f));
    EXPECT_FLOAT_EQ(*table.logProbability("好", Syllables{"hao"}), std::log(0.75f));
    EXPECT_EQ(table.logProbability("好", Syllables{"ni"}), std::nullopt);
}

TEST(PinyinWordsTest, LineEndsAndFileFormsReadAlike) {
    const std::string lf = "你好\tni hao\t5\n你\tni\t3\n泥\tni\t2";
    // This form also ends in a line break, which the first one lacks; neither may add a row.
    const std::string crlf = "你好\tni hao\t5\r\n你\tni\t3\r\n泥\tni\t2\r\n";
    const PinyinWords table{std::string_view(lf)};
    expectSameTable(table, PinyinWords(crlf));
    expectSameTable(table, PinyinWords::fromLines({"你好\tni hao\t5", "你\tni\t3", "泥\tni\t2"}));
    test::TemporaryFolder folder;
    platform::atomicWrite(folder.path() / "words.txt", lf);
    expectSameTable(table, PinyinWords::fromFile(folder.path() / "words.txt"));
    EXPECT_THROW(PinyinWords::fromFile(folder.path() / "missing.txt"), platform::FileError);

    EXPECT_EQ(texts(table.spellings(Syllables{"ni"})), (std::vector<std::string>{"你", "泥"}));
    EXPECT_TRUE(table.logProbability("你好", Syllables{"ni", "hao"}));
    // Readings are matched as written, with single spaces between syllables: a doubled space or
    // one at the end keeps the word from being found.
    const PinyinWords spaced{std::string_view("你好\tni  hao\t5\n好\thao \t5")};
    EXPECT_EQ(spaced.logProbability("你好", Syllables{"ni", "hao"}), std::nullopt);
    EXPECT_EQ(spaced.logProbability("好", Syllables{"hao"}), std::nullopt);
}

TEST(PinyinWordsTest, GroupsListSixAdjacentSpellings) {
    std::vector<std::string> lines;
    // Seven words share the reading, one more than a lookup lists, so 揖 is left out of the
    // spellings but keeps its probability.
    for (const char* word : {"一", "衣", "医", "依", "伊", "壹", "揖"}) lines.push_back(std::string(word) + "\tyi\t10");
    lines.push_back("一\tyi\t20");  // same word again: its value wins, and it is listed again
    const auto table = PinyinWords::fromLines(lines);
    EXPECT_EQ(texts(table.spellings(Syllables{"yi"})),
              (std::vector<std::string>{"一", "衣", "医", "依", "伊", "壹"}));
    EXPECT_TRUE(table.logProbability("揖", Syllables{"yi"}));
    // The total is 7 × 10 + 20 = 90: the earlier line of 一 still weighs in it, although its value
    // was replaced.
    EXPECT_FLOAT_EQ(*table.logProbability("一", Syllables{"yi"}), std::log(20.0f / 90.0f));

    const auto twice = PinyinWords::fromLines({"你\tni\t1", "你\tni\t3", "好\thao\t1"});
    EXPECT_EQ(texts(twice.spellings(Syllables{"ni"})), (std::vector<std::string>{"你", "你"}));
    // The later 3 replaces the 1, but both stay in the total: 1 + 3 + 1 = 5.
    EXPECT_FLOAT_EQ(*twice.logProbability("你", Syllables{"ni"}), std::log(3.0f / 5.0f));

    // An interrupted group forms two groups; the later one is reachable.
    const auto split = PinyinWords::fromLines({"你\tni\t1", "好\thao\t1", "泥\tni\t1", "bad line", "拟\tni\t1"});
    // 好 closes the group of 你, so 泥 opens a new one. "bad line" gives no row and therefore does
    // not part 泥 from 拟.
    EXPECT_EQ(texts(split.spellings(Syllables{"ni"})), (std::vector<std::string>{"泥", "拟"}));
}

TEST(PinyinWordsTest, SpellingsHaveOneCharacterPerSyllable) {
    const auto table = PinyinWords::fromLines(
        {"一个\tyi\t50", "衣\tyi\t10", "\tyi\t3", "医\tyi\t1", "一\tyi ge\t5", "一个\tyi ge\t10"});
    // Left out are 一个, with two characters for one syllable, and the empty word. They do not end
    // the group either: 衣 and 医 are still listed together.
    EXPECT_EQ(texts(table.spellings(Syllables{"yi"})), (std::vector<std::string>{"衣", "医"}));
    EXPECT_EQ(texts(table.spellings(Syllables{"yi", "ge"})), (std::vector<std::string>{"一个"}));
    // The odd lines still weigh in the total, and remain looked-up words.
    EXPECT_FLOAT_EQ(*table.logProbability("衣", Syllables{"yi"}), std::log(10.0f / 79.0f));
    EXPECT_TRUE(table.logProbability("一个", Syllables{"yi"}));
}

TEST(PinyinWordsTest, TheBinaryFormReadsAsTheTextItCameFrom) {
    const auto table = PinyinWords::fromLines(
        {"你好\tni hao\t5", "你\tni\t3", "泥\tni\t2", "好\thao\t4", "号\thao\t1"});
    test::TemporaryFolder folder;
    const auto file = folder.path() / "words.bin";
    platform::atomicWrite(file, table.binary());
    const auto read = PinyinWords::fromBinaryFile(file);
    expectSameTable(table, read);
    EXPECT_EQ(texts(read.spellings(Syllables{"ni"})), (std::vector<std::string>{"你", "泥"}));
    EXPECT_EQ(texts(read.spellings(Syllables{"hao"})), (std::vector<std::string>{"好", "号"}));
    // The total survives the round trip: 5 + 3 + 2 + 4 + 1 = 15.
    EXPECT_FLOAT_EQ(*read.logProbability("你", Syllables{"ni"}), std::log(3.0f / 15.0f));
    EXPECT_EQ(read.logProbability("你", Syllables{"hao"}), std::nullopt);

    // A table without words has a valid binary form too, and reads back as empty.
    platform::atomicWrite(file, PinyinWords().binary());
    EXPECT_TRUE(PinyinWords::fromBinaryFile(file).spellings(Syllables{"ni"}).empty());
}

TEST(PinyinWordsTest, ABinaryTableOfTheWrongShapeIsRefused) {
    const std::string good = PinyinWords::fromLines({"你\tni\t3", "好\thao\t4"}).binary();
    test::TemporaryFolder folder;
    const auto file = folder.path() / "words.bin";
    std::string huge = good;
    const std::uint32_t many = 0xffffffff;
    // Puts the largest 32-bit number right behind the eight-byte marker. A reader that believed it
    // would look far beyond the end of the file. The copy is bytewise because the string gives no
    // promise of alignment for an integer.
    std::memcpy(huge.data() + 8, &many, sizeof many);
    // The length has to fit exactly: one byte less or one more is refused, as are an empty file
    // and one cut to 31 bytes. The fifth sample is whole but for its marker.
    for (const std::string& bytes : {std::string(), good.substr(0, 31), good.substr(0, good.size() - 1), good + "x",
                                     "RPWORDS2" + good.substr(8), huge}) {
        platform::atomicWrite(file, bytes);
        EXPECT_THROW(PinyinWords::fromBinaryFile(file), platform::FileError) << bytes.size();
    }
    EXPECT_THROW(PinyinWords::fromBinaryFile(folder.path() / "missing.bin"), platform::FileError);
}

// A table of the older layout (16-byte word and spelling rows) is refused
// with a message that says so, never read with this one's row sizes.
TEST(PinyinWordsTest, ABinaryTableOfAnOlderLayoutIsRefused) {
    const std::string good = PinyinWords::fromLines({"你\tni\t3", "好\thao\t4"}).binary();
    test::TemporaryFolder folder;
    const auto file = folder.path() / "words.bin";
    platform::atomicWrite(file, "RPWORDS1" + good.substr(8));
    // The message has to be examined, not just the type of the exception, hence the catch block.
    try {
        PinyinWords::fromBinaryFile(file);
        ADD_FAILURE() << "an older table was read";
    } catch (const platform::FileError& error) {
        // The test depends on the word "rebuild" in the message; rewording it there means changing
        // it here.
        EXPECT_NE(std::string(error.what()).find("rebuild"), std::string::npos) << error.what();
    }
}
