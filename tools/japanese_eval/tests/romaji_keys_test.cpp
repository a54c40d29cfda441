/*
 * Checks romajiKeys on whole readings, including the spellings of ん and っ that depend on the next
 * kana, and on input it must refuse.
 */
#include "tools/japanese_eval/romaji_keys.h"

#include <gtest/gtest.h>

namespace ravo::japaneseeval {
namespace {

TEST(RomajiKeys, SpellReadingsAsTheyAreTyped) {
    const struct {
        const char* kana;
        const char* keys;
    } cases[] = {
        {"きょうはいいてんき", "kyouhaiitenki"},
        {"しんぶんをよんだ", "shinbunwoyonda"},
        {"ほんや", "honnya"},
        {"きって", "kitte"},
        {"まっちゃ", "maccha"},
        {"あっ", "axtu"},
        {"こーひー、3ばい", "ko-hi-,3bai"},
        {"ふぁいる", "fairu"},
        {"でぃすく", "dhisuku"},
        {"じゃあ", "jaa"},
        {"ちょっと", "chotto"},
        {"ぎゅうにゅう", "gyuunyuu"},
        {"かん", "kann"},
    };
    for (const auto& c : cases) EXPECT_EQ(romajiKeys(c.kana), std::optional<std::string>(c.keys)) << c.kana;
    // An empty reading is typed with no keys, which differs from having no spelling.
    EXPECT_EQ(romajiKeys(""), std::optional<std::string>(""));
    // Neither kanji nor Latin letters are in the table.
    EXPECT_FALSE(romajiKeys("漢字"));
    EXPECT_FALSE(romajiKeys("abc"));
}

}  // namespace
}  // namespace ravo::japaneseeval
