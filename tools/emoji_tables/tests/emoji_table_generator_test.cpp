/*
 * Checks the path from the two inputs to the table: the emoji list is parsed, annotation files are
 * merged into one map, and makeTable joins both for a chosen version. Small in-memory samples feed
 * the exact checks, and damaged copies of them feed a crash test.
 */
#include <gtest/gtest.h>

#include "tools/emoji_tables/emoji_table_generator.h"
#include "platform/testing/mutation.h"

using namespace emoji_tables;

namespace {
// Seven emoji lines, of which the component and the unqualified one must be dropped, leaving five
// entries.
const char* sample = R"(# Version: 15.0
# group: People & Body
1F44D                                                  ; fully-qualified     # 👍 E0.6 thumbs up
1F44D 1F3FB                                            ; fully-qualified     # 👍🏻 E1.0 thumbs up: light skin tone
1F3FB                                                  ; component           # 🏻 E1.0 light skin tone
263A FE0F                                              ; fully-qualified     # ☺️ E0.6 smiling face
263A                                                   ; unqualified         # ☺ E0.6 smiling face
1F1EF 1F1F5                                            ; fully-qualified     # 🇯🇵 E0.6 flag: Japan
1FAE8                                                  ; fully-qualified     # 🫨 E15.0 shaking face
)";
// The smiling face is annotated without the FE0F that its fully-qualified form carries, so its row
// gets keys only if the lookup bridges that difference.
const char* annotations = R"(<ldml><annotations>
		<annotation cp="👍">グッド | いいね | ＯＫ</annotation>
		<annotation cp="👍" type="tts">サムズアップ</annotation>
		<annotation cp="☺">スマイル | 笑顔, 顔</annotation>
		<annotation cp="&amp;">アンド</annotation>
</annotations></ldml>)";
// The flag's spoken name repeats its keyword before the colon; the expected row lists that key
// once.
const char* derived = R"(<annotation cp="🇯🇵">旗</annotation>
<annotation cp="🇯🇵" type="tts">旗: 日本</annotation>
<annotation cp="👍">別の</annotation>)";
}  // namespace

TEST(EmojiTables, ReadsFullyQualifiedEmojiWithTheirVersions) {
    const auto data = parseEmojiTest(sample);
    EXPECT_EQ(data.major, 15);
    EXPECT_EQ(data.minor, 0);
    ASSERT_EQ(data.entries.size(), 5u);
    EXPECT_EQ(data.entries[1], (EmojiEntry{"👍🏻", "thumbs up: light skin tone", 1, 0}));
    EXPECT_EQ(data.entries[4].major, 15);
}

TEST(EmojiTables, GroupsVariationsAndNormalisesKeys) {
    const auto data = parseEmojiTest(sample);
    Annotations keys;
    addAnnotations(annotations, keys);
    addAnnotations(derived, keys);
    EXPECT_EQ(keys.at("&"), std::vector<std::string>{"アンド"});
    // Three keywords and the spoken name make four; a key merged from the second file would make
    // five.
    EXPECT_EQ(keys.at("👍").size(), 4u);  // the first file's keys win
    // Keys in katakana become hiragana and are lower-cased; a key holding a comma is left out;
    // the flag "flag: Japan" has no base emoji "flag" and stays a base.
    EXPECT_EQ(makeTable(data, keys, 15, 0),
              "👍\tぐっど,いいね,ｏｋ,さむずあっぷ\t👍🏻\n"
              "☺️\tすまいる\t\n"
              "🇯🇵\t旗,日本\t\n"
              "🫨\t\t\n");
    // The shaking face is E15.0, so a 14.0 table must omit it.
    EXPECT_EQ(makeTable(data, keys, 14, 0).find("🫨"), std::string::npos);
}

// The generator reads packaged files; damaged ones give what they can, no crash.
TEST(ReaderFuzz, DamagedEmojiDataAndAnnotationsGiveATableOrNothing) {
    const std::vector<std::string> samples = {sample, annotations, derived};
    // There are no expectations inside: a case passes when nothing crashes or throws. Both parsers
    // get the same bytes, so each also meets the other's format.
    platform::testing::fuzz(samples, 300, 12, [](const std::string& bytes, int) {
        Annotations keys;
        addAnnotations(bytes, keys);
        // Loaded second, so the intact annotations only fill in emoji that the damaged bytes did
        // not already supply.
        addAnnotations(annotations, keys);
        const auto data = parseEmojiTest(bytes);
        (void)makeTable(data, keys, 15, 0);
        (void)makeTable(parseEmojiTest(sample), keys, 15, 0);
    });
}
