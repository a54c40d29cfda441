/*
 * Checks how a spelling is looked up in loanword tables and, when they do not know it, guessed as
 * katakana. The small tables and the guesser are encoded and read back, so these lookups also pass
 * through both file formats. The last test works on folders instead: it writes files step by step
 * and loads again after each change, so its later blocks rely on what the earlier ones left on
 * disk.
 */
#include <gtest/gtest.h>

#include "core/text_analysis/foreign_words.h"
#include "core/tests/text_analysis_fixtures.h"
#include "platform/files.h"

using namespace ravo;
using ravo::testing::TempFolder;
using Match = ForeignWords::Match;

namespace {

LoanwordTable table(const std::vector<LoanwordTable::Entry>& entries) {
    return LoanwordTable(LoanwordTable::encode(entries));
}

KatakanaGuesser guesser() { return KatakanaGuesser(KatakanaGuesser::encode(ravo::testing::smallGuesserModel())); }

}  // namespace

TEST(ForeignWords, TablesInOrderWithoutRepeats) {
    ForeignWords words({table({{"cafe", {"カフェ", "キャフェ"}, false}, {"pan", {"パン"}, true}, {"ok", {}, true}}),
                        table({{"cafe", {"カフェ", "カフエ"}, false}, {"mp3player", {"MP3プレーヤー"}, false}})},
                       guesser());
    // The key is lower case without accents or hyphens, so Café finds cafe. Words follow table
    // order, and カフェ, which both tables hold, keeps its place from the first: カフェ, キャフェ, then カフエ.
    EXPECT_EQ(words.match("Café"), (Match{"cafe", {"カフェ", "キャフェ", "カフエ"}, false, {}}));
    EXPECT_EQ(words.match("PAN"), (Match{"pan", {"パン"}, true, {}}));
    EXPECT_EQ(words.match("mp3-player"), (Match{"mp3player", {"MP3プレーヤー"}, false, {}}));
    EXPECT_EQ(words.match("ok"), (Match{"ok", {}, true, {}}));
    // With no Latin letter there is nothing to look up, which gives no match at all rather than a
    // match with empty lists.
    EXPECT_EQ(words.match("123"), std::nullopt);
    EXPECT_EQ(words.match("--"), std::nullopt);
    EXPECT_EQ(words.match("東京"), std::nullopt);
}

TEST(ForeignWords, CanonicallyEqualWordsCountOnce) {
    // Both tables hold é, once as a single scalar and once as e with a combining accent. A
    // comparison of bytes would list it twice; the first table's form is the one kept.
    ForeignWords words({table({{"cafe", {"\xC3\xA9"}, false}}), table({{"cafe", {"e\xCC\x81", "x"}, false}})},
                       std::nullopt);
    EXPECT_EQ(words.match("cafe")->words, (std::vector<std::string>{"\xC3\xA9", "x"}));
}

TEST(ForeignWords, GuessesOnlyUnknownForeignLookingSpellingsOfFourOrMoreLetters) {
    ForeignWords words({table({{"cafeteria", {"カフェテリア"}, false}, {"ca", {}, true}})}, guesser());
    auto cafe = words.match("cafe");
    ASSERT_TRUE(cafe);
    EXPECT_TRUE(cafe->words.empty());
    ASSERT_FALSE(cafe->guesses.empty());
    EXPECT_LE(cafe->guesses.size(), 5u);
    EXPECT_EQ(cafe->guesses.front(), "カフェ");
    EXPECT_TRUE(words.match("caf")->guesses.empty());        // three letters
    EXPECT_TRUE(words.match("kafe")->guesses.empty());       // reads as romaji: かふぇ
    EXPECT_TRUE(words.match("cafeteria")->guesses.empty());  // known
    EXPECT_TRUE(words.match("cafe1")->guesses.empty());      // the guesser takes letters only
    EXPECT_TRUE(words.match("ca")->alsoJapanese);

    // An unknown word still matches without a guesser: the result carries its key and empty lists.
    ForeignWords noGuesser({table({})}, std::nullopt);
    EXPECT_EQ(noGuesser.match("cafe"), (Match{"cafe", {}, false, {}}));
}

TEST(ForeignWords, LoadingSkipsWhatCannotBeRead) {
    TempFolder lexicon;
    TempFolder models;
    // Neither folder holds a file yet, and with no table and no guesser the result is null, not an
    // empty object.
    EXPECT_EQ(ForeignWords::load(lexicon.path, models.path / "loanwords-extended.bin"), nullptr);

    platform::atomicWrite(lexicon.path / ForeignWords::guesserFile,
                          KatakanaGuesser::encode(ravo::testing::smallGuesserModel()));
    auto guessOnly = ForeignWords::load(lexicon.path, std::nullopt);
    ASSERT_TRUE(guessOnly);
    EXPECT_TRUE(guessOnly->tables().empty());
    EXPECT_EQ(guessOnly->match("cafe")->guesses.front(), "カフェ");

    platform::atomicWrite(lexicon.path / ForeignWords::bundledDictionaryFile,
                          LoanwordTable::encode({{"cafe", {"カフェ"}, false}}));
    // A table that cannot be read is left out and the bundled one still loads, hence one table
    // below.
    platform::atomicWrite(models.path / "loanwords-extended.bin", "RVL1 damaged");
    auto damagedDownload = ForeignWords::load(lexicon.path, models.path / "loanwords-extended.bin");
    ASSERT_TRUE(damagedDownload);
    EXPECT_EQ(damagedDownload->tables().size(), 1u);

    platform::atomicWrite(models.path / "loanwords-extended.bin", LoanwordTable::encode({{"cafe", {"カッフェ"}, false}}));
    // Four bytes are too short for the guesser's header. This replaces the good file from above,
    // so the two tables must load without a guesser, the bundled one first.
    platform::atomicWrite(lexicon.path / ForeignWords::guesserFile, "RVK2");
    auto both = ForeignWords::load(lexicon.path, models.path / "loanwords-extended.bin");
    ASSERT_TRUE(both);
    EXPECT_FALSE(both->guesser());
    EXPECT_EQ(both->match("cafe")->words, (std::vector<std::string>{"カフェ", "カッフェ"}));
}
