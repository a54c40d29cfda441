/*
 * Checks how learned words turn into the text of a user table and when that text reaches the disk.
 * The table tests compare the whole output, so row order, weights and dropped words are pinned
 * together. A scripted decoder answers for the schema and records what it is asked, which tells a
 * word rejected early from one that could not be decoded.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/files.h"
#include "platform/text.h"
#include "rime/rime_user_dictionary.h"
#include "rime/tests/support/test_folder.h"

using namespace ravo;
namespace fs = std::filesystem;

namespace {

// Spellings by typed keys, as a decoder of the deployed schema would give them.
class ScriptedDecoder final : public SyllableDecoder {
public:
    std::map<std::string, std::vector<std::vector<std::string>>> spellings;
    // Mutable because syllables() is const. Keys without a spelling are recorded too, so an empty
    // list proves that no decoding was tried.
    mutable std::vector<std::string> asked;
    std::vector<std::vector<std::string>> syllables(std::string_view typed, int count, int limit,
                                                    bool fewestDerivedOnly) const override {
        asked.emplace_back(typed);
        // Holds table() to the arguments it must pass: a call with another limit, or with the flag
        // off, fails the test that made it.
        EXPECT_EQ(limit, 2);
        EXPECT_TRUE(fewestDerivedOnly);
        auto it = spellings.find(std::string(typed));
        if (it == spellings.end()) return {};
        std::vector<std::vector<std::string>> out;
        for (const auto& s : it->second)
            if (static_cast<int>(s.size()) == count) out.push_back(s);
        return out;
    }
};

const std::string header = std::string(RimeUserDictionary::header) + "\n";

}  // namespace

TEST(RimeUserDictionaryFile, WritesOnlyWhenTheTextChanged) {
    test::TemporaryFolder folder;
    const fs::path user = folder.path() / "Rime";
    EXPECT_EQ(RimeUserDictionary::file(user), user / "ravo_learned.txt");
    EXPECT_TRUE(RimeUserDictionary::write("a\n", user));
    const auto written = fs::last_write_time(RimeUserDictionary::file(user));
    EXPECT_FALSE(RimeUserDictionary::write("a\n", user));
    // The unchanged time backs up the false return: equal text did not cause a rewrite.
    EXPECT_EQ(fs::last_write_time(RimeUserDictionary::file(user)), written);
    EXPECT_TRUE(RimeUserDictionary::write("b\n", user));
    EXPECT_EQ(platform::readFile(RimeUserDictionary::file(user)), "b\n");
}

TEST(RimeUserDictionaryFile, EnsureFileCreatesTheEmptyTableOnlyWhenMissing) {
    test::TemporaryFolder folder;
    RimeUserDictionary::ensureFile(folder.path());
    EXPECT_EQ(platform::readFile(RimeUserDictionary::file(folder.path())), header);
    // This text is no table, so keeping it shows that ensureFile goes by the file's existence and
    // not by its contents.
    platform::atomicWrite(RimeUserDictionary::file(folder.path()), "kept");
    RimeUserDictionary::ensureFile(folder.path());
    EXPECT_EQ(platform::readFile(RimeUserDictionary::file(folder.path())), "kept");
}

TEST(RimeUserDictionaryTable, SpellsNumberedReadingsForEachKeyboard) {
    ScriptedDecoder decoder;
    const std::vector<RimeUserDictionary::Word> words = {{"ni3hao3", "你好", 3}, {"zhong1guo2", "中国", 12}};
    // The weight is the number times 200000000, so 3 gives 600000000, but 12 gives only
    // 1800000000, which is what 9 would give. At the other end, zero and negative numbers weigh
    // the same as 1.
    EXPECT_EQ(RimeUserDictionary::table(words, decoder, nullptr, ChineseKeyboard::pinyin),
              header + "中国\tzhong guo\t1800000000\n你好\tni hao\t600000000\n");
    EXPECT_EQ(RimeUserDictionary::table(words, decoder, nullptr, ChineseKeyboard::zhuyin),
              header + "中国\tzhōng guó\t1800000000\n你好\tnǐ hǎo\t600000000\n");
    EXPECT_TRUE(decoder.asked.empty());
    EXPECT_EQ(RimeUserDictionary::weight(0), 200000000);
    EXPECT_EQ(RimeUserDictionary::weight(-5), 200000000);
}

TEST(RimeUserDictionaryTable, LeavesOutWordsItCannotSpell) {
    ScriptedDecoder decoder;
    decoder.spellings["nihao"] = {{"ni", "hao"}};
    decoder.spellings["abcde"] = {{"a", "b", "c", "d", "e", "f"}};
    const std::vector<RimeUserDictionary::Word> words = {
        {"ni3", "你", 1},                       // one character
        {"abcdef", "一二三四五六", 1},          // six characters
        {"kana", "漢かな", 1},                   // kana
        {"ok", "OK", 1},                         // Latin
        {"ni3hao3ma5", "你好", 1},              // three syllables for two characters: no fallback
        {"ni'hao", "你好", 1},                  // an apostrophe
    };
    // The same decoder serves as schema and as fallback, so the empty list below shows that
    // neither was tried for these words.
    EXPECT_EQ(RimeUserDictionary::table(words, decoder, &decoder, ChineseKeyboard::pinyin), header);
    EXPECT_TRUE(decoder.asked.empty());
    // Typed keys have no tone-marked spelling.
    EXPECT_EQ(RimeUserDictionary::table({{"nihao", "你好", 1}}, decoder, nullptr, ChineseKeyboard::zhuyin), header);
    // The decoder could spell nihao, so the word is dropped because of the keyboard, before
    // decoding.
    EXPECT_TRUE(decoder.asked.empty());
    EXPECT_EQ(RimeUserDictionary::table({}, decoder, nullptr, ChineseKeyboard::pinyin), header);
}

TEST(RimeUserDictionaryTable, DecodesTypedKeysWithTheSchemaThenWithFullPinyin) {
    ScriptedDecoder schema, full;
    // Both spellings have two syllables for the two characters of 西安, so each becomes a row with
    // the full weight 400000000.
    schema.spellings["xian"] = {{"xi", "an"}, {"xia", "n"}};
    full.spellings["nihao"] = {{"ni", "hao"}};
    const std::vector<RimeUserDictionary::Word> words = {
        {"xian", "西安", 2}, {"nihao", "你好", 1}, {"nihao", "你好", 1}};
    // Rows follow their text, not the weight or the input order: 你好 with 200000000 precedes 西安
    // with 400000000. The repeated nihao gives one row, spelled by the fallback because the schema
    // has nothing for it.
    EXPECT_EQ(RimeUserDictionary::table(words, schema, &full, ChineseKeyboard::pinyin),
              header + "你好\tni hao\t200000000\n西安\txi an\t400000000\n西安\txia n\t400000000\n");
    EXPECT_EQ(RimeUserDictionary::table(words, schema, nullptr, ChineseKeyboard::pinyin),
              header + "西安\txi an\t400000000\n西安\txia n\t400000000\n");
}

TEST(RimeUserDictionaryTable, KeepsTheFirstThreeThousandAcceptedWords) {
    ScriptedDecoder decoder;
    std::vector<RimeUserDictionary::Word> words;
    words.push_back({"x", "不行", 1});  // rejected first: does not count
    for (int i = 0; i < RimeUserDictionary::wordLimit; ++i) {
        // Quotient and remainder together make each text different, since equal rows would merge
        // and spoil the count. For i = 250 the characters are U+4E02 and U+4E32.
        const char32_t a = U'\u4E00' + static_cast<char32_t>(i / 100);
        const char32_t b = U'\u4E00' + static_cast<char32_t>(i % 100);
        words.push_back({"yi1yi1", platform::text::fromScalars(std::u32string{a, b}), 1});
    }
    words.push_back({"ni3hao3", "你好", 9});  // valid, but after the limit
    const std::string text = RimeUserDictionary::table(words, decoder, nullptr, ChineseKeyboard::pinyin);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), RimeUserDictionary::wordLimit + 1);
    EXPECT_EQ(text.find("你好"), std::string::npos);
}
