/*
 * Runs the emoji table's search and replacement against small files written for each test, and
 * finally against the default table. EmojiFile writes the text and hands out replacers that read
 * it. The expected lists depend on the order of lines in the file and on the base coming before
 * its variations.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "kanakanji/conversion/text_replacer.h"
#include "platform/files.h"

using namespace kanakanji;
using Target = ConverterBehaviorSemantics::ReplacementTarget;

namespace {

// The file exists as long as this object. Its name differs only by process, so two of these alive
// at once would write to the same path.
struct EmojiFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kanakanji-emoji-" + std::to_string(::getpid()) + ".txt");
    explicit EmojiFile(std::string_view text) { platform::atomicWrite(path, text); }
    ~EmojiFile() { std::filesystem::remove(path); }
    // Each call reads the file anew. The replacer has the whole table once it is built, so it may
    // outlive the file.
    TextReplacer replacer() const {
        return TextReplacer([p = path] { return p; });
    }
};

std::vector<std::string> texts(const std::vector<TextReplacer::SearchResultItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.text);
    return out;
}

// The first line has an empty reading between two commas, which must be skipped. An empty third
// field means no variations but still counts as a field, and the fourth line ends in CR LF.
const char* table =
    "👍\tいいね,,ぐっど\t👍🏻,👍🏼\n"
    "\n"
    "👌\tいいね\t\n"
    "✋\tて\t🤚\r\n"
    "🎌\tはた\n"      // two fields: reading stops here
    "🇯🇵\tにほん\t\n";

}  // namespace

TEST(TextReplacer, SearchNormalisesTheQueryAndCollectsEveryLine) {
    EmojiFile file(table);
    const auto replacer = file.replacer();
    const auto items = replacer.getSearchResult("イイネ", {Target::emoji}, false);
    // The katakana query becomes いいね, which stands in two lines. Their groups follow in file
    // order, each with its base first.
    EXPECT_EQ(texts(items), (std::vector<std::string>{"👍", "👍🏻", "👍🏼", "👌"}));
    EXPECT_EQ(items.front().query, "いいね");
    EXPECT_EQ(texts(replacer.getSearchResult("いいね", {Target::emoji}, true)), (std::vector<std::string>{"👍", "👌"}));
    // Only the first line has this reading: one base and two variations make three.
    EXPECT_EQ(texts(replacer.getSearchResult("グッド", {Target::emoji}, false)).size(), 3u);
    EXPECT_TRUE(replacer.getSearchResult("いいね", {}, false).empty());
    // The malformed line ended the reading: later lines are not there.
    EXPECT_TRUE(replacer.getSearchResult("はた", {Target::emoji}, false).empty());
    EXPECT_TRUE(replacer.getSearchResult("にほん", {Target::emoji}, false).empty());
}

TEST(TextReplacer, OnlyVariationsUnderAKeyGiveNothingWithoutNonBaseEmoji) {
    // 👍🏻 is a variation in the first line and a base in the last one. Being a variation anywhere
    // in the table is enough to leave it out when non-base emoji are ignored.
    EmojiFile file("👍\tぐっど\t👍🏻\n🖐\tて\t\n👍🏻\tはだ\t\n");
    const auto replacer = file.replacer();
    EXPECT_EQ(texts(replacer.getSearchResult("はだ", {Target::emoji}, false)), std::vector<std::string>{"👍🏻"});
    EXPECT_TRUE(replacer.getSearchResult("はだ", {Target::emoji}, true).empty());
}

TEST(TextReplacer, ReplacementOffersTheOtherMembersOfTheGroup) {
    EmojiFile file(table);
    const auto replacer = file.replacer();
    const auto fromVariation = replacer.getReplacementCandidate("", "👍🏻", "", {Target::emoji});
    // The group has three members, and the emoji being replaced is not offered to itself.
    ASSERT_EQ(fromVariation.size(), 2u);
    EXPECT_EQ(fromVariation[0], (ReplacementCandidate{"👍🏻", "👍", "👍", Target::emoji}));
    EXPECT_EQ(fromVariation[1].replace, "👍🏼");
    EXPECT_EQ(fromVariation[0].getDebugInformation(), "ReplacementCandidate(👍🏻->👍)");
    // Two characters in the centre: the last character of the left side is used.
    const auto fromLeft = replacer.getReplacementCandidate("あ✋", "ab", "", {Target::emoji});
    ASSERT_EQ(fromLeft.size(), 1u);
    EXPECT_EQ(fromLeft[0].replace, "🤚");
    // The centre has two characters and the left side is empty, so there is no emoji to look up.
    EXPECT_TRUE(replacer.getReplacementCandidate("", "ab", "", {Target::emoji}).empty());
    EXPECT_TRUE(replacer.getReplacementCandidate("", "👍", "", {}).empty());
    // A group of one: nothing to offer, and nothing more is tried.
    EXPECT_TRUE(replacer.getReplacementCandidate("✋", "👌", "", {Target::emoji}).empty());
}

TEST(TextReplacer, UnreadableOrInvalidFilesGiveAnEmptyTable) {
    const auto missing = TextReplacer([] { return std::filesystem::path("/nonexistent/emoji.txt"); });
    EXPECT_TRUE(missing.getSearchResult("いいね", {Target::emoji}, false).empty());
    // The bytes FF and FE never occur in UTF-8, and they make the whole text refused, not just
    // their field.
    EmojiFile invalid("👍\t\xff\xfe\t\n");
    EXPECT_TRUE(invalid.replacer().getReplacementCandidate("", "👍", "", {Target::emoji}).empty());
    EXPECT_TRUE(TextReplacer::empty().getSearchResult("いいね", {Target::emoji}, false).empty());
}

TEST(TextReplacer, GeneratedDefaultTableFindsJapaneseWords) {
    const auto replacer = TextReplacer::withDefaultEmojiDictionary();
    const auto cats = texts(replacer.getSearchResult("猫", {Target::emoji}, true));
    // Only membership is checked, so the table can gain entries or change their order without
    // breaking this test.
    EXPECT_NE(std::find(cats.begin(), cats.end(), "🐱"), cats.end());
    EXPECT_FALSE(replacer.getReplacementCandidate("", "👍", "", {Target::emoji}).empty());
}
