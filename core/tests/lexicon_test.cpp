/*
 * Checks how word lists and dictionaries are read and how their syllables are used to judge Latin
 * input. Files are split into lines and held as an ordinary or a packed set, which must agree; the
 * dictionary parsers pick columns and weights from text given directly. The syllables then feed
 * two users: one cuts a spelling into a wanted number of syllables, the other decides whether text
 * is pinyin and whether it should be placed first or last. Unreadable files and malformed lines
 * lead to fewer words, not to exceptions.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text_analysis/latin_inference.h"
#include "core/text_analysis/lexicon.h"
#include "core/log.h"
#include "core/text_analysis/pinyin_syllabary.h"
#include "core/tests/text_analysis_fixtures.h"
#include "platform/files.h"
#include "platform/log.h"

using namespace ravo;
using ravo::testing::TempFolder;

namespace {
WordSet set(std::initializer_list<const char*> words) {
    WordSet s;
    for (const char* w : words) s.emplace(w);
    return s;
}

// The log is shared by the whole process, so the needle should be a full path in a fresh temporary
// folder; lines from other tests then do not count.
std::size_t logLinesMentioning(const std::string& needle) {
    auto entries = platform::LogStore::shared().entries(Log::subsystem);
    return std::count_if(entries.begin(), entries.end(),
                         [&](const platform::LogEntry& e) { return e.message.find(needle) != std::string::npos; });
}
}  // namespace

TEST(Lexicon, LoadSplitsAtEveryLineBreakAndKeepsSpaces) {
    TempFolder dir;
    // CR LF is one break, and empty lines give no word. NEL and the two Unicode separators split
    // as well, but a trailing space belongs to its word.
    platform::atomicWrite(dir.path / "list.txt", "a\r\nb\n\nc\rd\ve\ff\xC2\x85g\xE2\x80\xA8h\xE2\x80\xA9i \n");
    EXPECT_EQ(Lexicon::load("list.txt", dir.path), set({"a", "b", "c", "d", "e", "f", "g", "h", "i "}));
}

TEST(Lexicon, MissingOrUndecodableFileGivesEmptySetAndIsLoggedOnce) {
    TempFolder dir;
    // The valid first line does not save the file: bytes that are not UTF-8 make the whole of it
    // unusable.
    platform::atomicWrite(dir.path / "bad.txt", "ok\n\xFF\xFE\n");
    const std::string missing = (dir.path / Lexicon::syllablesFile).string();
    const std::string bad = (dir.path / "bad.txt").string();
    EXPECT_TRUE(Lexicon::load(Lexicon::syllablesFile, dir.path).empty());
    // The second attempt fails the same way but must not add a second log line.
    EXPECT_TRUE(Lexicon::load(Lexicon::syllablesFile, dir.path).empty());
    EXPECT_TRUE(Lexicon::load("bad.txt", dir.path).empty());
    EXPECT_TRUE(Lexicon::load("bad.txt", dir.path).empty());
    EXPECT_EQ(logLinesMentioning(missing), 1u);
    EXPECT_EQ(logLinesMentioning(bad), 1u);
}

TEST(Lexicon, LoadPackedHoldsTheSameWordsAsLoad) {
    TempFolder dir;
    // The literal is divided before a and c because both are hex digits and would be read as part
    // of the escape.
    const std::string text = "hello\r\nhell\nhelp\n\nhello\rhe\vworld\fz\xC2\x85zz\xE2\x80\xA8" "a b\xE2\x80\xA9" "caf\xC3\xA9\n";
    platform::atomicWrite(dir.path / "list.txt", text);
    const WordSet loaded = Lexicon::load("list.txt", dir.path);
    const PackedWordSet packed = Lexicon::loadPacked("list.txt", dir.path);
    EXPECT_EQ(packed.size(), loaded.size());
    for (const auto& word : loaded) EXPECT_TRUE(packed.contains(word)) << word;
    EXPECT_EQ(packed, PackedWordSet(loaded));
    // Pieces and joins of the words are not words.
    for (const char* other : {"", "h", "hel", "hello\r", "helloo", "hellohell", "lo", "a", "b", "caf", "zzz", "\xC3\xA9", "{"})
        EXPECT_FALSE(packed.contains(other)) << other;
    platform::atomicWrite(dir.path / "bad.txt", "ok\n\xFF\n");
    EXPECT_TRUE(Lexicon::loadPacked("bad.txt", dir.path).empty());
    EXPECT_TRUE(Lexicon::loadPacked("missing.txt", dir.path).empty());
}

TEST(Lexicon, PackedWordSetMembership) {
    // The empty string is a word like others here. \x7F is the highest ASCII byte and is looked up
    // next to the absent \x80, so the order must hold where char is signed.
    const std::vector<std::string_view> words = {"b", "ab", "abc", "b", "", "abd", "\x7F", "ba", "a"};
    const PackedWordSet packed(words);
    EXPECT_EQ(packed.size(), 8u);  // "b" once
    for (std::string_view w : words) EXPECT_TRUE(packed.contains(w)) << w;
    for (const char* w : {"aa", "abcd", "abe", "bb", "c", "\x80", "B"}) EXPECT_FALSE(packed.contains(w)) << w;
    EXPECT_FALSE(PackedWordSet().contains(""));
    EXPECT_TRUE(PackedWordSet().empty());
    // The same bytes cut into other words are another set.
    EXPECT_NE(PackedWordSet(std::vector<std::string_view>{"ab", "c"}), PackedWordSet(std::vector<std::string_view>{"a", "bc"}));
    // Neither input order nor repeats matter to equality.
    EXPECT_EQ(PackedWordSet(std::vector<std::string_view>{"x", "y", "x"}), PackedWordSet(set({"y", "x"})));
}

TEST(Lexicon, PlainSyllables) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"nü", "nv"}, {"lüè", "lve"}, {"lǜ", "lv"}, {"lu\xCC\x88", "lv"}, {"lv", "lv"}, {"zhōng", "zhong"},
        {"NÜ", {}},   {"", {}},        {"ma1", {}}, {"zhong guo", {}},    {"ça", "ca"}, {"æ", {}},
    };
    for (const auto& [written, plain] : cases) EXPECT_EQ(Lexicon::plainSyllable(written), plain) << written;
}

TEST(Lexicon, ColumnsOfTheFourParsers) {
    // The doubled tab makes an empty column. The syllable parser counts it and finds no reading in
    // second place; the other three skip it and see 字, zi, 5.
    const char* doubled = "字\t\tzi\t5\n";
    EXPECT_TRUE(Lexicon::syllables(doubled).empty());
    EXPECT_EQ(Lexicon::syllableCharacters(doubled), (std::unordered_map<std::string, std::string>{{"zi", "字"}}));
    EXPECT_EQ(Lexicon::pinyinWords({doubled}, 1), std::vector<std::string>{"字\tzi\t5"});
    EXPECT_EQ(Lexicon::englishWords("ab\t\tx\t5\n", 10), std::vector<std::string>{"ab"});

    const char* dictionary =
        "# Rime dictionary\n---\nname: x\n...\n"
        "中\tzhōng\t1\n国\tguo\t2\n绿\tlü\t3\n你好\tni hao\t7\nbad line\n";
    // Header lines have no tab and drop out by themselves. A reading of several syllables is split
    // at its spaces, so 你好 adds ni and hao.
    EXPECT_EQ(Lexicon::syllables(dictionary), set({"zhong", "guo", "lv", "ni", "hao"}));
}

TEST(Lexicon, SyllableCharacters) {
    // The highest weight wins, and between equals the earlier line: 中 and 钟 both have 100.
    EXPECT_EQ(Lexicon::syllableCharacters("中\tzhong\t100\n钟\tzhong\t100\n终\tzhong\t+99\n"),
              (std::unordered_map<std::string, std::string>{{"zhong", "中"}}));
    EXPECT_EQ(Lexicon::syllableCharacters("钟\tzhong\t1\n中\tzhong\t2\n").at("zhong"), "中");
    EXPECT_TRUE(Lexicon::syllableCharacters("中\tzhong\t-1\n").empty());
    // One character must stand against one syllable; a pair of syllables is refused even for a
    // single character.
    EXPECT_TRUE(Lexicon::syllableCharacters("中国\tzhong guo\t5\n中\tzhong guo\t5\n").empty());
    // Weights must be whole numbers that fit. A fraction, a leading space or an overflow discards
    // the line.
    EXPECT_TRUE(Lexicon::syllableCharacters("中\tzhong\t1.5\n中\tzhong\t 5\n中\tzhong\t99999999999999999999\n").empty());
}

TEST(Lexicon, PinyinWords) {
    // The line with tone digits is refused despite its weight of 50, as are the word of four
    // characters and the weight of zero.
    const char* first = "你好\tni hao\t5\n你\tni\t1\n你好\tni3 hao3\t50\n四个字词\tsi ge zi ci\t90\n"
                        "大家\tda jia\t3\n零\tling\t0\n";
    const char* second = "大家\tda jia\t70\n打架\tda jia\t70\n达\tda\t9\n大家\tda jia\t20\n";
    // The second argument is the least weight for longer words: 你好 with 5 falls short of 10, while
    // the single characters 你 and 达 stay with 1 and 9. The list is ordered by reading, and 大家
    // keeps the highest of its weights 3, 70 and 20.
    EXPECT_EQ(Lexicon::pinyinWords({first, second}, 10),
              (std::vector<std::string>{"达\tda\t9", "大家\tda jia\t70", "打架\tda jia\t70", "你\tni\t1"}));
    EXPECT_EQ(Lexicon::pinyinWords({first}, 1).front(), "大家\tda jia\t3");
}

TEST(Lexicon, EnglishWords) {
    const char* dictionary = "a\ta\t100\nCat\tcat\t90\nwell-known\tx\t80\nhello\thello\t5\nworld\tworld\t7\n"
                             "hello\thello\t9\nzero\tzero\t0\nminus\tminus\t-3\nnoweight\tx\tx\n";
    // A single letter, a capital, a hyphen or a weight that is no number excludes a line. hello
    // leads because its better weight 9 counts; with 5 it would follow world. Zero and negative
    // weights are allowed here and sort last.
    EXPECT_EQ(Lexicon::englishWords(dictionary, 100),
              (std::vector<std::string>{"hello", "world", "zero", "minus"}));
    // The limit applies after sorting, so the heaviest words remain.
    EXPECT_EQ(Lexicon::englishWords(dictionary, 2), (std::vector<std::string>{"hello", "world"}));
    EXPECT_TRUE(Lexicon::englishWords(dictionary, 0).empty());
}

TEST(PinyinSyllabary, KeepsVowelSyllablesAndSplits) {
    EXPECT_EQ(PinyinSyllabary(WordSet{}).longest, 0);
    EXPECT_TRUE(PinyinSyllabary(WordSet{}).splits("xian", 2, 5).empty());
    // Entries without a vowel are dropped, or a stray consonant would pass for a syllable and
    // multiply the splits.
    EXPECT_TRUE(PinyinSyllabary(set({"n", "m", "ng"})).syllables.empty());

    PinyinSyllabary xian(set({"xi", "xia", "xian", "a", "an", "n"}));
    EXPECT_EQ(xian.longest, 4);
    // A split lists the offsets between syllables: 2 means xi and an. xia and n is no split,
    // because n was dropped.
    EXPECT_EQ(xian.splits("xian", 2, 5), (std::vector<std::vector<int>>{{2}}));
    // One syllable has no inner boundary, so success is a list holding one empty split, unlike the
    // empty list for failure.
    EXPECT_EQ(xian.splits("xian", 1, 5), (std::vector<std::vector<int>>{{}}));
    EXPECT_TRUE(xian.splits("xian", 3, 5).empty());

    PinyinSyllabary fangan(set({"fan", "fang", "gan", "an"}));
    // fan and gan, then fang and an: the shorter first syllable comes first, and a limit of 1
    // keeps just that one.
    EXPECT_EQ(fangan.splits("fangan", 2, 5), (std::vector<std::vector<int>>{{3}, {4}}));
    EXPECT_EQ(fangan.splits("fangan", 2, 1), (std::vector<std::vector<int>>{{3}}));
    EXPECT_TRUE(fangan.splits("fangan", 0, 5).empty());
    EXPECT_TRUE(fangan.splits("fangan", 2, 0).empty());
    EXPECT_TRUE(fangan.splits("", 1, 5).empty());

    // Offsets count characters, not bytes.
    PinyinSyllabary marked(set({"ka\xCC\x81i", "ma"}));
    EXPECT_EQ(marked.longest, 3);
    // The accented a is one character in three bytes, so the cut is at 3, although it lies 5 bytes
    // in.
    EXPECT_EQ(marked.splits("ka\xCC\x81ima", 2, 5), (std::vector<std::vector<int>>{{3}}));
}

// Each test gets a fresh object, so changing the allow list in one does not affect the others. The
// syllables and English words overlap in hang, and hangs and man can be read as unfinished pinyin;
// those are the cases placement has to settle.
class LatinInferenceTest : public ::testing::Test {
protected:
    LatinInference inference{set({"ni", "hao", "ha", "ma", "xi", "an", "xian", "hang", "shi"}),
                             set({"hang", "hangs", "man", "cat"})};
};

TEST_F(LatinInferenceTest, SegmentationTests) {
    const std::tuple<const char*, bool, bool> cases[] = {
        {"nihao", true, true}, {"nih", true, false},  {"niho", false, false}, {"xi'an", true, true},
        {"'xian'", true, true}, {"'", true, true},    {"xi'h", true, false},  {"nih'", false, false},
        {"Nihao", false, false}, {"", true, true},    {"hangs", true, false},
    };
    for (const auto& [text, pinyin, full] : cases) {
        EXPECT_EQ(inference.isPinyin(text), pinyin) << text;
        EXPECT_EQ(inference.isFullSyllables(text), full) << text;
    }
}

TEST_F(LatinInferenceTest, Placement) {
    using P = LatinInference::Placement;
    const std::pair<const char*, P> cases[] = {
        {"nihao", P::last}, {"Nihao", P::first}, {"ni hao", P::first}, {"ni1", P::first}, {"man", P::last},
        {"hang", P::last},  {"hangs", P::first}, {"cat", P::first},    {"Cat", P::first}, {"", P::last},
        {"nǐ", P::first},
    };
    for (const auto& [text, placement] : cases) EXPECT_EQ(inference.placement(text), placement) << text;
    EXPECT_TRUE(inference.isEnglishWord("man"));
    EXPECT_TRUE(inference.isEnglishWord("Cat"));
    EXPECT_FALSE(inference.isEnglishWord("at"));

    // The allow list adds to the English words and ignores case in the same way, so at is now
    // known.
    inference.allowList = set({"ok", "at"});
    EXPECT_EQ(inference.placement("OK"), P::first);
    EXPECT_TRUE(inference.isEnglishWord("OK"));
    EXPECT_TRUE(inference.isEnglishWord("at"));
}

// With no syllables loaded there is nothing to judge by, and text counts as pinyin instead of
// being rejected. Even a listed English word such as word then goes last.
TEST(LatinInference, WithoutSyllablesEveryLowercaseTextIsPinyin) {
    LatinInference none(WordSet{}, set({"word"}));
    EXPECT_TRUE(none.isPinyin("qqq"));
    EXPECT_EQ(none.placement("qqq"), LatinInference::Placement::last);
    EXPECT_EQ(none.placement("word"), LatinInference::Placement::last);
    LatinInference consonants(set({"n", "ng"}), WordSet{});
    EXPECT_EQ(consonants.longestSyllable, 2);
    // n and ng are full syllables here, unlike in PinyinSyllabary, which drops entries without a
    // vowel.
    EXPECT_TRUE(consonants.isFullSyllables("nng"));
}
